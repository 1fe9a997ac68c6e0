// What a caller controls in a run and what it learns from one: the step and
// time limits, the host's poll and exceptions out of the callbacks, the run
// report, the no-progress guard (a long convex solve is not stopped and
// follows exactly the steps of a run without the guard), a row cache that
// evicts when memory runs out, and memory handed back after a solve.
#include "reference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- helpers ------------------------------------------------------------------

struct Outcome {
    int result;
    int iterations;
    std::vector<double> x;
    std::string error;
    bool limit_reached;
};

Outcome run_silently(PELKO &s)
{
    ref::CapturedOutput quiet;
    const int r = s.run(true, true);
    return {r, s.iterations, ref::x_by_caller(s), s.last_error ? s.last_error : "",
            s.limit_reached};
}

void expect_same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0) << i << ": " << a[i] << " " << b[i];
}

void expect_feasible(const ref::Problem &p, const std::vector<double> &x)
{
    double sum = 0.0, start = 0.0;
    for (int i = 0; i < p.n(); ++i) {
        EXPECT_GE(x[size_t(i)], p.cmin[size_t(i)]) << i;
        EXPECT_LE(x[size_t(i)], p.cmax[size_t(i)]) << i;
        sum += x[size_t(i)];
        start += p.x0[size_t(i)];
    }
    EXPECT_NEAR(sum, start, 1e-9 * (1.0 + p.n()));
}

// A solve of a few thousand steps that shrinks and rebuilds gradients.
ref::Problem svm()
{
    return ref::svm_problem(300, 10.0, 2.0, 5);
}

// ---- the caller's limits ----------------------------------------------------------

struct LimitCase {
    const char *name;
    int64_t max_iterations;  // -1: the steps the solve needs
    double max_seconds;
    bool stops;  // at max_iterations; else the run is the unlimited one
};

class Limits : public testing::TestWithParam<LimitCase> {};

TEST_P(Limits, StopAtTheStepLimitOrChangeNothing)
{
    const LimitCase &c = GetParam();
    ref::Problem p = svm();
    PELKO free_run(p.n());
    p.load(free_run);
    const Outcome unlimited = run_silently(free_run);
    ASSERT_GT(unlimited.result, 1000);

    PELKO s(p.n());
    p.load(s);
    s.max_iterations = c.max_iterations < 0 ? unlimited.result : c.max_iterations;
    s.max_seconds = c.max_seconds;
    const Outcome got = run_silently(s);
    if (c.stops) {
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.error, "Iteration limit reached");
        EXPECT_TRUE(got.limit_reached);
        EXPECT_EQ(got.iterations, c.max_iterations);
        expect_feasible(p, got.x);
        EXPECT_LT(ref::objective(p, got.x), ref::objective(p, unlimited.x));
    } else {
        EXPECT_EQ(got.result, unlimited.result);
        EXPECT_FALSE(got.limit_reached);
        expect_same_bits(got.x, unlimited.x);
    }
}

const LimitCase limit_cases[] = {
    {"one_step", 1, 0.0, true},
    {"hundred_steps", 100, 0.0, true},
    {"steps_and_a_distant_time_limit", 1000, 3600.0, true},
    {"no_step_limit_infinite_time", 0, std::numeric_limits<double>::infinity(), false},
    {"limits_far_beyond_the_solve", int64_t(1) << 40, 3600.0, false},
    {"exactly_the_steps_the_solve_needs", -1, 0.0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Limits, testing::ValuesIn(limit_cases),
                         [](const testing::TestParamInfo<LimitCase> &i) { return i.param.name; });

TEST(Limits, TimeLimitEndsASolveThatWouldNeverEnd)
{
    // Far below what single-precision rows resolve, and nothing else to stop it.
    ref::Problem p = ref::svm_problem(60, 10.0, 2.0, 3);
    PELKO s(p.n());
    p.load(s);
    s.epsgr = 1e-300;
    s.progress_check = false;
    s.max_seconds = 0.05;
    const Outcome got = run_silently(s);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.error, "Time limit reached");
    EXPECT_TRUE(got.limit_reached);
    expect_feasible(p, got.x);
    for (int q = 0; q < s.n; ++q)
        EXPECT_EQ(s.orig_index[q], q);

    // The next run starts with the flag down.
    s.epsgr = 0.001;
    s.max_seconds = 0.0;
    const Outcome again = run_silently(s);
    EXPECT_GE(again.result, 0);
    EXPECT_FALSE(again.limit_reached);
}

