// pelkomex linked against the MEX double: what only a double can show.
// Every allocation of a call failing in turn, every host array creation
// failing, interrupts from the console, a non-finite matrix entry met during
// the solve and warnings raised as errors must all leave nothing allocated,
// no output handed out, and the solver's print hook restored; slot arrays
// are exact-size, so a sanitizer build also sees any read or write past the
// slots the host passed. Options and the info report are checked here
// where a host array of the wrong kind or a fault must be injected.
#include "mex_double.h"
#include "pelko.h"
#include "front/solve_front.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using mexdouble::Faults;
using mexdouble::Outcome;

// The module keeps its thread pool from call to call: made here once, as
// by an earlier call, so that what a call leaves behind is the call's own;
// unloading the module at the end joins it.
class ModulePool : public ::testing::Environment {
public:
    void SetUp() override { solve_front::module_pool(hardware_threads()); }
    void TearDown() override { mexdouble::unload_module(); }
};
::testing::Environment *const module_pool = ::testing::AddGlobalTestEnvironment(new ModulePool);

// The host's arrays of one problem, released at the end of a test.
struct Problem {
    std::vector<mxArray *> arrays;

    Problem(int n, const std::vector<double> &A, const std::vector<double> &b,
            const std::vector<double> &cmin, const std::vector<double> &cmax,
            double verbosity)
        : arrays{mexdouble::full(mwSize(n), mwSize(n), A), mexdouble::column(b),
                 mexdouble::column(cmin), mexdouble::column(cmax),
                 mexdouble::scalar(verbosity)}
    {
    }
    ~Problem()
    {
        for (mxArray *a : arrays)
            mexdouble::destroy(a);
    }
    Problem(const Problem &) = delete;
    Problem &operator=(const Problem &) = delete;

    std::vector<const mxArray *> inputs() const
    {
        return std::vector<const mxArray *>(arrays.begin(), arrays.end());
    }
    // The five inputs and an options struct (owned by the caller).
    std::vector<const mxArray *> inputs(const mxArray *options) const
    {
        std::vector<const mxArray *> in = inputs();
        in.push_back(options);
        return in;
    }
};

// A host array owned by a test.
struct HostArray {
    mxArray *a;
    explicit HostArray(mxArray *array) : a(array) {}
    ~HostArray() { mexdouble::destroy(a); }
    HostArray(const HostArray &) = delete;
    HostArray &operator=(const HostArray &) = delete;
};

mxArray *options(const std::vector<std::pair<std::string, mxArray *>> &fields)
{
    return mexdouble::structure(fields);
}

// A Gaussian kernel on points of a line: positive definite, all rows used.
std::unique_ptr<Problem> classifier(int n, double verbosity)
{
    const size_t count = size_t(n);
    std::vector<double> A(count * count), b(count), lo(count), hi(count);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double d = 0.37 * (i - j);
            A[size_t(i + j * n)] = std::exp(-d * d);
        }
        const double y = (i * 7 % 5) < 2 ? 1.0 : -1.0;
        b[size_t(i)] = y;
        lo[size_t(i)] = y > 0 ? 0.0 : -2.0;
        hi[size_t(i)] = y > 0 ? 2.0 : 0.0;
    }
    return std::make_unique<Problem>(n, A, b, lo, hi, verbosity);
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

// ---- allocation failure ---------------------------------------------------

TEST(PelkomexGateway, EveryAllocationFailureIsReportedAndReleased)
{
    ASSERT_TRUE(mexdouble::heap::linked());
    for (double verbosity : {0.0, 1.0, 3.0}) {
        auto p = classifier(9, verbosity);
        const Outcome normal = mexdouble::call(4, p->inputs());
        const long arrays_before = mexdouble::live_arrays();
        ASSERT_FALSE(normal.raised);
        ASSERT_GT(normal.allocations, 5);
        for (long n = 1; n <= normal.allocations; ++n) {
            Faults f;
            f.fail_new_at = n;
            const Outcome o = mexdouble::call(4, p->inputs(), f);
            SCOPED_TRACE("allocation " + std::to_string(n));
            ASSERT_TRUE(o.raised);
            EXPECT_EQ(o.error.id, "pelkomex:outOfMemory");
            expect_clean_failure(o, arrays_before);
        }
        Faults beyond;
        beyond.fail_new_at = normal.allocations + 1;
        const Outcome last = mexdouble::call(4, p->inputs(), beyond);
        ASSERT_FALSE(last.raised);
        EXPECT_EQ(output_values(last), output_values(normal));
        EXPECT_EQ(last.leaked_blocks, 0);
    }
}

