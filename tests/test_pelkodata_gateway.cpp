// pelkodata linked against the MEX double: what only a double can show.
// The solve must be the solver's on the kernel matrix of the data (computed
// here by dense sums over every feature, zeros included), bit for bit, for
// full, sparse and dense-ish sparse storage and any thread count; malformed
// sparse storage is refused; every allocation of a call failing in turn,
// host array failures, interrupts at verbosity 0 and warnings raised as
// errors leave nothing allocated and no output handed out.
#include "mex_double.h"
#include "pelko.h"
#include "front/solve_front.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <tuple>
#include <vector>

namespace {

using mexdouble::Faults;
using mexdouble::Outcome;

// Points in columns: d features, n points, column-major; about a third of
// the entries zero, an empty point and a repeated one.
struct Data {
    mwSize d, n;
    std::vector<double> v;
    double at(mwSize r, mwSize c) const { return v[r + c * d]; }
};

Data data_set(mwSize d, mwSize n, unsigned seed)
{
    Data X{d, n, std::vector<double>(d * n)};
    unsigned state = seed;
    for (double &e : X.v) {
        state = state * 1103515245u + 12345u;
        const int r = int((state >> 16) % 61) - 30;
        e = r % 3 == 0 ? 0.0 : r / 8.0;
    }
    for (mwSize r = 0; r < d; ++r) {
        X.v[r + 1 * d] = 0.0;
        X.v[r + 2 * d] = X.v[r + 3 * d];
    }
    return X;
}

// Kernel values by plain sums over every feature: zeros add nothing to a
// dot product, and (u - 0)^2 is u^2, so these are the merges' values.
double reference_kernel(int code, const std::vector<double> &p, const Data &X, mwSize i,
                        mwSize j)
{
    double dot = 0.0, sq = 0.0;
    for (mwSize r = 0; r < X.d; ++r) {
        const double u = X.at(r, i), v = X.at(r, j);
        if (u != 0.0 && v != 0.0)
            dot += u * v;
        const double diff = u - v;
        sq += diff * diff;
    }
    if (code == 0)
        return dot;
    if (code == 1)
        return std::pow(dot * p[0] + p[1], p[2]);
    if (code == 3)
        return std::tanh(dot * p[0] + p[1]);
    return std::exp(sq * (-p[0]));
}

// The solve pelkomex makes on the kernel matrix: the same settings.
struct Reference {
    std::vector<double> x, f;
    double bias;
    int status;
};

struct DenseMatrix {
    std::vector<double> A;
    int n;
};

double dense_entry(int i, int j, void *closure)
{
    const DenseMatrix &m = *static_cast<const DenseMatrix *>(closure);
    return m.A[size_t(i) + size_t(j) * size_t(m.n)];
}

Reference reference_solve(int code, const std::vector<double> &p, const Data &X,
                          const std::vector<double> &b, const std::vector<double> &cmin,
                          const std::vector<double> &cmax, int64_t cache_bytes,
                          PELKO::Method method = PELKO::Method::pairs, int batch_size = 256)
{
    const int n = int(X.n);
    DenseMatrix m{std::vector<double>(size_t(n) * size_t(n)), n};
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            m.A[size_t(i) + size_t(j) * size_t(n)] = reference_kernel(code, p, X, mwSize(i), mwSize(j));
    PELKO solver(n);
    solver.verbosity = 0;
    solver.kernel_fn = dense_entry;
    solver.kernel_closure = &m;
    solver.maxcachesize = cache_bytes;
    solver.epsgr = gateway::default_epsgr;
    solver.sum_constraint = true;
    solver.method = method;
    solver.batch_size = batch_size;
    // The sigmoid is solved with its indefinite steps, as the calls ask.
    solver.indefinite = code == 3;
    for (int i = 0; i < n; ++i) {
        solver.b[i] = b[size_t(i)];
        solver.cmin[i] = cmin[size_t(i)];
        solver.cmax[i] = cmax[size_t(i)];
    }
    Reference r;
    r.status = solver.run(true, true);
    r.bias = (solver.g_lo + solver.g_hi) * 0.5;
    for (int i = 0; i < n; ++i) {
        r.x.push_back(solver.x[i]);
        r.f.push_back((solver.b[i] - solver.g[i]) + r.bias);
    }
    return r;
}

// The host's arrays of one call, released at the end of a test.
struct Call {
    std::vector<mxArray *> arrays;
    ~Call()
    {
        for (mxArray *a : arrays)
            mexdouble::destroy(a);
    }
    std::vector<const mxArray *> inputs() const
    {
        return std::vector<const mxArray *>(arrays.begin(), arrays.end());
    }
};

enum class Storage { full, sparse, dense_sparse };

mxArray *data_array(const Data &X, Storage s)
{
    if (s == Storage::full)
        return mexdouble::full(X.d, X.n, X.v);
    return mexdouble::sparse_from_dense(X.d, X.n, X.v);
}

// A two-class problem in the signed form: b = y, bounds min(0, C y) and
// max(0, C y).
struct Labels {
    std::vector<double> y, cmin, cmax;
};

Labels labels(mwSize n, double C)
{
    Labels l;
    for (mwSize i = 0; i < n; ++i) {
        const double y = (i * 7 % 5) < 2 ? 1.0 : -1.0;
        l.y.push_back(y);
        l.cmin.push_back(y > 0 ? 0.0 : -C);
        l.cmax.push_back(y > 0 ? C : 0.0);
    }
    return l;
}

void make_call(Call &c, mxArray *X, int code, const std::vector<double> &p, const Labels &l,
               double verbosity, mxArray *options = nullptr)
{
    c.arrays = {X,
                mexdouble::scalar(code),
                mexdouble::column(p),
                mexdouble::column(l.y),
                mexdouble::column(l.cmin),
                mexdouble::column(l.cmax),
                mexdouble::scalar(verbosity)};
    if (options != nullptr)
        c.arrays.push_back(options);
}

mxArray *options_of(std::vector<std::pair<std::string, double>> fields)
{
    std::vector<std::pair<std::string, mxArray *>> values;
    for (const auto &f : fields)
        values.emplace_back(f.first, mexdouble::scalar(f.second));
    return mexdouble::structure(values);
}

void expect_clean_failure(const Outcome &o, long arrays_before)
{
    for (bool written : o.slot_written)
        EXPECT_FALSE(written) << "a failed call handed out an output";
    EXPECT_EQ(o.leaked_blocks, 0);
    // Nothing may be held while raising: a host that unwinds without
    // running destructors would lose it.
    EXPECT_EQ(o.held_at_raise, 0);
    EXPECT_EQ(mexdouble::live_arrays(), arrays_before);
    EXPECT_EQ(pelko_print, &pelko_default_print);
}

std::vector<std::vector<double>> output_values(const Outcome &o)
{
    std::vector<std::vector<double>> v;
    for (const mxArray *a : o.outputs)
        v.push_back(mexdouble::values(a));
    return v;
}

const std::vector<double> gauss = {0.3};

// ---- values -------------------------------------------------------------------

struct Case {
    int code;
    std::vector<double> p;
    Storage storage;
    double cache_mb;
    double threads;
};

// Against the solver on the matrix of reference values: the kernel values
// are ravelin's by definition, so the steps, x and f must be the same.
TEST(PelkodataGateway, SolvesTheMatrixOfItsKernelBitForBit)
{
    const Data X = data_set(6, 40, 3);
    const Labels l = labels(X.n, 4.0);
    const std::vector<Case> cases = {
        {0, {}, Storage::full, 1024, 1},          {0, {}, Storage::sparse, 0, 3},
        {1, {0.1, 1, 2}, Storage::full, 0, 2},    {1, {0.1, 1, 2}, Storage::sparse, 1024, 1},
        {2, gauss, Storage::full, 0.001, 4},      {2, gauss, Storage::sparse, 0, 1},
        {2, gauss, Storage::full, 1024, 8},       {3, {0.3, -0.2}, Storage::full, 0, 2},
        {3, {0.3, -0.2}, Storage::sparse, 1024, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", storage " +
                     std::to_string(int(c.storage)) + ", cache " + std::to_string(c.cache_mb) +
                     " MB, threads " + std::to_string(c.threads));
        Call call;
        make_call(call, data_array(X, c.storage), c.code, c.p, l, 0.0,
                  options_of({{"cache_size", c.cache_mb},
                              {"threads", c.threads},
                              {"indefinite", c.code == 3 ? 1.0 : 0.0}}));
        const Outcome o = mexdouble::call(4, call.inputs());
        ASSERT_FALSE(o.raised) << o.error.id << ": " << o.error.message;
        const Reference r = reference_solve(c.code, c.p, X, l.y, l.cmin, l.cmax,
                                            int64_t(c.cache_mb * 1048576.0));
        EXPECT_EQ(mexdouble::values(o.output(0)), r.x);
        EXPECT_EQ(mexdouble::values(o.output(1))[0], r.bias);
        EXPECT_EQ(mexdouble::values(o.output(2)), r.f);
        EXPECT_EQ(mexdouble::values(o.output(3))[0], double(r.status));
        EXPECT_GT(r.status, 0);
    }
}

// The batch method's rows come as blocks computed in tiles; the values are
// the entries', so the solve is the batch method's on the matrix, bit for
// bit, whatever the storage, the cache and the threads.
TEST(PelkodataGateway, BatchSolvesTheMatrixOfItsKernelBitForBit)
{
    const Data X = data_set(6, 70, 4);
    const Labels l = labels(X.n, 4.0);
    const std::vector<Case> cases = {
        {0, {}, Storage::full, 1024, 1},          {0, {}, Storage::sparse, 0, 3},
        {1, {0.1, 1, 2}, Storage::full, 0, 2},    {1, {0.1, 1, 2}, Storage::sparse, 0.005, 1},
        {2, gauss, Storage::full, 0.005, 4},      {2, gauss, Storage::sparse, 0, 1},
        {2, gauss, Storage::dense_sparse, 1024, 8}, {3, {0.3, -0.2}, Storage::sparse, 0, 3},
        {3, {0.3, -0.2}, Storage::dense_sparse, 1024, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", storage " +
                     std::to_string(int(c.storage)) + ", cache " + std::to_string(c.cache_mb) +
                     " MB, threads " + std::to_string(c.threads));
        // Sparse: less than half stored, rows through the table by feature;
        // dense sparse: nearly all, swept as full columns.
        Data Xc = X;
        for (std::size_t e = 0; e < Xc.v.size(); ++e) {
            if (c.storage == Storage::sparse && e % 3 != 0)
                Xc.v[e] = 0.0;
            if (c.storage == Storage::dense_sparse && Xc.v[e] == 0.0)
                Xc.v[e] = 0.25;
        }
        Call call;
        make_call(call, data_array(Xc, c.storage), c.code, c.p, l, 0.0,
                  mexdouble::structure({{"cache_size", mexdouble::scalar(c.cache_mb)},
                                        {"threads", mexdouble::scalar(c.threads)},
                                        {"solver", mexdouble::text("batch")},
                                        {"batch_size", mexdouble::scalar(8)},
                                        {"indefinite", mexdouble::scalar(c.code == 3)}}));
        const Outcome o = mexdouble::call(4, call.inputs());
        ASSERT_FALSE(o.raised) << o.error.id << ": " << o.error.message;
        const Reference r = reference_solve(c.code, c.p, Xc, l.y, l.cmin, l.cmax,
                                            int64_t(c.cache_mb * 1048576.0),
                                            PELKO::Method::batch, 8);
        EXPECT_EQ(mexdouble::values(o.output(0)), r.x);
        EXPECT_EQ(mexdouble::values(o.output(1))[0], r.bias);
        EXPECT_EQ(mexdouble::values(o.output(2)), r.f);
        EXPECT_EQ(mexdouble::values(o.output(3))[0], double(r.status));
        EXPECT_GT(r.status, 0);
    }
}

// A sparse X that is mostly stored is swept as full columns: the same
// outputs as its full twin and as the merges of a thinned copy would give.
TEST(PelkodataGateway, DenseSparseDataGivesTheSameSolveAsFullData)
{
    Data X = data_set(5, 30, 9);
    for (double &e : X.v)
        if (e == 0.0)
            e = 0.25;  // nearly every entry stored
    X.v[3] = 0.0;
    const Labels l = labels(X.n, 2.0);
    std::vector<std::vector<double>> results[2];
    for (int s = 0; s < 2; ++s) {
        Call call;
        make_call(call, data_array(X, s == 0 ? Storage::full : Storage::sparse), 2, gauss, l, 0.0);
        const Outcome o = mexdouble::call(4, call.inputs());
        ASSERT_FALSE(o.raised);
        results[s] = output_values(o);
    }
    EXPECT_EQ(results[0], results[1]);
    const Reference r = reference_solve(2, gauss, X, l.y, l.cmin, l.cmax, int64_t(1024) << 20);
    EXPECT_EQ(results[0][0], r.x);
}

// Variables over columns with repeats: the solve of the expanded data
// X(:, index), whose matrix is K(index, index); each allocation failing in
// turn reports or keeps the result.
TEST(PelkodataGateway, IndexSolvesTheExpandedProblem)
{
    const Data X = data_set(4, 12, 8);
    const std::vector<double> index = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                       12, 1, 5, 5, 3, 9, 10, 2};
    Data expanded{X.d, mwSize(index.size()), {}};
    for (double c : index)
        for (mwSize r = 0; r < X.d; ++r)
            expanded.v.push_back(X.at(r, mwSize(c) - 1));
    const Labels l = labels(expanded.n, 3.0);
    for (Storage s : {Storage::full, Storage::sparse}) {
        Call call;
        make_call(call, data_array(X, s), 2, gauss, l, 0.0,
                  mexdouble::structure({{"index", mexdouble::full(1, index.size(), index)},
                                        {"threads", mexdouble::scalar(1)}}));
        const Outcome o = mexdouble::call(4, call.inputs());
        ASSERT_FALSE(o.raised) << o.error.message;
        const Reference r = reference_solve(2, gauss, expanded, l.y, l.cmin, l.cmax,
                                            int64_t(1024) << 20);
        EXPECT_EQ(mexdouble::values(o.output(0)), r.x);
        EXPECT_EQ(mexdouble::values(o.output(2)), r.f);
        const long arrays_before = mexdouble::live_arrays();
        for (long k = 1; k <= o.allocations + o.creates; ++k) {
            Faults f;
            if (k <= o.allocations)
                f.fail_new_at = k;
            else
                f.fail_create_at = k - o.allocations;
            const Outcome failed = mexdouble::call(4, call.inputs(), f);
            SCOPED_TRACE("fault " + std::to_string(k));
            EXPECT_EQ(failed.leaked_blocks, 0);
            if (failed.raised)
                expect_clean_failure(failed, arrays_before);
            else
                EXPECT_EQ(mexdouble::values(failed.output(0)), r.x);
        }
    }
}

