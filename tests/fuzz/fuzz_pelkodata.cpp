// pelkodata on small arbitrary problems (up to 12 points of up to 4
// features): sparse and full data with NaN, infinities and malformed
// compressed-column storage, any kernel code and parameters (polynomial
// kernels that are not convex, huge Gaussian widths), bounds that exclude
// zero, odd verbosities, an options struct with an index that may repeat,
// miss or overrun the columns, and now and then an input of the wrong kind
// or count. Every input must return or raise an error; a moderate problem
// that solves must return x inside its box with sum(x) held at 0.
#include "fuzz_input.h"
#include "mex_double.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double entry(FuzzedDataProvider &in, bool moderate)
{
    return moderate ? fuzz::moderate_double(in) : fuzz::edge_double(in);
}

// Column-major d by n values, about half of them zero.
std::vector<double> data_values(FuzzedDataProvider &in, int d, int n, bool moderate)
{
    std::vector<double> v(size_t(d * n), 0.0);
    for (double &e : v)
        if (in.ConsumeBool())
            e = entry(in, moderate);
    return v;
}

// Compressed-column storage from the fuzz bytes as it comes: starts and
// rows that may decrease, repeat or overrun.
mxArray *raw_sparse(FuzzedDataProvider &in, int d, int n)
{
    std::vector<mwIndex> jc(size_t(n) + 1), ir(size_t(in.ConsumeIntegralInRange<int>(0, 8)));
    for (mwIndex &e : jc)
        e = in.ConsumeIntegralInRange<mwIndex>(0, 9);
    for (mwIndex &e : ir)
        e = in.ConsumeIntegralInRange<mwIndex>(0, mwIndex(d) + 1);
    std::vector<double> pr(ir.size());
    for (double &e : pr)
        e = fuzz::edge_double(in);
    return mexdouble::sparse(mwSize(d), mwSize(n), jc, ir, pr);
}

mxArray *data_matrix(FuzzedDataProvider &in, int d, int n, bool moderate)
{
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return raw_sparse(in, d, n);
    case 1: case 2: case 3:
        return mexdouble::sparse_from_dense(mwSize(d), mwSize(n),
                                            data_values(in, d, n, moderate));
    default: return mexdouble::full(mwSize(d), mwSize(n), data_values(in, d, n, moderate));
    }
}

// Mostly valid column numbers, sometimes 0, one past the end, fractions,
// NaN and the like.
std::vector<double> index_values(FuzzedDataProvider &in, int n)
{
    std::vector<double> index(size_t(in.ConsumeIntegralInRange<int>(0, 16)));
    for (double &e : index)
        e = in.ConsumeIntegral<uint8_t>() < 240 ? double(in.ConsumeIntegralInRange<int>(1, n > 0 ? n : 1))
                                                : fuzz::edge_double(in);
    return index;
}

// An index (now and then misnamed or of the wrong class), the points in
// rows now and then, a cache budget
// down to none, a thread count, and a step limit: kernel values too large
// for single-precision rows to resolve epsgr make solves that cycle until
// the no-progress guard, a million steps, minutes under the sanitizers
// (the shared options are fuzz_pelkomex's to explore).
mxArray *options_struct(FuzzedDataProvider &in, int n, std::vector<double> &index)
{
    index = index_values(in, n);
    const std::string name = in.ConsumeIntegral<uint8_t>() < 8 ? "indices" : "index";
    mxArray *value = in.ConsumeIntegral<uint8_t>() < 8 ? mexdouble::of_class(mxINT32_CLASS, 1, 2)
                                                       : mexdouble::full(1, index.size(), index);
    const double cache_mb = in.ConsumeBool() ? 0.0 : in.ConsumeIntegralInRange<int>(0, 64) / 1024.0;
    std::vector<std::pair<std::string, mxArray *>> fields = {
        {name, value},
        {"cache_size", mexdouble::scalar(cache_mb)},
        {"threads", mexdouble::scalar(in.ConsumeIntegralInRange<int>(1, 3))},
        {"max_iterations", mexdouble::scalar(in.ConsumeIntegralInRange<int>(1, 20000))}};
    // Now and then the rows of X as the points: d of them, of n features,
    // which the column numbers above often exceed.
    if (in.ConsumeIntegral<uint8_t>() < 64)
        fields.emplace_back("points_in_rows", mexdouble::logical_scalar(true));
    return mexdouble::structure(fields);
}

// Finite also in the solver's single-precision rows.
bool all_moderate(const std::vector<double> &v)
{
    for (double e : v)
        if (!(std::fabs(e) <= 1e6))
            return false;
    return true;
}

