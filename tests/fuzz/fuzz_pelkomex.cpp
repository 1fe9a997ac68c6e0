// pelkomex on small arbitrary problems (n <= 12): NaN and infinite entries,
// bounds that exclude zero, indefinite and non-symmetric matrices, odd
// verbosities, and now and then an input of the wrong kind or count. Every
// input must return or raise an error; a moderate problem that solves must
// return x inside its box with sum(x) held at 0.
#include "fuzz_input.h"
#include "mex_double.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

double entry(FuzzedDataProvider &in, bool moderate)
{
    return moderate ? fuzz::moderate_double(in) : fuzz::edge_double(in);
}

// A Gram matrix of short random vectors: symmetric positive semidefinite.
std::vector<double> gram_matrix(FuzzedDataProvider &in, int n)
{
    const int rank = in.ConsumeIntegralInRange<int>(1, 4);
    std::vector<double> v(size_t(n * rank));
    for (double &e : v)
        e = fuzz::moderate_double(in);
    std::vector<double> A(size_t(n * n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int r = 0; r < rank; ++r)
                A[size_t(i + j * n)] += v[size_t(i * rank + r)] * v[size_t(j * rank + r)];
    return A;
}

std::vector<double> kernel_matrix(FuzzedDataProvider &in, int n, bool moderate)
{
    const int shape = in.ConsumeIntegralInRange<int>(0, 3);
    if (shape == 0)
        return gram_matrix(in, n);
    std::vector<double> A(size_t(n * n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            A[size_t(i + j * n)] = (shape != 3 && i > j) ? A[size_t(j + i * n)]
                                                         : entry(in, moderate);
    return A;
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
    case 2: return mexdouble::sparse_of_class(mxDOUBLE_CLASS, false, mwSize(n), mwSize(n));
    case 3: return mexdouble::full_nd({mwSize(n), mwSize(n), 2}, {});
    case 4: return mexdouble::full(mwSize(n > 0 ? n - 1 : 0), 1, {});
    default: return mexdouble::full(2, 3, {});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int n = in.ConsumeIntegralInRange<int>(0, 12);
    const int nlhs = in.ConsumeIntegralInRange<int>(0, 5);
    const bool moderate = in.ConsumeBool();
    const std::vector<double> A = kernel_matrix(in, n, moderate);
    const size_t count = size_t(n);
    std::vector<double> b(count), cmin(count), cmax(count);
    for (int i = 0; i < n; ++i) {
        b[size_t(i)] = entry(in, moderate);
        // Mostly bounds that admit 0; the edge table supplies the others.
        const bool free_bounds = in.ConsumeIntegral<uint8_t>() < 64;
        cmin[size_t(i)] = free_bounds ? fuzz::edge_double(in) : -std::fabs(entry(in, moderate));
        cmax[size_t(i)] = free_bounds ? fuzz::edge_double(in) : std::fabs(entry(in, moderate));
    }
    const double verbosity = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 3)
                                              : fuzz::edge_double(in);

    std::vector<mxArray *> arrays = {
        mexdouble::full(mwSize(n), mwSize(n), A), mexdouble::column(b),
        mexdouble::column(cmin), mexdouble::column(cmax), mexdouble::scalar(verbosity)};
    const bool replaced = in.ConsumeIntegral<uint8_t>() < 16;
    if (replaced) {
        const size_t slot = in.ConsumeIntegralInRange<size_t>(0, 4);
        mexdouble::destroy(arrays[slot]);
        arrays[slot] = wrong_kind(in, n);
    }
    size_t nrhs = arrays.size();
    if (in.ConsumeIntegral<uint8_t>() < 8)
        nrhs = in.ConsumeIntegralInRange<size_t>(0, 5);

    const mexdouble::Outcome o = mexdouble::call(
        nlhs, std::vector<const mxArray *>(arrays.begin(), arrays.begin() + long(nrhs)));
    if (!o.raised && !replaced && nlhs >= 4 && mexdouble::values(o.output(3))[0] >= 0 &&
        all_moderate(A) && all_moderate(b) && all_moderate(cmin) &&
        all_moderate(cmax))
        check_solution(mexdouble::values(o.output(0)), cmin, cmax);
    for (mxArray *a : arrays)
        mexdouble::destroy(a);
    return 0;
}