// ---- storage ------------------------------------------------------------------

struct BadStorage {
    const char *name;
    std::vector<mwIndex> jc;
    std::vector<mwIndex> ir;
    mwSize nzmax;
};

class PelkodataBadStorage : public ::testing::TestWithParam<BadStorage> {
};

// Refused without a read outside the arrays (the sanitizer build checks
// that part) and before anything is created.
TEST_P(PelkodataBadStorage, IsRefused)
{
    const BadStorage &bad = GetParam();
    Call call;
    make_call(call,
              mexdouble::sparse(5, 3, bad.jc, bad.ir, std::vector<double>(bad.ir.size(), 1.0),
                                bad.nzmax),
              2, gauss, labels(3, 1.0), 0.0);
    const long arrays_before = mexdouble::live_arrays();
    const Outcome o = mexdouble::call(4, call.inputs());
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "pelkodata:badSparse");
    EXPECT_EQ(o.creates, 0);
    EXPECT_EQ(o.allocations, 0);
    expect_clean_failure(o, arrays_before);
}

const mwIndex huge = mwIndex(1) << 62;

INSTANTIATE_TEST_SUITE_P(
    Storage, PelkodataBadStorage,
    ::testing::Values(
        BadStorage{"first_start_not_zero", {1, 2, 3, 3}, {0, 1, 2}, 3},
        BadStorage{"starts_decrease", {0, 3, 1, 3}, {0, 1, 2}, 3},
        BadStorage{"last_start_beyond_storage", {0, 1, 2, 4}, {0, 1, 2}, 3},
        BadStorage{"huge_start", {0, 1, huge, huge}, {0, 1, 2}, 3},
        BadStorage{"rows_unsorted", {0, 2, 2, 3}, {3, 1, 2}, 3},
        BadStorage{"row_repeated", {0, 2, 2, 3}, {1, 1, 2}, 3},
        BadStorage{"row_beyond_row_count", {0, 1, 1, 2}, {0, 5}, 2},
        BadStorage{"huge_row", {0, 1, 1, 2}, {0, huge}, 2}),
    [](const ::testing::TestParamInfo<BadStorage> &info) { return info.param.name; });