// A limit ends the solve as the caller asked: the console says so as a
// report line, on a line of its own after any marks, and never as an
// error; the result and last_error still say the solve did not converge.
struct LimitLineCase {
    const char *name;
    int verbosity;
    int64_t max_iterations;
    double max_seconds;
    const char *line;  // the console's last line; null: nothing printed
    const char *error;
};

class LimitLine : public testing::TestWithParam<LimitLineCase> {};

TEST_P(LimitLine, ReportedAsAnOrdinaryLine)
{
    const LimitLineCase &c = GetParam();
    ref::Problem p = ref::svm_problem(60, 10.0, 2.0, 3);
    PELKO s(p.n());
    p.load(s);
    s.verbosity = c.verbosity;
    s.max_iterations = c.max_iterations;
    s.max_seconds = c.max_seconds;
    if (c.max_seconds > 0.0) {
        s.epsgr = 1e-300;  // nothing but the clock ends it
        s.progress_check = false;
    }
    ref::CapturedOutput out;
    EXPECT_EQ(s.run(true, true), -1);
    EXPECT_STREQ(s.last_error, c.error);
    EXPECT_TRUE(s.limit_reached);
    EXPECT_EQ(out.text.find("error"), std::string::npos) << out.text;
    if (c.line == nullptr) {
        EXPECT_EQ(out.text, "");
        return;
    }
    const std::string line = c.line;
    ASSERT_GE(out.text.size(), line.size()) << out.text;
    EXPECT_EQ(out.text.substr(out.text.size() - line.size()), line) << out.text;
    const size_t at = out.text.size() - line.size();
    EXPECT_TRUE(at == 0 || out.text[at - 1] == '\n') << out.text;
}

const LimitLineCase limit_line_cases[] = {
    {"steps_marks", 1, 5, 0.0, "PELKO: iteration limit reached\n", "Iteration limit reached"},
    {"steps_lines", 2, 5, 0.0, "PELKO: iteration limit reached\n", "Iteration limit reached"},
    {"time_marks", 1, 0, 0.05, "PELKO: time limit reached\n", "Time limit reached"},
    {"time_silent", 0, 0, 0.05, nullptr, "Time limit reached"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LimitLine, testing::ValuesIn(limit_line_cases),
                         [](const testing::TestParamInfo<LimitLineCase> &i) {
                             return i.param.name;
                         });

// ---- the poll and exceptions out of callbacks --------------------------------------

struct Poll {
    long calls = 0;
    long throw_at = 0;  // 0: never
    static void call(void *closure)
    {
        auto *self = static_cast<Poll *>(closure);
        if (++self->calls == self->throw_at)
            throw std::runtime_error("interrupted");
    }
};

TEST(Poll, CalledAtVerbosityZeroAndMayThrowAtAnyCall)
{
    ref::Problem p = svm();
    Poll count;
    {
        PELKO s(p.n());
        p.load(s);
        s.verbosity = 0;
        s.poll_fn = Poll::call;
        s.poll_closure = &count;
        s.poll_interval = 0.0;  // at every clock read
        EXPECT_GE(run_silently(s).result, 0);
    }
    ASSERT_GT(count.calls, 10);
    // Leaving at each poll leaks nothing (the sanitizer build checks) and
    // leaves the object destructible.
    for (long at = 1; at <= count.calls; at += 1 + count.calls / 40) {
        SCOPED_TRACE("throw at poll " + std::to_string(at));
        Poll poll;
        poll.throw_at = at;
        PELKO s(p.n());
        p.load(s);
        s.poll_fn = Poll::call;
        s.poll_closure = &poll;
        s.poll_interval = 0.0;
        ref::CapturedOutput quiet;
        EXPECT_THROW(s.run(true, true), std::runtime_error);
    }
}

struct ThrowingKernel {
    ref::DenseKernel *kernel;
    long calls = 0;
    long throw_at = 0;
    static double entry(int i, int j, void *closure)
    {
        auto *self = static_cast<ThrowingKernel *>(closure);
        if (++self->calls == self->throw_at)
            throw std::runtime_error("bad entry");
        return self->kernel->value(i, j);
    }
    static void fill(int k, const int *kernel_index, int from, int to, float *out, void *closure)
    {
        auto *self = static_cast<ThrowingKernel *>(closure);
        if (++self->calls == self->throw_at)
            throw std::runtime_error("bad row");
        for (int q = from; q < to; ++q)
            out[q - from] = float(self->kernel->value(k, kernel_index[q]));
    }
};

class CallbackThrows : public testing::TestWithParam<bool> {};

TEST_P(CallbackThrows, ExceptionLeavesRunAndTheObjectIsDestructible)
{
    const bool bulk = GetParam();
    ref::Problem p = svm();
    long total = 0;
    for (long at = 0;; at = at == 0 ? 1 : at * 3) {
        ThrowingKernel k{&p.kernel, 0, at};
        PELKO s(p.n());
        p.load(s);
        s.kernel_fn = ThrowingKernel::entry;
        s.kernel_closure = &k;
        if (bulk)
            s.row_fill = ThrowingKernel::fill;
        s.maxcachesize = 8 * 300 * 4;  // rows are refetched, so fills come all along
        ref::CapturedOutput quiet;
        if (at == 0) {
            EXPECT_GE(s.run(true, true), 0);
            total = k.calls;
            continue;
        }
        if (at > total)
            break;
        SCOPED_TRACE("throw at call " + std::to_string(at));
        EXPECT_THROW(s.run(true, true), std::runtime_error);
    }
    EXPECT_GT(total, 100);
}

INSTANTIATE_TEST_SUITE_P(Fills, CallbackThrows, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? "row_fill" : "kernel_fn";
                         });