// The host's own failure to create an output unwinds the gateway before
// the solver exists; the outputs created before it are the host's to free.
TEST(PelkomexGateway, FailureBeforeAnyOutputLeavesSlotsEmpty)
{
    auto p = classifier(5, 1.0);
    const long arrays_before = mexdouble::live_arrays();
    for (long n = 1; n <= 4; ++n) {
        Faults f;
        f.fail_create_at = n;
        const Outcome o = mexdouble::call(4, p->inputs(), f);
        SCOPED_TRACE("array creation " + std::to_string(n));
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "mexdouble:outOfMemory");
        EXPECT_EQ(o.allocations, 0) << "the solver ran before the outputs existed";
        expect_clean_failure(o, arrays_before);
    }
}

// ---- unwinding from the host ---------------------------------------------

TEST(PelkomexGateway, InterruptDuringProgressOutputReleasesTheSolver)
{
    auto p = classifier(12, 1.0);
    const Outcome normal = mexdouble::call(1, p->inputs());
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_GE(normal.evaluated.size(), 2u);
    for (size_t k = 1; k <= normal.evaluated.size(); ++k) {
        Faults f;
        f.interrupt_eval_at = long(k);
        const Outcome o = mexdouble::call(1, p->inputs(), f);
        SCOPED_TRACE("interrupt at drawnow " + std::to_string(k));
        EXPECT_TRUE(o.interrupted);
        expect_clean_failure(o, arrays_before);
    }
}

TEST(PelkomexGateway, SolveFailedWarningRaisedAsErrorHandsOutNothing)
{
    // Negative curvature along the only pair.
    Problem p(2, {1.0, 3.0, 3.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}, {1.0, 1.0}, 0.0);
    const Outcome warned = mexdouble::call(4, p.inputs());
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_FALSE(warned.raised);
    ASSERT_EQ(warned.warnings.size(), 1u);
    EXPECT_EQ(warned.warnings[0].first, "pelkomex:solveFailed");
    EXPECT_LT(mexdouble::values(warned.output(3))[0], 0.0);

    Faults f;
    f.warnings_raise = true;
    const Outcome o = mexdouble::call(4, p.inputs(), f);
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "pelkomex:solveFailed");
    expect_clean_failure(o, arrays_before);
}

// Found by fuzzing: a non-symmetric matrix whose pair steps cycle without
// end. The call must come back with the solve reported as failed.
TEST(PelkomexGateway, CyclingSolveOnNonSymmetricMatrixEnds)
{
    Problem p(3, {7.9375, 0.0, 0.0, -3.625, 7.9375, 0.0, 7.9375, -6.5, 0.3125},
              {7.8125, -3.625, 7.9375}, {-2.0625, -7.9375, -7.9375}, {7.9375, 6.5, 4.3125},
              1.0);
    const Outcome o = mexdouble::call(4, p.inputs());
    ASSERT_FALSE(o.raised);
    ASSERT_EQ(o.warnings.size(), 1u);
    EXPECT_EQ(o.warnings[0].first, "pelkomex:solveFailed");
    EXPECT_NE(o.warnings[0].second.find("No progress: the objective did not increase"), std::string::npos);
    EXPECT_EQ(mexdouble::values(o.output(3))[0], -1.0);
    EXPECT_NE(o.printed.find("PELKO error: No progress: the objective did not increase"), std::string::npos);
}

// ---- slots ------------------------------------------------------------------

// The host passes exactly max(nlhs, 1) output slots and nrhs input slots.
TEST(PelkomexGateway, WritesOnlyTheRequestedOutputSlots)
{
    auto p = classifier(4, 0.0);
    for (int nlhs = 0; nlhs <= 5; ++nlhs) {
        const Outcome o = mexdouble::call(nlhs, p->inputs());
        ASSERT_FALSE(o.raised) << o.error.message;
        ASSERT_EQ(o.outputs.size(), size_t(std::max(nlhs, 1)));
        for (const mxArray *a : o.outputs)
            EXPECT_NE(a, nullptr);
        EXPECT_EQ(mexdouble::dims(o.output(0)), (std::vector<mwSize>{4, 1}));
    }
    const Outcome too_many = mexdouble::call(6, p->inputs());
    ASSERT_TRUE(too_many.raised);
    EXPECT_EQ(too_many.error.id, "pelkomex:nargout");
}

TEST(PelkomexGateway, ReadsNoInputSlotBeyondThoseGiven)
{
    auto p = classifier(3, 0.0);
    HostArray no_options(mexdouble::full(0, 0, {}));
    std::vector<const mxArray *> in = p->inputs(no_options.a);
    in.push_back(in[4]);
    for (size_t count = 0; count <= in.size(); ++count) {
        if (count == 5 || count == 6)
            continue;
        const std::vector<const mxArray *> given(in.begin(), in.begin() + long(count));
        const Outcome o = mexdouble::call(1, given);
        ASSERT_TRUE(o.raised) << count;
        EXPECT_EQ(o.error.id, "pelkomex:nargin");
        EXPECT_EQ(o.allocations, 0);
    }
}