// ---- failures of allocation and of the host ------------------------------------

// Every allocation of the call failing in turn, with and without the info
// report and an index: an out-of-memory error with nothing held, or (where
// the failure only costs speed, like the full copy of dense-ish data) the
// same outputs.
TEST(PelkodataGateway, EveryAllocationFailureIsReportedAndReleased)
{
    ASSERT_TRUE(mexdouble::heap::linked());
    const Data X = data_set(4, 9, 5);
    for (Storage s : {Storage::full, Storage::sparse}) {
        for (int nlhs : {4, 5}) {
            const Labels l = labels(X.n, 2.0);
            Call call;
            make_call(call, data_array(X, s), 2, gauss, l, 1.0, options_of({{"threads", 1}}));
            const Outcome normal = mexdouble::call(nlhs, call.inputs());
            const long arrays_before = mexdouble::live_arrays();
            ASSERT_FALSE(normal.raised) << normal.error.message;
            ASSERT_GT(normal.allocations, 3);
            for (long k = 1; k <= normal.allocations; ++k) {
                Faults f;
                f.fail_new_at = k;
                const Outcome o = mexdouble::call(nlhs, call.inputs(), f);
                SCOPED_TRACE("allocation " + std::to_string(k) + " of " +
                             std::to_string(normal.allocations));
                EXPECT_EQ(o.leaked_blocks, 0);
                if (o.raised) {
                    EXPECT_EQ(o.error.id, "pelkodata:outOfMemory");
                    expect_clean_failure(o, arrays_before);
                } else {
                    EXPECT_EQ(mexdouble::values(o.output(0)), mexdouble::values(normal.output(0)));
                }
            }
        }
    }
}