// ---- the run report ----------------------------------------------------------------

// Bytes of row entries alive, as the allocation seam sees them.
struct RowHeap {
    static int64_t live, peak, cap;  // cap < 0: none
    static std::vector<std::pair<void *, size_t>> blocks;
    static size_t size_of(void *data)
    {
        for (auto &b : blocks)
            if (b.first == data)
                return b.second;
        return 0;
    }
    static void *realloc_capped(void *data, size_t bytes)
    {
        const size_t old = data != nullptr ? size_of(data) : 0;
        if (bytes > old && cap >= 0 && live + int64_t(bytes - old) > cap)
            return nullptr;
        void *fresh = pelko_default_row_realloc(data, bytes);
        if (bytes > 0 && fresh == nullptr)
            return nullptr;
        for (size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i].first == data && data != nullptr) {
                blocks.erase(blocks.begin() + long(i));
                break;
            }
        if (fresh != nullptr)
            blocks.emplace_back(fresh, bytes);
        live += int64_t(bytes) - int64_t(old);
        peak = std::max(peak, live);
        return fresh;
    }
};
int64_t RowHeap::live = 0, RowHeap::peak = 0, RowHeap::cap = -1;
std::vector<std::pair<void *, size_t>> RowHeap::blocks;

class RowHeapScope {
public:
    explicit RowHeapScope(int64_t cap)
    {
        RowHeap::live = RowHeap::peak = 0;
        RowHeap::cap = cap;
        RowHeap::blocks.clear();
        pelko_row_realloc = RowHeap::realloc_capped;
    }
    ~RowHeapScope() { pelko_row_realloc = pelko_default_row_realloc; }
};

int count_lines_starting(const std::string &text, const std::string &start)
{
    int count = 0;
    size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, start.size(), start) == 0)
            ++count;
        const size_t next = text.find('\n', at);
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return count;
}

struct ReportCase {
    const char *name;
    bool sum_constraint;
    int64_t maxcachesize;
};

class Report : public testing::TestWithParam<ReportCase> {};

TEST_P(Report, ShrinksAsPrintedAndThePeakOfTheRowHeap)
{
    const ReportCase &c = GetParam();
    ref::Problem p = svm();
    p.sum_constraint = c.sum_constraint;
    RowHeapScope heap(-1);
    PELKO s(p.n());
    p.load(s);
    s.verbosity = 2;
    s.maxcachesize = c.maxcachesize;
    ref::CapturedOutput text;
    ASSERT_GE(s.run(true, true), 0);
    EXPECT_EQ(s.shrinks, count_lines_starting(text.text, ". it:"));
    EXPECT_GT(s.shrinks, 0);
    EXPECT_EQ(s.cache_peak_bytes, RowHeap::peak);
    EXPECT_EQ(RowHeap::live, 0);
}