// Arrays whose data the solver must not read: refused before anything is
// created, by the identifiers the Octave tests cannot all reach (classes
// and shapes that Octave converts or never produces).
struct BadInput {
    const char *name;
    int slot;
    mxArray *(*make)();
    const char *id;
};

mxArray *logical_matrix() { return mexdouble::of_class(mxLOGICAL_CLASS, 3, 3); }
mxArray *single_column() { return mexdouble::of_class(mxSINGLE_CLASS, 3, 1); }
mxArray *cell_scalar() { return mexdouble::of_class(mxCELL_CLASS, 1, 1); }
mxArray *complex_column()
{
    return mexdouble::complex_full(3, 1, {0, 0, 0}, {1, 0, 0});
}
mxArray *sparse_matrix() { return mexdouble::sparse_from_dense(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}); }
mxArray *cube() { return mexdouble::full_nd({3, 3, 1, 2}, {}); }
mxArray *wide() { return mexdouble::full(3, 4, {}); }
mxArray *short_column() { return mexdouble::column({1.0, 2.0}); }
mxArray *empty() { return mexdouble::full(0, 0, {}); }
mxArray *pair() { return mexdouble::column({1.0, 1.0}); }
mxArray *nan_scalar() { return mexdouble::scalar(std::nan("")); }

class PelkomexBadInput : public ::testing::TestWithParam<BadInput> {
};

TEST_P(PelkomexBadInput, IsRefusedBeforeAnythingIsCreated)
{
    auto p = classifier(3, 0.0);
    std::vector<const mxArray *> in = p->inputs();
    mxArray *bad = GetParam().make();
    in[size_t(GetParam().slot)] = bad;
    const long arrays_before = mexdouble::live_arrays();
    const Outcome o = mexdouble::call(4, in);
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, GetParam().id);
    EXPECT_EQ(o.creates, 0);
    EXPECT_EQ(o.allocations, 0);
    expect_clean_failure(o, arrays_before);
    mexdouble::destroy(bad);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PelkomexBadInput,
    ::testing::Values(BadInput{"logical_A", 0, logical_matrix, "pelkomex:notDouble"},
                      BadInput{"single_b", 1, single_column, "pelkomex:notDouble"},
                      BadInput{"cell_verbosity", 4, cell_scalar, "pelkomex:notDouble"},
                      BadInput{"complex_cmin", 2, complex_column, "pelkomex:notReal"},
                      BadInput{"sparse_A", 0, sparse_matrix, "pelkomex:sparse"},
                      BadInput{"four_dim_A", 0, cube, "pelkomex:notSquare"},
                      BadInput{"wide_A", 0, wide, "pelkomex:notSquare"},
                      BadInput{"short_cmax", 3, short_column, "pelkomex:tooShort"},
                      BadInput{"empty_b", 1, empty, "pelkomex:tooShort"},
                      BadInput{"vector_verbosity", 4, pair, "pelkomex:notScalar"},
                      BadInput{"nan_verbosity", 4, nan_scalar, "pelkomex:notFinite"}),
    [](const ::testing::TestParamInfo<BadInput> &info) { return info.param.name; });

// ---- the data path ----------------------------------------------------------

// Two variables under sum(x) = 0: x = (t, -t) with t the Newton step
// (b1 - b2) / (a11 + a22 - 2 a12) clipped to the box; f = A x + bias.
TEST(PelkomexGateway, TwoVariableClosedForm)
{
    Problem p(2, {2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}, {-5.0, -0.25}, {5.0, 5.0}, 0.0);
    const Outcome o = mexdouble::call(4, p.inputs());
    ASSERT_FALSE(o.raised);
    const double t_newton = 2.0 / (2.0 + 1.0 - 1.0);
    const double t = std::min(t_newton, 0.25);  // x2 = -t stops at -0.25
    const std::vector<double> x = mexdouble::values(o.output(0));
    EXPECT_NEAR(x[0], t, 1e-12);
    EXPECT_NEAR(x[1], -t, 1e-12);
    const double bias = mexdouble::values(o.output(1))[0];
    const std::vector<double> f = mexdouble::values(o.output(2));
    EXPECT_NEAR(f[0], 2.0 * t - 0.5 * t + bias, 1e-6);
    EXPECT_NEAR(f[1], 0.5 * t - 1.0 * t + bias, 1e-6);
    EXPECT_GE(mexdouble::values(o.output(3))[0], 1.0);
}


// ---- interrupts at verbosity 0 ------------------------------------------

// Polls every time the solver reads its clock, so that a small solve polls
// several times.
struct EveryClockReadPolls {
    double saved = solve_front::poll_interval;
    EveryClockReadPolls() { solve_front::poll_interval = 0.0; }
    ~EveryClockReadPolls() { solve_front::poll_interval = saved; }
};