// The same with the batch method, whose block fill takes its own scratch.
TEST(PelkodataGateway, BatchAllocationFailuresAreReportedAndReleased)
{
    ASSERT_TRUE(mexdouble::heap::linked());
    const Data X = data_set(4, 12, 6);
    // Full rows in tiles; sparse dot products and distances through the
    // table by feature, on data with less than half stored (more is swept
    // as full columns).
    Data thin = X;
    for (std::size_t e = 0; e < thin.v.size(); ++e)
        if (e % 3 != 0)
            thin.v[e] = 0.0;
    const std::pair<Storage, int> cases[] = {
        {Storage::full, 2}, {Storage::sparse, 0}, {Storage::sparse, 2}};
    for (const auto &[s, code] : cases) {
        SCOPED_TRACE("storage " + std::to_string(int(s)) + ", code " + std::to_string(code));
        const Labels l = labels(X.n, 2.0);
        Call call;
        make_call(call, data_array(s == Storage::full ? X : thin, s), code, gauss, l, 1.0,
                  mexdouble::structure({{"threads", mexdouble::scalar(1)},
                                        {"solver", mexdouble::text("batch")},
                                        {"batch_size", mexdouble::scalar(4)}}));
        const Outcome normal = mexdouble::call(5, call.inputs());
        const long arrays_before = mexdouble::live_arrays();
        ASSERT_FALSE(normal.raised) << normal.error.message;
        ASSERT_GT(normal.allocations, 3);
        for (long k = 1; k <= normal.allocations; ++k) {
            Faults f;
            f.fail_new_at = k;
            const Outcome o = mexdouble::call(5, call.inputs(), f);
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " +
                         std::to_string(normal.allocations));
            EXPECT_EQ(o.leaked_blocks, 0);
            if (o.raised) {
                EXPECT_EQ(o.error.id, "pelkodata:outOfMemory");
                expect_clean_failure(o, arrays_before);
            } else {
                EXPECT_EQ(mexdouble::values(o.output(0)), mexdouble::values(normal.output(0)));
            }
        }
    }
}