const ReportCase report_cases[] = {
    {"pairs_large_cache", true, int64_t(1) << 30},
    {"pairs_ten_rows", true, 10 * 300 * 4},
    {"pairs_no_cache", true, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Report, testing::ValuesIn(report_cases),
                         [](const testing::TestParamInfo<ReportCase> &i) { return i.param.name; });

// ---- a cache that cannot grow -------------------------------------------------------

struct CapCase {
    const char *name;
    int64_t cap_rows;  // in full rows of the problem
};

class MemoryCap : public testing::TestWithParam<CapCase> {};

TEST_P(MemoryCap, EvictsAndStillSolves)
{
    ref::Problem p = svm();
    const int64_t row_bytes = 4 * int64_t(p.n());
    RowHeapScope heap(GetParam().cap_rows * row_bytes);
    PELKO s(p.n());
    p.load(s);
    s.maxcachesize = int64_t(1) << 30;  // the budget is not what stops growth
    const Outcome got = run_silently(s);
    ASSERT_GE(got.result, 0);
    expect_feasible(p, got.x);
    EXPECT_LE(ref::gap(p, got.x), s.epsgr + 1e-5);
    EXPECT_LE(s.cache_peak_bytes, GetParam().cap_rows * row_bytes);
}

const CapCase cap_cases[] = {
    {"two_rows", 2},
    {"five_rows", 5},
    {"a_third_of_the_rows", 100},
};

INSTANTIATE_TEST_SUITE_P(Cases, MemoryCap, testing::ValuesIn(cap_cases),
                         [](const testing::TestParamInfo<CapCase> &i) { return i.param.name; });

TEST(MemoryCap, NoRowAtAllLetsBadAllocOut)
{
    ref::Problem p = svm();
    RowHeapScope heap(4 * int64_t(p.n()) - 4);
    PELKO s(p.n());
    p.load(s);
    ref::CapturedOutput quiet;
    EXPECT_THROW(s.run(true, true), std::bad_alloc);
}

// ---- memory back to the system ------------------------------------------------------

long resident_pages()
{
    long size = 0, resident = 0;
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
        resident = -1;
    std::fclose(f);
    return resident;
}

struct PointsKernel {
    std::vector<double> u, v;
    static double entry(int i, int j, void *closure)
    {
        auto *self = static_cast<PointsKernel *>(closure);
        const double du = self->u[size_t(i)] - self->u[size_t(j)];
        const double dv = self->v[size_t(i)] - self->v[size_t(j)];
        return std::exp(-(du * du + dv * dv));
    }
};

TEST(Memory, TheCacheGoesBackToTheSystemWhenReleased)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory by design";
#endif
    if (resident_pages() < 0)
        GTEST_SKIP() << "no /proc/self/statm";
    const int n = 4000;  // 16 kB rows: in the heap, not mapped one by one
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> coordinate(0.0, 4.0);
    PointsKernel k;
    for (int i = 0; i < n; ++i) {
        k.u.push_back(coordinate(rng));
        k.v.push_back(coordinate(rng));
    }
    const long page = 4096;
    // Small blocks allocated now and then meanwhile (scratch, host text)
    // and kept: they pin the heap's top, so free() alone keeps the rows.
    std::vector<std::unique_ptr<char[]>> host_blocks;
    const long before = resident_pages();
    long during = 0;
    {
        PELKO s(n);
        s.kernel_fn = PointsKernel::entry;
        s.kernel_closure = &k;
        s.cache_init();
        // Interleaved lengths, as shrinking leaves them.
        for (int i = 0; i < n; ++i) {
            s.getrow(i, i % 2 == 0 ? n : n / 2, false);
            if (i % 16 == 0)
                host_blocks.emplace_back(new char[64]);
        }
        during = resident_pages();
        s.cache_fini();
    }
    const long after = resident_pages();
    EXPECT_GT((during - before) * page, int64_t(40) << 20);
    EXPECT_LT((after - before) * page, int64_t(4) << 20)
        << "before " << before << " during " << during << " after " << after << " pages";
}

// ---- the no-progress guard ----------------------------------------------------------