#ifndef MATLAB_MEX_FILE
TEST(PelkomexGateway, InterruptAtAnyPollOfASilentSolveReleasesEverything)
{
    EveryClockReadPolls polls;
    auto p = classifier(300, 0.0);
    const Outcome normal = mexdouble::call(5, p->inputs());
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_FALSE(normal.raised);
    EXPECT_TRUE(normal.printed.empty());
    ASSERT_GE(normal.evaluated.size(), 3u) << "a silent solve must still poll";
    for (size_t k = 1; k <= normal.evaluated.size(); ++k) {
        Faults f;
        f.interrupt_eval_at = long(k);
        const Outcome o = mexdouble::call(5, p->inputs(), f);
        SCOPED_TRACE("interrupt at poll " + std::to_string(k));
        EXPECT_TRUE(o.interrupted);
        expect_clean_failure(o, arrays_before);
    }
}
#endif

// ---- non-finite input -----------------------------------------------------

// NaN in a vector, or NaN or infinity on the diagonal: refused before
// anything is created. Infinite bounds are legal.
TEST(PelkomexGateway, NonFiniteVectorsAndDiagonalAreRefusedBeforeAnyAllocation)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Case {
        const char *name;
        int slot;     // 0: A, else the vector slot
        size_t at;    // element changed
        double value;
        const char *message;
    };
    const Case cases[] = {
        {"nan_b", 1, 2, nan, "b(3) is NaN"},
        {"nan_cmin", 2, 0, nan, "cmin(1) is NaN"},
        {"nan_cmax", 3, 3, nan, "cmax(4) is NaN"},
        {"nan_diagonal", 0, 2 + 2 * 4, nan, "A(3, 3) is not finite"},
        {"inf_diagonal", 0, 1 + 1 * 4, -inf, "A(2, 2) is not finite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = classifier(4, 0.0);
        mxGetPr(p->arrays[size_t(c.slot)])[c.at] = c.value;
        const long arrays_before = mexdouble::live_arrays();
        const Outcome o = mexdouble::call(4, p->inputs());
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "pelkomex:notFinite");
        EXPECT_EQ(o.error.message, c.message);
        EXPECT_EQ(o.creates, 0);
        EXPECT_EQ(o.allocations, 0);
        expect_clean_failure(o, arrays_before);
    }
    auto free_box = classifier(4, 0.0);
    mxGetPr(free_box->arrays[2])[0] = -inf;
    mxGetPr(free_box->arrays[3])[1] = inf;
    EXPECT_FALSE(mexdouble::call(4, free_box->inputs()).raised);
}

// An off-diagonal entry is met only when the solver fills a row: the call
// ends with an error naming it, 1-based, after everything is released.
TEST(PelkomexGateway, NonFiniteEntryMetInARowFillEndsTheCallCleanly)
{
    for (double bad : {std::nan(""), HUGE_VAL}) {
        for (int verbosity : {0, 1}) {
            auto p = classifier(6, verbosity);
            // Row 4, column 2 and its mirror: whichever row is filled first.
            double *A = mxGetPr(p->arrays[0]);
            A[3 + 1 * 6] = bad;
            A[1 + 3 * 6] = bad;
            const long arrays_before = mexdouble::live_arrays();
            const Outcome o = mexdouble::call(5, p->inputs());
            ASSERT_TRUE(o.raised);
            EXPECT_EQ(o.error.id, "pelkomex:notFinite");
            EXPECT_TRUE(o.error.message == "A(4, 2) is not finite" ||
                        o.error.message == "A(2, 4) is not finite")
                << o.error.message;
            EXPECT_GT(o.allocations, 0) << "refused before the solve";
            expect_clean_failure(o, arrays_before);
        }
    }
}