TEST(PelkodataGateway, HostFailingToCreateAnOutputLeavesNothing)
{
    const Data X = data_set(3, 6, 2);
    Call call;
    // One thread: no workers are started (and kept) by the first call.
    make_call(call, data_array(X, Storage::sparse), 2, gauss, labels(X.n, 1.0), 0.0,
              options_of({{"threads", 1}}));
    const long arrays_before = mexdouble::live_arrays();
    for (long k = 1; k <= 5; ++k) {
        Faults f;
        f.fail_create_at = k;
        const Outcome o = mexdouble::call(5, call.inputs(), f);
        SCOPED_TRACE("array creation " + std::to_string(k));
        ASSERT_TRUE(o.raised);
        expect_clean_failure(o, arrays_before);
    }
}

// At verbosity 0 only the periodic poll reaches the host; an interrupt
// there unwinds the solve with everything released.
TEST(PelkodataGateway, InterruptAtVerbosityZeroReleasesEverything)
{
    const double saved = solve_front::poll_interval;
    solve_front::poll_interval = 0.0;  // every poll point reaches the host
    const Data X = data_set(5, 30, 4);
    Call call;
    make_call(call, data_array(X, Storage::sparse), 2, gauss, labels(X.n, 10.0), 0.0,
              options_of({{"threads", 2}}));
    const Outcome normal = mexdouble::call(5, call.inputs());
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_FALSE(normal.raised);
    ASSERT_GE(normal.evaluated.size(), 3u);
    for (size_t k : {size_t(1), normal.evaluated.size() / 2, normal.evaluated.size()}) {
        Faults f;
        f.interrupt_eval_at = long(k);
        const Outcome o = mexdouble::call(5, call.inputs(), f);
        SCOPED_TRACE("interrupt at poll " + std::to_string(k));
        EXPECT_TRUE(o.interrupted);
        expect_clean_failure(o, arrays_before);
    }
    solve_front::poll_interval = saved;
}

TEST(PelkodataGateway, WarningRaisedAsErrorHandsOutNothing)
{
    // A polynomial kernel that is not positive semidefinite.
    const Data X = data_set(3, 8, 6);
    Call call;
    make_call(call, data_array(X, Storage::full), 1, {-1.0, 0.0, 1.0}, labels(X.n, 1.0), 0.0);
    const Outcome warned = mexdouble::call(4, call.inputs());
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_FALSE(warned.raised);
    ASSERT_FALSE(warned.warnings.empty());
    EXPECT_EQ(warned.warnings[0].first, "pelkodata:solveFailed");

    Faults f;
    f.warnings_raise = true;
    const Outcome o = mexdouble::call(4, call.inputs(), f);
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "pelkodata:solveFailed");
    expect_clean_failure(o, arrays_before);
}

// A kernel value that is not a number (a negative base to a fractional
// power, off the diagonal) ends the call with nothing held.
TEST(PelkodataGateway, NonFiniteKernelValueIsAnError)
{
    const Data X = data_set(3, 8, 6);
    Call call;
    make_call(call, data_array(X, Storage::sparse), 1, {1.0, 0.0, 0.5}, labels(X.n, 1.0), 0.0,
              options_of({{"threads", 1}}));
    const long arrays_before = mexdouble::live_arrays();
    const Outcome o = mexdouble::call(4, call.inputs());
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "pelkodata:notFinite");
    expect_clean_failure(o, arrays_before);
}

// The host's function in place of the code: a call that fails (every call
// fails in the double) ends the solve as kernelFailed, with nothing held,
// nothing handed out and nothing left of the arrays made for the call.
TEST(PelkodataGateway, FailingKernelFunctionLeavesNothing)
{
    const Data X = data_set(3, 12, 6);
    for (const Storage s : {Storage::full, Storage::sparse}) {
        Call call;
        make_call(call, data_array(X, s), 0, {}, labels(X.n, 1.0), 0.0);
        mexdouble::destroy(call.arrays[1]);
        call.arrays[1] = mexdouble::of_class(mxFUNCTION_CLASS, 1, 1);
        const long arrays_before = mexdouble::live_arrays();
        const Outcome o = mexdouble::call(5, call.inputs());
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "pelkodata:kernelFailed");
        EXPECT_NE(o.error.message.find("the double calls no functions"), std::string::npos)
            << o.error.message;
        expect_clean_failure(o, arrays_before);
    }
}

