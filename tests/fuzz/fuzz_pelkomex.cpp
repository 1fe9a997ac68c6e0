// pelkomex on small arbitrary problems (n <= 12): NaN and infinite entries,
// bounds that exclude zero, indefinite and non-symmetric matrices, odd
// verbosities, an options struct of good and bad fields, and now and then
// an input of the wrong kind or count. Every input must return or raise an
// error; a moderate problem that solves must return x inside its box with
// sum(x) held at its start, and a report that agrees with the status.
#include "fuzz_input.h"
#include "mex_double.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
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

// x in [cmin, cmax] and, with the sum constraint, sum(x) = sum(x0) up to
// rounding of the steps.
void check_solution(const std::vector<double> &x, const std::vector<double> &cmin,
                    const std::vector<double> &cmax, bool sum_held, double start_sum)
{
    double sum = 0.0, size = std::fabs(start_sum);
    for (size_t i = 0; i < x.size(); ++i) {
        const double slack = 1e-9 * (1.0 + std::fabs(cmin[i]) + std::fabs(cmax[i]));
        if (!(x[i] >= cmin[i] - slack && x[i] <= cmax[i] + slack))
            std::abort();
        sum += x[i];
        size += std::fabs(x[i]);
    }
    if (sum_held && !(std::fabs(sum - start_sum) <= 1e-6 * (1.0 + size)))
        std::abort();
}

// The report of a call that returned: its fields, status as output 4.
void check_info(const mxArray *info, double status)
{
    const mxArray *s = mexdouble::field(info, "status");
    const mxArray *converged = mexdouble::field(info, "converged");
    const mxArray *gap = mexdouble::field(info, "true_gap");
    if (s == nullptr || converged == nullptr || gap == nullptr ||
        mexdouble::values(s)[0] != status)
        std::abort();
    if (mexdouble::logical_value(converged) && status < 0)
        std::abort();
    const double g = mexdouble::values(gap)[0];
    if (g < 0.0)
        std::abort();
}

// What an options struct asked for, as far as the checks need it.
struct Asked {
    bool sum_held = true;
    double start_sum = 0.0;
};

// A field value: mostly of the right kind, now and then not.
mxArray *option_value(FuzzedDataProvider &in, const char *field, int n,
                      const std::vector<double> &cmin, const std::vector<double> &cmax,
                      Asked &asked)
{
    const std::string name = field;
    if (in.ConsumeIntegral<uint8_t>() < 24) {  // any kind at all
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return mexdouble::text("1");
        case 1: return mexdouble::column({1.0, 2.0});
        case 2: return mexdouble::full(0, 0, {});
        default: return mexdouble::scalar(fuzz::edge_double(in));
        }
    }
    if (name == "use_b0") {
        const bool held = in.ConsumeBool();
        asked.sum_held = held;
        return mexdouble::logical_scalar(held);
    }
    if (name == "x0") {
        // Inside the box where it is finite, or whatever the table gives.
        std::vector<double> x0(static_cast<size_t>(n));
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double t = in.ConsumeIntegralInRange<int>(0, 4) / 4.0;
            const double lo = std::isfinite(cmin[size_t(i)]) ? cmin[size_t(i)] : -1.0;
            const double hi = std::isfinite(cmax[size_t(i)]) ? cmax[size_t(i)] : 1.0;
            x0[size_t(i)] = in.ConsumeIntegral<uint8_t>() < 16 ? fuzz::edge_double(in)
                                                                 : lo + t * (hi - lo);
            sum += x0[size_t(i)];
        }
        asked.start_sum = sum;
        return mexdouble::column(x0);
    }
    if (name == "max_iterations")
        return mexdouble::scalar(in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 40)
                                                  : fuzz::edge_double(in));
    if (name == "threads")
        return mexdouble::scalar(in.ConsumeIntegralInRange<int>(0, 5));
    if (name == "max_seconds")
        return mexdouble::scalar(in.ConsumeBool() ? 10.0 : fuzz::edge_double(in));
    return mexdouble::scalar(fuzz::edge_double(in));
}

mxArray *options_struct(FuzzedDataProvider &in, int n, const std::vector<double> &cmin,
                        const std::vector<double> &cmax, Asked &asked)
{
    static const char *const fields[] = {"epsgr",       "cache_size", "use_b0",
                                         "x0",          "max_iterations",
                                         "max_seconds", "threads",    "index"};
    std::vector<std::pair<std::string, mxArray *>> chosen;
    const int count = in.ConsumeIntegralInRange<int>(0, 4);
    for (int k = 0; k < count; ++k) {
        const char *field = fields[in.ConsumeIntegralInRange<int>(0, 7)];
        bool repeated = false;
        for (const auto &c : chosen)
            repeated = repeated || c.first == field;
        if (repeated)
            continue;
        mxArray *value = option_value(in, field, n, cmin, cmax, asked);
        // A value of any kind may still be a start the module takes (two
        // elements for two variables): the sum it holds is then its own.
        if (std::string(field) == "x0" && mxIsDouble(value) && !mxIsSparse(value) &&
            !mxIsComplex(value) && mxGetNumberOfElements(value) == size_t(n)) {
            asked.start_sum = 0.0;
            for (const double v : mexdouble::values(value))
                asked.start_sum += v;
        }
        chosen.emplace_back(field, value);
    }
    return mexdouble::structure(chosen);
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
    const int nlhs = in.ConsumeIntegralInRange<int>(0, 6);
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
    Asked asked;
    if (nrhs == arrays.size() && in.ConsumeBool()) {
        arrays.push_back(in.ConsumeIntegral<uint8_t>() < 16
                             ? wrong_kind(in, n)
                             : options_struct(in, n, cmin, cmax, asked));
        nrhs = arrays.size();
    }

    // A box of 1e308 along a direction of no curvature makes a solve that
    // gains at every step for longer than any fuzz run: Ctrl-C after about
    // three seconds of polls ends it the way a user would.
    mexdouble::Faults faults;
    faults.interrupt_eval_at = 30;
    const mexdouble::Outcome o = mexdouble::call(
        nlhs, std::vector<const mxArray *>(arrays.begin(), arrays.begin() + long(nrhs)), faults);
    if (o.interrupted) {
        for (mxArray *a : arrays)
            mexdouble::destroy(a);
        return 0;
    }
    if (!o.raised && nlhs == 5)
        check_info(o.output(4), mexdouble::values(o.output(3))[0]);
    if (!o.raised && !replaced && nlhs >= 4 && mexdouble::values(o.output(3))[0] >= 0 &&
        all_moderate(A) && all_moderate(b) && all_moderate(cmin) &&
        all_moderate(cmax))
        check_solution(mexdouble::values(o.output(0)), cmin, cmax, asked.sum_held,
                       asked.start_sum);
    for (mxArray *a : arrays)
        mexdouble::destroy(a);
    return 0;
}