// Entries finite in double but infinite in single precision, where the row
// cache holds them: refused with a message that says so, on the diagonal
// (met when the cache is made) and off it (met in a row fill), from a
// serial fill and from the pool's. The largest double that rounds to a
// finite float is taken as it is.
TEST(PelkomexGateway, EntryBeyondSinglePrecisionEndsTheCallCleanly)
{
    const double largest_float = 3.4028234663852886e38;
    const double rounds_to_infinity = 3.4028235677973366e38;  // + half its step
    struct Case {
        const char *name;
        size_t row, column;  // 0-based; mirrored
        double value;
        double threads;
        const char *message;  // start of the error; null: no error
    };
    const Case cases[] = {
        {"diagonal", 2, 2, 1e39, 1, "A(3, 3) = 1e+39 exceeds single precision"},
        {"off_diagonal", 3, 1, -1e39, 1, "A(4, 2) = -1e+39 exceeds single precision"},
        {"off_diagonal_threads", 3, 1, 1e300, 4, "A(4, 2) = 1e+300 exceeds single precision"},
        {"half_a_step_beyond", 3, 1, rounds_to_infinity, 1, "A(4, 2) = 3.40282e+38 exceeds"},
        {"largest_float", 2, 2, largest_float, 1, nullptr},
        {"just_below_half_a_step", 2, 2, 3.4028235677973362e38, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = classifier(6, 1.0);
        double *A = mxGetPr(p->arrays[0]);
        A[c.row + c.column * 6] = c.value;
        A[c.column + c.row * 6] = c.value;
        mxArray *options = mexdouble::structure({{"threads", mexdouble::scalar(c.threads)}});
        mexdouble::call(5, p->inputs(options));  // the module's pool, kept from call to call
        const long arrays_before = mexdouble::live_arrays();
        const Outcome o = mexdouble::call(5, p->inputs(options));
        if (c.message == nullptr) {
            EXPECT_FALSE(o.raised) << o.error.message;
            mexdouble::destroy(options);
            continue;
        }
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "pelkomex:notFinite");
        const bool named = o.error.message.rfind(c.message, 0) == 0;
        // An off-diagonal entry is met in whichever of its rows comes first.
        std::string mirrored = c.message;
        if (c.row != c.column)
            std::swap(mirrored[2], mirrored[5]);
        EXPECT_TRUE(named || o.error.message.rfind(mirrored, 0) == 0) << o.error.message;
        EXPECT_NE(o.error.message.find("scale the data"), std::string::npos);
        expect_clean_failure(o, arrays_before);
        mexdouble::destroy(options);
    }
}

// ---- options ----------------------------------------------------------------

// [] and a struct without fields are as absent, and so are the settings
// given explicitly: the same outputs bit for bit.
TEST(PelkomexGateway, AbsentEmptyAndDefaultOptionsGiveTheFiveInputResult)
{
    auto p = classifier(30, 1.0);
    const Outcome five = mexdouble::call(4, p->inputs());
    ASSERT_FALSE(five.raised);
    HostArray empty(mexdouble::full(0, 0, {}));
    HostArray no_fields(options({}));
    HostArray defaults(options({{"epsgr", mexdouble::scalar(0.001)},
                                {"cache_size", mexdouble::scalar(1024)},
                                {"use_b0", mexdouble::logical_scalar(true)},
                                {"max_iterations", mexdouble::scalar(HUGE_VAL)},
                                {"max_seconds", mexdouble::scalar(HUGE_VAL)},
                                {"threads", mexdouble::scalar(1)},
                                {"x0", mexdouble::full(0, 0, {})}}));
    for (const mxArray *given : {empty.a, no_fields.a, defaults.a}) {
        const Outcome o = mexdouble::call(4, p->inputs(given));
        ASSERT_FALSE(o.raised) << o.error.message;
        EXPECT_EQ(output_values(o), output_values(five));
        EXPECT_EQ(o.printed, five.printed);
        EXPECT_TRUE(o.warnings.empty());
    }
}

struct BadOption {
    const char *name;
    mxArray *(*make)();
    const char *field;  // named in the message
};

mxArray *not_a_struct() { return mexdouble::scalar(0.0); }
mxArray *struct_array() { return mexdouble::of_class(mxSTRUCT_CLASS, 1, 2); }
mxArray *unknown_field() { return options({{"epsilon", mexdouble::scalar(0.01)}}); }
mxArray *index_field() { return options({{"index", mexdouble::column({1, 2, 3})}}); }
mxArray *zero_epsgr() { return options({{"epsgr", mexdouble::scalar(0.0)}}); }
mxArray *nan_epsgr() { return options({{"epsgr", mexdouble::scalar(std::nan(""))}}); }
mxArray *text_epsgr() { return options({{"epsgr", mexdouble::text("1e-3")}}); }
mxArray *vector_epsgr() { return options({{"epsgr", mexdouble::column({1e-3, 1e-4})}}); }
mxArray *negative_cache() { return options({{"cache_size", mexdouble::scalar(-1.0)}}); }
mxArray *two_use_b0() { return options({{"use_b0", mexdouble::scalar(2.0)}}); }
mxArray *short_x0() { return options({{"x0", mexdouble::column({0.0, 0.0})}}); }
mxArray *outside_x0() { return options({{"x0", mexdouble::column({3.0, 0.0, -3.0})}}); }
mxArray *nan_x0() { return options({{"x0", mexdouble::column({std::nan(""), 0.0, 0.0})}}); }
mxArray *single_x0() { return options({{"x0", mexdouble::of_class(mxSINGLE_CLASS, 3, 1)}}); }
mxArray *zero_iterations() { return options({{"max_iterations", mexdouble::scalar(0.0)}}); }
mxArray *fractional_iterations()
{
    return options({{"max_iterations", mexdouble::scalar(2.5)}});
}
mxArray *zero_seconds() { return options({{"max_seconds", mexdouble::scalar(0.0)}}); }
mxArray *zero_threads() { return options({{"threads", mexdouble::scalar(0.0)}}); }
mxArray *many_threads() { return options({{"threads", mexdouble::scalar(1e6)}}); }
mxArray *logical_threads() { return options({{"threads", mexdouble::logical_scalar(true)}}); }