// A value finite in double but beyond single precision would be an
// infinity in the row cache, where the solve "converges" to nothing:
// refused as a NaN is, whether the solver meets it on the diagonal or in a
// row fill, with nothing held.
TEST(PelkodataGateway, KernelValueBeyondSinglePrecisionIsAnError)
{
    struct BeyondCase {
        const char *name;
        Storage storage;
        int code;
        std::vector<double> p;
        double scale;  // of the data
        double threads;
        bool thin;  // a quarter of the features stored: the sparse fills proper
    };
    const BeyondCase cases[] = {
        {"linear_full", Storage::full, 0, {}, 1e20, 1, false},
        {"linear_sparse_threads", Storage::sparse, 0, {}, 1e20, 3, false},
        {"linear_thin", Storage::sparse, 0, {}, 1e20, 1, true},
        {"polynomial_degree_200_full", Storage::full, 1, {0.1, 1.0, 200.0}, 1.0, 1, false},
        {"polynomial_degree_200_thin", Storage::sparse, 1, {0.1, 1.0, 200.0}, 1.0, 1, true},
        // exp(g |u - v|^2), g > 0: 1 on the diagonal, met only in the rows;
        // g puts the other entries within double.
        {"gaussian_rising_full", Storage::full, 2, {-4.0}, 1.0, 3, false},
        {"gaussian_rising_sparse", Storage::sparse, 2, {-4.0}, 1.0, 1, false},
        {"gaussian_rising_thin", Storage::sparse, 2, {-14.0}, 1.0, 1, true},
    };
    for (const BeyondCase &c : cases) {
        SCOPED_TRACE(c.name);
        Data X = data_set(12, 8, 6);
        for (mwSize j = 0; j < X.n; ++j)
            for (mwSize r = 0; r < X.d; ++r)
                X.v[r + j * X.d] = c.thin && (r + j) % 4 != 0 ? 0.0 : X.v[r + j * X.d] * c.scale;
        Call call;
        make_call(call, data_array(X, c.storage), c.code, c.p, labels(X.n, 1.0), 1.0,
                  options_of({{"threads", c.threads}}));
        mexdouble::call(5, call.inputs());  // the module's pool, kept from call to call
        const long arrays_before = mexdouble::live_arrays();
        const Outcome o = mexdouble::call(5, call.inputs());
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "pelkodata:notFinite");
        EXPECT_NE(o.error.message.find("exceeds single precision"), std::string::npos)
            << o.error.message;
        EXPECT_EQ(o.error.message.rfind("K(", 0), 0u) << o.error.message;
        expect_clean_failure(o, arrays_before);
    }
    mexdouble::unload_module();
}

// ---- slots and threads -------------------------------------------------------------

TEST(PelkodataGateway, ReadsNoInputSlotBeyondThoseGiven)
{
    const Data X = data_set(3, 4, 1);
    Call call;
    make_call(call, data_array(X, Storage::full), 2, gauss, labels(X.n, 1.0), 0.0,
              options_of({}));
    std::vector<const mxArray *> in = call.inputs();
    in.push_back(in[7]);
    for (size_t count = 0; count <= in.size(); ++count) {
        if (count == 7 || count == 8)
            continue;
        const Outcome o = mexdouble::call(
            1, std::vector<const mxArray *>(in.begin(), in.begin() + long(count)));
        ASSERT_TRUE(o.raised) << count;
        EXPECT_EQ(o.error.id, "pelkodata:nargin");
        EXPECT_EQ(o.allocations, 0);
    }
}

// The module keeps its workers between calls and lets them go when the
// host unloads it.
TEST(PelkodataGateway, UnloadingJoinsTheWorkers)
{
    const Data X = data_set(3, 6, 1);
    Call call;
    make_call(call, data_array(X, Storage::full), 2, gauss, labels(X.n, 1.0), 0.0,
              options_of({{"threads", 3}}));
    const Outcome first = mexdouble::call(4, call.inputs());
    const Outcome again = mexdouble::call(4, call.inputs());
    ASSERT_FALSE(again.raised);
    EXPECT_EQ(output_values(first), output_values(again));
    EXPECT_EQ(again.leaked_blocks, 0);
    mexdouble::unload_module();
}

// ---- many problems in one call ------------------------------------------------------

// Three problems over the columns of X: all of them, the even ones, and
// every column twice; each with its own C, and its own Gaussian width.
struct ManyCall {
    Call call;
    std::vector<std::vector<double>> index;
    std::vector<Labels> problems;
    std::vector<double> widths = {0.3, 0.1, 0.5};
};

