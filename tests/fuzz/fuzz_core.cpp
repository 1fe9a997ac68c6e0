// The solver core directly: tiny row cache budgets (down to 0 bytes, so
// every step evicts), shared and negative kernel indices, the equality
// constraint on or off, arbitrary epsgr, starting points in or out of the
// box, the bulk row fill on or off, the pair or the batch method, and the
// driver's flag combinations.
// Every input must end; a moderate problem that solves must leave x in its
// box, sum(x) where it started (with the constraint) and, once finalized,
// the caller's order restored.
#include "fuzz_input.h"
#include "pelko.h"
#include "thread_pool.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t fuzz_step_limit = 2000000;


// m distinct kernel rows; index k >= 0 is row k % m, k < 0 is row ~k % m.
struct Kernel {
    int m = 1;
    std::vector<double> a;  // m by m, row-major

    int row(int k) const { return (k < 0 ? ~k : k) % m; }
    double value(int i, int j) const { return a[size_t(row(i) * m + row(j))]; }

    static double entry(int i, int j, void *closure)
    {
        return static_cast<const Kernel *>(closure)->value(i, j);
    }
    static void fill(int k, const int *kernel_index, int from, int to, float *out,
                     void *closure)
    {
        const auto *self = static_cast<const Kernel *>(closure);
        for (int q = from; q < to; ++q)
            out[q - from] = float(self->value(k, kernel_index[q]));
    }
};

void discard(bool, const char *, va_list) {}

double pick_epsgr(FuzzedDataProvider &in)
{
    static const double table[] = {1e-3, 1e-1, 1.0, 1e-6, 1e-12, 1e-300, 0.0, -1e-3};
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    if (pick < 128)
        return 1e-3;
    if (pick < 224)
        return table[pick % 8];
    return fuzz::edge_double(in);
}

int64_t pick_budget(FuzzedDataProvider &in)
{
    static const int64_t table[] = {0, 1, 4, 16, 48, 100, 400, int64_t(1) << 30};
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    return pick < 224 ? table[pick % 8] : int64_t(in.ConsumeIntegral<uint16_t>());
}

bool moderate(const double *v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(v[i]) <= 1e6))
            return false;
    return true;
}