class PelkomexBadOption : public ::testing::TestWithParam<BadOption> {
};

TEST_P(PelkomexBadOption, IsRefusedBeforeAnythingIsCreated)
{
    auto p = classifier(3, 0.0);
    HostArray bad(GetParam().make());
    const long arrays_before = mexdouble::live_arrays();
    const Outcome o = mexdouble::call(5, p->inputs(bad.a));
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "pelkomex:badOption");
    EXPECT_NE(o.error.message.find(GetParam().field), std::string::npos) << o.error.message;
    EXPECT_EQ(o.creates, 0);
    EXPECT_EQ(o.allocations, 0);
    expect_clean_failure(o, arrays_before);
}

INSTANTIATE_TEST_SUITE_P(
    Options, PelkomexBadOption,
    ::testing::Values(BadOption{"not_a_struct", not_a_struct, "options"},
                      BadOption{"struct_array", struct_array, "options"},
                      BadOption{"unknown_field", unknown_field, "epsilon"},
                      BadOption{"index_field", index_field, "index"},
                      BadOption{"zero_epsgr", zero_epsgr, "epsgr"},
                      BadOption{"nan_epsgr", nan_epsgr, "epsgr"},
                      BadOption{"text_epsgr", text_epsgr, "epsgr"},
                      BadOption{"vector_epsgr", vector_epsgr, "epsgr"},
                      BadOption{"negative_cache", negative_cache, "cache_size"},
                      BadOption{"two_use_b0", two_use_b0, "use_b0"},
                      BadOption{"short_x0", short_x0, "x0"},
                      BadOption{"outside_x0", outside_x0, "x0"},
                      BadOption{"nan_x0", nan_x0, "x0"},
                      BadOption{"single_x0", single_x0, "x0"},
                      BadOption{"zero_iterations", zero_iterations, "max_iterations"},
                      BadOption{"fractional_iterations", fractional_iterations,
                                "max_iterations"},
                      BadOption{"zero_seconds", zero_seconds, "max_seconds"},
                      BadOption{"zero_threads", zero_threads, "threads"},
                      BadOption{"many_threads", many_threads, "threads"},
                      BadOption{"logical_threads", logical_threads, "threads"}),
    [](const ::testing::TestParamInfo<BadOption> &info) { return info.param.name; });

// A step limit ends the solve with the point reached: inside the box, sum
// held, a negative status, the limit's warning alone, and a report saying so.
TEST(PelkomexGateway, StepLimitEndsWithThePointReachedAndItsWarning)
{
    auto p = classifier(40, 0.0);
    HostArray limit(options({{"max_iterations", mexdouble::scalar(5)}}));
    const Outcome o = mexdouble::call(5, p->inputs(limit.a));
    ASSERT_FALSE(o.raised) << o.error.message;
    ASSERT_EQ(o.warnings.size(), 1u);
    EXPECT_EQ(o.warnings[0].first, "pelkomex:limitReached");
    EXPECT_EQ(mexdouble::values(o.output(3))[0], -1.0);
    const std::vector<double> x = mexdouble::values(o.output(0));
    const std::vector<double> lo = mexdouble::values(p->arrays[2]);
    const std::vector<double> hi = mexdouble::values(p->arrays[3]);
    double sum = 0.0, moved = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_GE(x[i], lo[i]);
        EXPECT_LE(x[i], hi[i]);
        sum += x[i];
        moved += std::fabs(x[i]);
    }
    EXPECT_NEAR(sum, 0.0, 1e-12);
    EXPECT_GT(moved, 0.0);
    const mxArray *info = o.output(4);
    EXPECT_FALSE(mexdouble::logical_value(mexdouble::field(info, "converged")));
    EXPECT_EQ(mexdouble::values(mexdouble::field(info, "iterations"))[0], 5.0);
    EXPECT_EQ(mexdouble::text_value(mexdouble::field(info, "message")),
              "Iteration limit reached");
}

// ---- the info report ----------------------------------------------------------