// x in [cmin, cmax] and sum(x) = 0 up to rounding of the steps.
void check_solution(const std::vector<double> &x, const std::vector<double> &cmin,
                    const std::vector<double> &cmax)
{
    double sum = 0.0, size = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double slack = 1e-9 * (1.0 + std::fabs(cmin[i]) + std::fabs(cmax[i]));
        if (!(x[i] >= cmin[i] - slack && x[i] <= cmax[i] + slack))
            std::abort();
        sum += x[i];
        size += std::fabs(x[i]);
    }
    if (!(std::fabs(sum) <= 1e-6 * (1.0 + size)))
        std::abort();
}

mxArray *wrong_kind(FuzzedDataProvider &in, int n)
{
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return mexdouble::of_class(mxSINGLE_CLASS, mwSize(n), 1);
    case 1: return mexdouble::complex_full(mwSize(n), 1, {}, {});
    case 2: return mexdouble::sparse_of_class(mxDOUBLE_CLASS, false, mwSize(n), 1);
    case 3: return mexdouble::full_nd({mwSize(n), mwSize(n), 2}, {});
    case 4: return mexdouble::full(mwSize(n > 0 ? n - 1 : 0), 1, {});
    default: return mexdouble::full(2, 3, {});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int d = in.ConsumeIntegralInRange<int>(0, 4);
    const int n = in.ConsumeIntegralInRange<int>(0, 12);
    const int nlhs = in.ConsumeIntegralInRange<int>(0, 5);
    const bool moderate = in.ConsumeBool();
    mxArray *X = data_matrix(in, d, n, moderate);
    // Without options (no step limit) only Gaussian kernels of moderate
    // width, whose values lie in [0, 1].
    const bool with_options = in.ConsumeIntegral<uint8_t>() >= 32;
    double code = 2.0;
    std::vector<double> p = {0.5};
    if (with_options) {
        code = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 2) : fuzz::edge_double(in);
        p.resize(size_t(in.ConsumeIntegralInRange<int>(0, 3)));
        for (double &e : p)
            e = entry(in, moderate);
    }
    std::vector<double> index;
    mxArray *options = with_options ? options_struct(in, n, index) : nullptr;
    const size_t variables = with_options && !index.empty() ? index.size() : size_t(n);
    std::vector<double> b(variables), cmin(variables), cmax(variables);
    for (size_t i = 0; i < variables; ++i) {
        b[i] = entry(in, moderate);
        // Mostly bounds that admit 0; the edge table supplies the others.
        const bool free_bounds = in.ConsumeIntegral<uint8_t>() < 64;
        cmin[i] = free_bounds ? fuzz::edge_double(in) : -std::fabs(entry(in, moderate));
        cmax[i] = free_bounds ? fuzz::edge_double(in) : std::fabs(entry(in, moderate));
    }
    const double verbosity = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 3)
                                              : fuzz::edge_double(in);

    std::vector<mxArray *> arrays = {
        X, mexdouble::scalar(code), mexdouble::column(p), mexdouble::column(b),
        mexdouble::column(cmin), mexdouble::column(cmax), mexdouble::scalar(verbosity)};
    if (options != nullptr)
        arrays.push_back(options);
    const bool replaced = in.ConsumeIntegral<uint8_t>() < 16;
    if (replaced) {
        const size_t slot = in.ConsumeIntegralInRange<size_t>(0, arrays.size() - 1);
        mexdouble::destroy(arrays[slot]);
        arrays[slot] = wrong_kind(in, n);
    }
    size_t nrhs = arrays.size();
    if (in.ConsumeIntegral<uint8_t>() < 8)
        nrhs = in.ConsumeIntegralInRange<size_t>(0, arrays.size());

    // A box of 1e308 along a direction of no curvature (repeated points)
    // makes a solve that gains at every step for longer than any fuzz run,
    // with or without options: Ctrl-C after about three seconds of polls
    // ends it the way a user would.
    mexdouble::Faults faults;
    faults.interrupt_eval_at = 30;
    const mexdouble::Outcome o = mexdouble::call(
        nlhs, std::vector<const mxArray *>(arrays.begin(), arrays.begin() + long(nrhs)), faults);
    if (o.interrupted) {
        for (mxArray *a : arrays)
            mexdouble::destroy(a);
        return 0;
    }
    if (!o.raised && !replaced && nlhs >= 4 && mexdouble::values(o.output(3))[0] >= 0 &&
        moderate && all_moderate(p) && all_moderate(b) && all_moderate(cmin) &&
        all_moderate(cmax) && std::trunc(code) != 1.0)
        check_solution(mexdouble::values(o.output(0)), cmin, cmax);
    for (mxArray *a : arrays)
        mexdouble::destroy(a);
    return 0;
}