void check_solution(const PELKO &s, const std::vector<double> &start, bool finalized)
{
    double sum = 0.0, start_sum = 0.0, size = 0.0;
    for (int p = 0; p < s.n; ++p) {
        const double slack = 1e-9 * (1.0 + std::fabs(s.cmin[p]) + std::fabs(s.cmax[p]));
        if (!(s.x[p] >= s.cmin[p] - slack && s.x[p] <= s.cmax[p] + slack))
            std::abort();
        if (finalized && s.orig_index[p] != p)
            std::abort();
        sum += s.x[p];
        size += std::fabs(s.x[p]);
    }
    for (double e : start)
        start_sum += e;
    if (s.sum_constraint && !(std::fabs(sum - start_sum) <= 1e-6 * (1.0 + size)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    pelko_print = discard;
    const int n = in.ConsumeIntegralInRange<int>(0, 12);
    Kernel k;
    k.m = in.ConsumeIntegralInRange<int>(1, n > 0 ? n : 1);
    const bool tame = in.ConsumeBool();
    const bool symmetric = in.ConsumeIntegral<uint8_t>() < 224;
    k.a.assign(size_t(k.m * k.m), 0.0);
    for (int i = 0; i < k.m; ++i)
        for (int j = 0; j < k.m; ++j)
            k.a[size_t(i * k.m + j)] = symmetric && j < i ? k.a[size_t(j * k.m + i)]
                                       : tame ? fuzz::moderate_double(in)
                                              : fuzz::edge_double(in);
    if (tame)  // diagonal dominance: positive definite
        for (int i = 0; i < k.m; ++i)
            k.a[size_t(i * k.m + i)] = std::fabs(k.a[size_t(i * k.m + i)]) + 8.0 * k.m;

    PELKO s(n);
    s.kernel_fn = Kernel::entry;
    s.kernel_closure = &k;
    if (in.ConsumeBool())
        s.row_fill = Kernel::fill;
    s.sum_constraint = in.ConsumeBool();
    s.verbosity = in.ConsumeIntegralInRange<int>(0, 3);
    s.epsgr = pick_epsgr(in);
    s.maxcachesize = pick_budget(in);
    // A box of 1e308 with a direction of no curvature gains at every step
    // for longer than any fuzz run: a step limit past the no-progress
    // guard's first checkpoint keeps each input short.
    s.max_iterations = fuzz_step_limit;
    std::vector<double> start{std::vector<double>(size_t(n))};
    for (int i = 0; i < n; ++i) {
        s.kernel_index[i] = in.ConsumeIntegralInRange<int>(-k.m, k.m - 1);
        s.b[i] = tame ? fuzz::moderate_double(in) : fuzz::edge_double(in);
        const double lo = tame ? -std::fabs(fuzz::moderate_double(in)) : fuzz::edge_double(in);
        const double hi = tame ? std::fabs(fuzz::moderate_double(in)) : fuzz::edge_double(in);
        s.cmin[i] = lo;
        s.cmax[i] = hi;
        // A start inside the box where the box allows one, else anywhere.
        const double t = in.ConsumeIntegralInRange<int>(0, 4) / 4.0;
        s.x[i] = in.ConsumeIntegral<uint8_t>() < 16 ? fuzz::edge_double(in)
                 : (lo <= hi && std::isfinite(lo) && std::isfinite(hi))
                     ? lo + t * (hi - lo) : 0.0;
        start[size_t(i)] = s.x[i];
    }

    // The same solve again on a pool, every sweep split (short solves only).
    PELKO twin(n);
    twin.kernel_fn = s.kernel_fn;
    twin.kernel_closure = s.kernel_closure;
    twin.row_fill = s.row_fill;
    twin.sum_constraint = s.sum_constraint;
    twin.verbosity = 0;
    twin.epsgr = s.epsgr;
    twin.maxcachesize = s.maxcachesize;
    twin.max_iterations = s.max_iterations;
    for (int i = 0; i < n; ++i) {
        twin.kernel_index[i] = s.kernel_index[i];
        twin.b[i] = s.b[i];
        twin.cmin[i] = s.cmin[i];
        twin.cmax[i] = s.cmax[i];
        twin.x[i] = s.x[i];
    }

    // The front end's call, or a solve kept open and finished in steps.
    const int plan = in.ConsumeIntegralInRange<int>(0, 3);
    // The batch method on sets of two to five.
    if (in.ConsumeBool()) {
        s.method = twin.method = PELKO::Method::batch;
        s.batch_size = twin.batch_size = in.ConsumeIntegralInRange<int>(2, 5);
    }
    int result;
    bool finalized = true;
    if (plan == 0) {
        result = s.run(true, true);
    } else if (plan == 1) {
        result = s.run(true, false);
        if (result >= 0)
            result = s.run(false, false);
        if (result >= 0)
            s.run(false, true);
    } else if (plan == 2) {
        result = s.run(false, false);  // no cache yet
        finalized = false;
    } else {
        result = s.run(false, true);  // only finalizes
    }

    const bool sound = tame && s.epsgr >= 1e-9 && moderate(s.b, n) && moderate(s.cmin, n) &&
                       moderate(s.cmax, n) && moderate(s.x, n);
    if (result >= 0 && sound && plan != 3)
        check_solution(s, start, finalized);

    if (plan == 0 && result >= 0 && result < 2000) {
        static ThreadPool pool(3);
        twin.pool = &pool;
        twin.min_part = 1;
        if (twin.run(true, true) != result ||
            std::memcmp(twin.x, s.x, size_t(n) * sizeof(double)) != 0)
            std::abort();
    }
    return 0;
}