// The two-variable problem of TwoVariableClosedForm, where the solve ends
// exactly: one interior step, no gap left, objective b'x - x'Ax/2.
TEST(PelkomexGateway, InfoReportsTheSolve)
{
    Problem p(2, {2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}, {-5.0, -5.0}, {5.0, 5.0}, 0.0);
    const Outcome o = mexdouble::call(5, p.inputs());
    ASSERT_FALSE(o.raised);
    EXPECT_TRUE(o.warnings.empty());
    const mxArray *info = o.output(4);
    const std::vector<std::string> expected = {
        "status", "converged", "message",          "iterations", "gap",        "true_gap",
        "objective", "seconds", "cache_peak_bytes", "shrinks",    "active_size"};
    EXPECT_EQ(mexdouble::field_names(info), expected);
    auto number = [&](const char *name) {
        return mexdouble::values(mexdouble::field(info, name))[0];
    };
    const double t = 2.0 / (2.0 + 1.0 - 1.0);  // the Newton step, inside the box
    EXPECT_EQ(number("status"), 1.0);
    EXPECT_EQ(number("iterations"), 1.0);
    EXPECT_TRUE(mexdouble::logical_value(mexdouble::field(info, "converged")));
    EXPECT_EQ(mexdouble::text_value(mexdouble::field(info, "message")), "");
    EXPECT_NEAR(number("gap"), 0.0, 1e-7);
    EXPECT_NEAR(number("true_gap"), 0.0, 1e-12);
    // w = (b1 - b2) t - (a11 + a22 - 2 a12) t^2 / 2
    EXPECT_NEAR(number("objective"), 2.0 * t - 2.0 * t * t / 2.0, 1e-12);
    EXPECT_GE(number("seconds"), 0.0);
    EXPECT_EQ(number("cache_peak_bytes"), 16.0);  // two rows of two floats
    EXPECT_EQ(number("shrinks"), 0.0);
    EXPECT_EQ(number("active_size"), 2.0);
}

// The true gap comes from the caller's matrix in double, not from the
// solver's rows: an entry that rounds in single precision shows in it.
TEST(PelkomexGateway, TrueGapIsRecomputedFromTheCallersMatrix)
{
    const double a12 = 0.1 + 1e-9;  // float(a12) drops the 1e-9
    Problem p(2, {1.0, a12, a12, 1.0}, {1.0, -1.0}, {-2.0, -2.0}, {2.0, 2.0}, 0.0);
    const Outcome o = mexdouble::call(5, p.inputs());
    ASSERT_FALSE(o.raised);
    const std::vector<double> x = mexdouble::values(o.output(0));
    // Both free: the gap is the spread of the two gradients, about 1e-9.
    ASSERT_GT(x[0], -2.0);
    ASSERT_LT(x[0], 2.0);
    const double g1 = 1.0 - (x[0] + a12 * x[1]);
    const double g2 = -1.0 - (a12 * x[0] + x[1]);
    const double true_gap = std::fabs(g1 - g2);
    ASSERT_GT(true_gap, 1e-10);
    const mxArray *info = o.output(4);
    EXPECT_NEAR(mexdouble::values(mexdouble::field(info, "true_gap"))[0], true_gap, 1e-15);
    EXPECT_LT(mexdouble::values(mexdouble::field(info, "gap"))[0], true_gap / 10);
}

// ---- the bias when a side is empty, an unbounded x ---------------------------

// Every variable pinned on one side: the bias comes from the other side's
// extreme gradient alone (0 when neither side has a variable), with a
// warning; f is then A x + bias with x = 0.
TEST(PelkomexGateway, BiasFromTheOnlySideThatHasAVariable)
{
    struct Case {
        const char *name;
        std::vector<double> b, cmin, cmax;
        double bias;
    };
    const Case cases[] = {
        // All labels +1: every x at its lower bound 0; largest g = b of those.
        {"all_at_lower", {1.0, 0.5, 2.0}, {0.0, 0.0, 0.0}, {3.0, 3.0, 3.0}, 2.0},
        // All labels -1: every x at its upper bound 0; smallest g.
        {"all_at_upper", {-1.0, -0.5, -2.0}, {-3.0, -3.0, -3.0}, {0.0, 0.0, 0.0}, -2.0},
        // Boxes that admit only 0.
        {"all_fixed", {1.0, -1.0, 0.5}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Problem p(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, c.b, c.cmin, c.cmax, 0.0);
        const Outcome o = mexdouble::call(4, p.inputs());
        ASSERT_FALSE(o.raised);
        ASSERT_EQ(o.warnings.size(), 1u);
        EXPECT_EQ(o.warnings[0].first, "pelkomex:biasUndetermined");
        EXPECT_EQ(mexdouble::values(o.output(1))[0], c.bias);
        EXPECT_EQ(mexdouble::values(o.output(2)), std::vector<double>(3, c.bias));
        EXPECT_GE(mexdouble::values(o.output(3))[0], 0.0);
    }
}

// A direction without curvature along an unbounded box: x goes to infinity.
TEST(PelkomexGateway, InfiniteSolutionIsReportedAsUnbounded)
{
    const double inf = HUGE_VAL;
    Problem p(2, {0.0, 0.0, 0.0, 0.0}, {1.0, -1.0}, {-inf, -inf}, {inf, inf}, 0.0);
    const Outcome o = mexdouble::call(5, p.inputs());
    ASSERT_FALSE(o.raised);
    ASSERT_FALSE(o.warnings.empty());
    EXPECT_EQ(o.warnings.back().first, "pelkomex:unbounded");
    const std::vector<double> x = mexdouble::values(o.output(0));
    EXPECT_TRUE(std::isinf(x[0]) || std::isinf(x[1]));
    EXPECT_FALSE(mexdouble::logical_value(mexdouble::field(o.output(4), "converged")));
}

// The report's own O(n) part fails like the solver's.
TEST(PelkomexGateway, EveryAllocationFailureWithTheReportIsReleased)
{
    auto p = classifier(9, 0.0);
    const Outcome normal = mexdouble::call(5, p->inputs());
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_FALSE(normal.raised);
    for (long n = 1; n <= normal.allocations; ++n) {
        Faults f;
        f.fail_new_at = n;
        const Outcome o = mexdouble::call(5, p->inputs(), f);
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "pelkomex:outOfMemory");
        expect_clean_failure(o, arrays_before);
    }
    for (long n = normal.creates - 11; n <= normal.creates; ++n) {
        Faults f;
        f.fail_create_at = n;
        const Outcome o = mexdouble::call(5, p->inputs(), f);
        SCOPED_TRACE("report array " + std::to_string(n));
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "mexdouble:outOfMemory");
        expect_clean_failure(o, arrays_before);
    }
}