// grouped: each problem's variables in two groups by position parity,
// each holding its own sum.
void make_many_call(ManyCall &m, const Data &X, Storage s, double threads, double poll_c = 1.0,
                    bool grouped = false)
{
    const int n = int(X.n);
    m.index = {{}, {}, {}};
    for (int i = 0; i < n; ++i)
        m.index[0].push_back(i + 1);
    for (int i = 0; i < n; i += 2)
        m.index[1].push_back(i + 1);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < n; ++i)
            m.index[2].push_back(i + 1);
    const Labels all = labels(X.n, 1.0);
    std::vector<mxArray *> b, cmin, cmax, p, index, group;
    for (int j = 0; j < 3; ++j) {
        const double C = poll_c * (j + 1);
        Labels l;
        for (double column : m.index[size_t(j)]) {
            const double y = all.y[size_t(column) - 1];
            l.y.push_back(y);
            l.cmin.push_back(y > 0 ? 0.0 : -C);
            l.cmax.push_back(y > 0 ? C : 0.0);
        }
        m.problems.push_back(l);
        b.push_back(mexdouble::column(l.y));
        cmin.push_back(mexdouble::column(l.cmin));
        cmax.push_back(mexdouble::column(l.cmax));
        p.push_back(mexdouble::column({m.widths[size_t(j)]}));
        index.push_back(mexdouble::column(m.index[size_t(j)]));
        std::vector<double> parity;
        for (size_t i = 0; i < m.index[size_t(j)].size(); ++i)
            parity.push_back(double(1 + i % 2));
        group.push_back(mexdouble::column(parity));
    }
    std::vector<std::pair<std::string, mxArray *>> options = {
        {"index", mexdouble::cell(index)}, {"threads", mexdouble::scalar(threads)}};
    if (grouped)
        options.emplace_back("group", mexdouble::cell(group));
    else
        for (mxArray *g : group)
            mexdouble::destroy(g);
    m.call.arrays = {data_array(X, s),        mexdouble::scalar(2), mexdouble::cell(p),
                     mexdouble::cell(b),      mexdouble::cell(cmin), mexdouble::cell(cmax),
                     mexdouble::scalar(0.0), mexdouble::structure(options)};
}

// Problem j of a many-problem call, alone.
Outcome single_call(const ManyCall &m, const Data &X, Storage s, int j, int nlhs)
{
    Call call;
    make_call(call, data_array(X, s), 2, {m.widths[size_t(j)]}, m.problems[size_t(j)], 0.0,
              mexdouble::structure({{"index", mexdouble::column(m.index[size_t(j)])},
                                    {"threads", mexdouble::scalar(1)}}));
    return mexdouble::call(nlhs, call.inputs());
}

TEST(PelkodataGateway, ManyProblemsGiveEachSingleSolveBitForBit)
{
    const Data X = data_set(4, 40, 8);
    for (Storage s : {Storage::full, Storage::sparse}) {
        for (double threads : {1.0, 3.0}) {
            ManyCall m;
            make_many_call(m, X, s, threads);
            const Outcome o = mexdouble::call(5, m.call.inputs());
            ASSERT_FALSE(o.raised) << o.error.message;
            for (int slot = 0; slot < 3; ++slot)
                ASSERT_EQ(mexdouble::dims(o.output(size_t(slot))), (std::vector<mwSize>{3, 1}));
            for (int j = 0; j < 3; ++j) {
                const Outcome one = single_call(m, X, s, j, 4);
                ASSERT_FALSE(one.raised) << one.error.message;
                SCOPED_TRACE("problem " + std::to_string(j + 1));
                for (int slot = 0; slot < 3; ++slot)
                    EXPECT_EQ(mexdouble::values(mexdouble::cell_element(o.output(size_t(slot)),
                                                                        size_t(j))),
                              mexdouble::values(one.output(size_t(slot))));
                EXPECT_EQ(mexdouble::values(o.output(3))[size_t(j)],
                          mexdouble::values(one.output(3))[0]);
            }
        }
    }
    mexdouble::unload_module();
}

// One thread: the problems run one after another on the module's own
// thread while the host waits, so every allocation can fail in turn.
TEST(PelkodataGateway, ManyProblemsReleaseEverythingOnEveryAllocationFailure)
{
    ASSERT_TRUE(mexdouble::heap::linked());
    const Data X = data_set(4, 12, 5);
    // {outputs, verbosity}: at verbosity 1 the host also reports each
    // problem as it ends.
    // {outputs, verbosity, groups}
    const std::tuple<int, double, bool> calls[] = {{2, 0.0, false}, {5, 0.0, false},
                                                   {2, 1.0, false}, {5, 1.0, false},
                                                   {2, 0.0, true},  {5, 1.0, true}};
    for (const auto &[nlhs, verbosity, grouped] : calls) {
        ManyCall m;
        make_many_call(m, X, Storage::sparse, 1.0, 1.0, grouped);
        mexdouble::destroy(m.call.arrays[6]);
        m.call.arrays[6] = mexdouble::scalar(verbosity);
        const Outcome normal = mexdouble::call(nlhs, m.call.inputs());
        ASSERT_FALSE(normal.raised) << normal.error.message;
        // One bias per group.
        EXPECT_EQ(mexdouble::dims(mexdouble::cell_element(normal.output(1), 2)),
                  (std::vector<mwSize>{grouped ? 2u : 1u, 1}));
        const long arrays_before = mexdouble::live_arrays();
        ASSERT_GT(normal.allocations, 3);
        for (long k = 1; k <= normal.allocations + normal.creates; ++k) {
            Faults f;
            if (k <= normal.allocations)
                f.fail_new_at = k;
            else
                f.fail_create_at = k - normal.allocations;
            const Outcome o = mexdouble::call(nlhs, m.call.inputs(), f);
            SCOPED_TRACE("fault " + std::to_string(k) + " at verbosity " +
                         std::to_string(verbosity));
            EXPECT_EQ(o.leaked_blocks, 0);
            if (o.raised) {
                expect_clean_failure(o, arrays_before);
            } else {
                EXPECT_EQ(mexdouble::values(mexdouble::cell_element(o.output(0), 2)),
                          mexdouble::values(mexdouble::cell_element(normal.output(0), 2)));
            }
        }
    }
}