// Gaussian kernel exp(-gamma |u - v|^2) over points in the unit square,
// without a call log (these solves make millions of kernel calls).
struct PlaneProblem {
    int n;
    std::vector<double> K, y;
    double C;
    static double entry(int i, int j, void *closure)
    {
        auto *self = static_cast<PlaneProblem *>(closure);
        return self->K[size_t(i) * size_t(self->n) + size_t(j)];
    }
    PlaneProblem(int n_, double C_, double gamma, unsigned seed) : n(n_), C(C_)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<double> px(static_cast<size_t>(n)), py(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            px[size_t(i)] = u(rng);
            py[size_t(i)] = u(rng);
            y.push_back(u(rng) < 0.5 ? -1.0 : 1.0);
        }
        K.resize(size_t(n) * size_t(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double dx = px[size_t(i)] - px[size_t(j)], dy = py[size_t(i)] - py[size_t(j)];
                K[size_t(i) * size_t(n) + size_t(j)] = std::exp(-gamma * (dx * dx + dy * dy));
            }
    }
    void load(PELKO &s)
    {
        s.kernel_fn = entry;
        s.kernel_closure = this;
        s.verbosity = 0;
        for (int i = 0; i < n; ++i) {
            s.b[i] = y[size_t(i)];
            s.cmin[i] = std::min(0.0, C * y[size_t(i)]);
            s.cmax[i] = std::max(0.0, C * y[size_t(i)]);
        }
    }
    // The gap at x of the single-precision matrix the solver works on.
    double gap(const std::vector<double> &x) const
    {
        double hi = -std::numeric_limits<double>::infinity(), lo = -hi;
        for (int i = 0; i < n; ++i) {
            double g = y[size_t(i)];
            for (int j = 0; j < n; ++j)
                g -= double(float(K[size_t(i) * size_t(n) + size_t(j)])) * x[size_t(j)];
            if (x[size_t(i)] < std::max(0.0, C * y[size_t(i)]))
                hi = std::max(hi, g);
            if (x[size_t(i)] > std::min(0.0, C * y[size_t(i)]))
                lo = std::min(lo, g);
        }
        return hi - lo;
    }
};

TEST(Poll, PolledWhileTheProgressCheckRuns)
{
    // Half an interval in, the check sums over every nonzero x squared:
    // several clock reads of work in which the step count stands still.
    PlaneProblem p(400, 1e4, 10.0, 1);
    struct Probe {
        PELKO *s = nullptr;
        int check_at = 500000;
        long during_check = 0;
        static void call(void *closure)
        {
            auto *self = static_cast<Probe *>(closure);
            if (self->s->iterations == self->check_at)
                ++self->during_check;
        }
    } probe;
    PELKO s(p.n);
    p.load(s);
    probe.s = &s;
    s.max_iterations = probe.check_at + 1;
    s.poll_fn = Probe::call;
    s.poll_closure = &probe;
    s.poll_interval = 0.0;
    const Outcome got = run_silently(s);
    ASSERT_EQ(got.error, "Iteration limit reached");
    // One poll at most comes from the step at that count itself.
    EXPECT_GE(probe.during_check, 2);
}

struct LongCase {
    const char *name;
    int n;
    double C;
    bool release_only;  // too slow for the sanitizer build
};

class LongConvexSolve : public testing::TestWithParam<LongCase> {};

TEST_P(LongConvexSolve, ConvergesPastTheOldStepLimitExactlyAsWithoutTheGuard)
{
    const LongCase &c = GetParam();
#if !defined(NDEBUG)
    if (c.release_only)
        GTEST_SKIP() << "release builds only";
#endif
    PlaneProblem p(c.n, c.C, 10.0, 1);
    PELKO guarded(c.n), unguarded(c.n);
    p.load(guarded);
    p.load(unguarded);
    unguarded.progress_check = false;
    const Outcome with = run_silently(guarded);
    const Outcome without = run_silently(unguarded);
    ASSERT_GE(with.result, 0) << with.error;
    EXPECT_GT(with.result, 1000000);  // where the old limit stopped it
    EXPECT_EQ(with.result, without.result);
    expect_same_bits(with.x, without.x);
    // The solver's gradient, updated over millions of steps, drifts from
    // the recomputed one by rounding.
    EXPECT_LT(p.gap(with.x), 0.0011);
}

const LongCase long_cases[] = {
    {"n400_C1e4", 400, 1e4, false},
    {"n1000_C1e4", 1000, 1e4, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, LongConvexSolve, testing::ValuesIn(long_cases),
                         [](const testing::TestParamInfo<LongCase> &i) { return i.param.name; });

} // namespace