// ---- a row heap that cannot grow ------------------------------------------------

// Row entries limited to `cap` bytes in all, as under a memory cap.
struct CappedRowHeap {
    static int64_t cap, live;
    static std::map<void *, size_t> blocks;
    static void *resize(void *data, size_t bytes)
    {
        const size_t old = data != nullptr ? blocks[data] : 0;
        if (bytes > old && live + int64_t(bytes - old) > cap)
            return nullptr;
        void *fresh = pelko_default_row_realloc(data, bytes);
        if (bytes > 0 && fresh == nullptr)
            return nullptr;
        blocks.erase(data);
        if (fresh != nullptr)
            blocks[fresh] = bytes;
        live += int64_t(bytes) - int64_t(old);
        return fresh;
    }
    explicit CappedRowHeap(int64_t bytes)
    {
        cap = bytes;
        live = 0;
        blocks.clear();
        pelko_row_realloc = resize;
    }
    ~CappedRowHeap() { pelko_row_realloc = pelko_default_row_realloc; }
};
int64_t CappedRowHeap::cap = 0, CappedRowHeap::live = 0;
std::map<void *, size_t> CappedRowHeap::blocks;

// Rows that cannot grow are evicted and the solve goes on, to the same
// optimum; only when not even the rows of one step fit is the call out of
// memory, with everything released.
TEST(PelkomexGateway, RowsThatCannotGrowShrinkTheCacheInsteadOfFailing)
{
    const int n = 40;
    auto p = classifier(n, 0.0);
    const Outcome free_heap = mexdouble::call(5, p->inputs());
    ASSERT_FALSE(free_heap.raised);
    ASSERT_GT(mexdouble::values(mexdouble::field(free_heap.output(4), "cache_peak_bytes"))[0],
              4 * 4 * n);
    {
        CappedRowHeap heap(4 * 4 * n);  // four full rows
        const Outcome o = mexdouble::call(5, p->inputs());
        ASSERT_FALSE(o.raised) << o.error.message;
        EXPECT_TRUE(o.warnings.empty());
        EXPECT_GE(mexdouble::values(o.output(3))[0], 0.0);
        const std::vector<double> x = mexdouble::values(o.output(0));
        const std::vector<double> reference = mexdouble::values(free_heap.output(0));
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(x[size_t(i)], reference[size_t(i)], 1e-2);
        const double cold = mexdouble::values(mexdouble::field(free_heap.output(4), "objective"))[0];
        const double capped = mexdouble::values(mexdouble::field(o.output(4), "objective"))[0];
        EXPECT_NEAR(capped, cold, 1e-3 * std::fabs(cold));
        EXPECT_LE(mexdouble::values(mexdouble::field(o.output(4), "cache_peak_bytes"))[0],
                  4 * 4 * n);
        EXPECT_EQ(CappedRowHeap::live, 0);
    }
    CappedRowHeap none(0);
    const long arrays_before = mexdouble::live_arrays();
    const Outcome o = mexdouble::call(5, p->inputs());
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "pelkomex:outOfMemory");
    expect_clean_failure(o, arrays_before);
    EXPECT_EQ(CappedRowHeap::live, 0);
}

} // namespace