// The host polls while it waits; an interrupt there stops every solve,
// waits for them and leaves with everything released.
TEST(PelkodataGateway, ManyProblemsInterruptWhileWaitingReleasesEverything)
{
    const double saved = solve_front::poll_interval;
    solve_front::poll_interval = 0.0;
    const Data X = data_set(5, 300, 4);
    // At verbosity 1 the host's progress lines are polls too.
    for (double verbosity : {0.0, 1.0}) {
        ManyCall m;
        make_many_call(m, X, Storage::full, 2.0, 100.0);
        mexdouble::destroy(m.call.arrays[6]);
        m.call.arrays[6] = mexdouble::scalar(verbosity);
        // The module's pool first, outside the calls that count.
        const Outcome normal = mexdouble::call(5, m.call.inputs());
        ASSERT_FALSE(normal.raised) << normal.error.message;
        const long arrays_before = mexdouble::live_arrays();
        for (long k : {1L, 2L}) {
            Faults f;
            f.interrupt_eval_at = k;
            const Outcome o = mexdouble::call(5, m.call.inputs(), f);
            SCOPED_TRACE("interrupt at poll " + std::to_string(k) + " at verbosity " +
                         std::to_string(verbosity));
            EXPECT_TRUE(o.interrupted);
            expect_clean_failure(o, arrays_before);
        }
    }
    solve_front::poll_interval = saved;
    mexdouble::unload_module();
}

TEST(PelkodataGateway, ManyProblemsWarningRaisedAsErrorHandsOutNothing)
{
    const Data X = data_set(3, 8, 6);
    ManyCall m;
    make_many_call(m, X, Storage::full, 1.0);
    // The second problem on a kernel that is not positive semidefinite.
    mexdouble::destroy(m.call.arrays[1]);
    mexdouble::destroy(m.call.arrays[2]);
    m.call.arrays[1] = mexdouble::scalar(1);
    m.call.arrays[2] = mexdouble::cell({mexdouble::column({1.0, 0.0, 1.0}),
                                        mexdouble::column({-1.0, 0.0, 1.0}),
                                        mexdouble::column({1.0, 0.0, 1.0})});
    const Outcome warned = mexdouble::call(4, m.call.inputs());
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_FALSE(warned.raised) << warned.error.message;
    ASSERT_FALSE(warned.warnings.empty());
    EXPECT_EQ(warned.warnings[0].first, "pelkodata:solveFailed");
    EXPECT_EQ(warned.warnings[0].second.rfind("problem 2: ", 0), 0u);

    Faults f;
    f.warnings_raise = true;
    const Outcome o = mexdouble::call(4, m.call.inputs(), f);
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "pelkodata:solveFailed");
    expect_clean_failure(o, arrays_before);
}

// The many-problem form refuses a value beyond single precision in one of
// its problems as the single call does, naming the problem, whichever
// thread met it, with nothing held.
TEST(PelkodataGateway, ManyProblemsValueBeyondSinglePrecisionNamesItsProblem)
{
    const Data X = data_set(3, 8, 6);
    for (double threads : {1.0, 3.0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ManyCall m;
        make_many_call(m, X, Storage::sparse, threads);
        // The second problem on exp(40 |u - v|^2).
        mexdouble::destroy(m.call.arrays[2]);
        m.call.arrays[2] = mexdouble::cell({mexdouble::column({0.3}), mexdouble::column({-40.0}),
                                            mexdouble::column({0.5})});
        mexdouble::call(5, m.call.inputs());  // the module's pool, kept from call to call
        const long arrays_before = mexdouble::live_arrays();
        const Outcome o = mexdouble::call(5, m.call.inputs());
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "pelkodata:notFinite");
        EXPECT_EQ(o.error.message.rfind("problem 2: K(", 0), 0u) << o.error.message;
        EXPECT_NE(o.error.message.find("exceeds single precision"), std::string::npos)
            << o.error.message;
        expect_clean_failure(o, arrays_before);
    }
    mexdouble::unload_module();
}

} // namespace
