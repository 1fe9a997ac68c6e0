// Whole solves against references that do not use the solver: the exact
// optimum of tiny problems by enumeration, and the exact optimality
// conditions of SVM problems of a few hundred variables. Also the driver's
// own decisions: refused settings, solving without an explicit initialize,
// gradients too large to select from, and negative kernel indices.
#include "reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ends the process if a test body is still running after `limit`: a solve
// that never returns must fail fast instead of waiting for ctest.
class Watchdog {
public:
    // The thread starts waiting as soon as the object is built, so a Watchdog is put in a block
    // that holds just the call it guards.
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              // The predicate form ignores spurious wakeups and returns at once if done_ was set
              // before the wait began. It yields false only if done_ is still unset when the limit
              // passes.
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: solve did not return\n");
                  // The thread running the test body is still inside the solve and cannot be
                  // unwound. _Exit ends the process without running static destructors or atexit
                  // handlers under it, and the nonzero status marks the run as failed.
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex so that the change cannot fall between the waiter's check of
            // done_ and its going to sleep, which would lose the notification and leave join
            // waiting for the full limit.
            done_ = true;
        }
        cv_.notify_one();
        // Destroying a std::thread that is still joinable calls std::terminate, and the thread
        // uses the members above, so it has to end before they do.
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    // Must stay the last member. Members are initialised in declaration order, so the mutex, the
    // condition variable and the flag exist before the thread that uses them starts.
    std::thread thread_;
};

double sum_of(const std::vector<double> &v)
{
    double s = 0.0;
    for (double e : v)
        s += e;
    return s;
}

// Results copied out of a solver, so they stay valid after it is destroyed. The vector x is in the
// problem's own order, which holds only once the solver has undone its reordering.
struct Solved {
    int result;
    std::vector<double> x;
    double w;
    // Entries logged by the kernel during the run. Tests that fill this struct by hand put 0 here,
    // as expect_optimal does not read it.
    int64_t kernel_calls;
};

// Runs one complete solve on a fresh solver: initialize, optimize and finalize. The problem is
// taken by non-const reference because its kernel log is cleared and refilled, so a later solve on
// the same problem counts from zero.
Solved solve(ref::Problem &p, double epsgr, int64_t maxcachesize, int verbosity = 0)
{
    PELKO s(p.n());
    p.load(s);
    s.epsgr = epsgr;
    s.maxcachesize = maxcachesize;
    s.verbosity = verbosity;
    p.kernel.log.clear();
    ref::CapturedOutput quiet;
    const int r = s.run(true, true);
    // A finalizing run must leave no cached rows and put the variables back in their original
    // order. Without the second, the copy of x below could not be compared by index with the
    // problem's bounds or with another solve.
    EXPECT_EQ(s.lru, nullptr);
    for (int q = 0; q < s.n; ++q)
        EXPECT_EQ(s.orig_index[q], q);
    return {r, std::vector<double>(s.x, s.x + s.n), s.w, int64_t(p.kernel.log.size())};
}

// The solution is feasible, keeps its sum when asked, has an exact gap
// within epsgr plus rounding, and its w is the objective at x.
void expect_optimal(const ref::Problem &p, const Solved &got, double epsgr)
{
    // A failed ASSERT returns from this function only. The calling test goes on with its own
    // checks.
    ASSERT_GE(got.result, 0);
    // x + (cmax - x) may round one unit past the bound
    for (int i = 0; i < p.n(); ++i) {
        // The slack grows with the bounds because rounding does. For a box of [0, 10] it is 1e-15
        // * 11 = 1.1e-14.
        const double slack = 1e-15 * (1.0 + std::fabs(p.cmin[size_t(i)]) + std::fabs(p.cmax[size_t(i)]));
        EXPECT_GE(got.x[size_t(i)], p.cmin[size_t(i)] - slack) << i;
        EXPECT_LE(got.x[size_t(i)], p.cmax[size_t(i)] + slack) << i;
    }
    if (p.sum_constraint) {
        // The constraint holds the sum at whatever the starting point had, so the reference value
        // comes from x0 and not from a constant. The tolerance grows with n to cover accumulated
        // rounding: 3.01e-7 for 300 variables.
        EXPECT_NEAR(sum_of(got.x), sum_of(p.x0), 1e-9 * (1.0 + p.n()));
    }
    EXPECT_LE(ref::gap(p, got.x), epsgr + 1e-5);
    EXPECT_NEAR(got.w, ref::objective(p, got.x), 1e-6 * (1.0 + std::fabs(got.w)));
}

// ---- tiny problems against the exact optimum ---------------------------------

struct TinyCase {
    const char *name;
    bool sum_constraint;
    int64_t maxcachesize;
};

class TinyExact : public testing::TestWithParam<TinyCase> {};

// Builds a small random problem that depends only on its arguments. All draws come from one
// generator in a fixed order, so adding or moving a draw changes every value drawn after it.
ref::Problem tiny_problem(int n, bool sum_constraint, unsigned seed)
{
    std::mt19937 rng(seed);
    ref::Problem p = ref::identity_problem(n);
    p.kernel = ref::rbf_kernel(n, 2, 0.7, rng);
    // Raising the diagonal by 0.3 raises every eigenvalue of the symmetric matrix by 0.3. That
    // rules out flat directions, and is what lets the test compare x coordinate by coordinate and
    // not just the objective.
    for (int i = 0; i < n; ++i)
        p.kernel.at(i, i) += 0.3;  // keeps the optimum unique and well separated
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        p.b[size_t(i)] = 2.0 * u(rng);
        // The lower bound is at most 0 and the upper bound at least 0, so lo <= hi holds for any
        // draw.
        const double lo = -std::fabs(u(rng)), hi = std::fabs(u(rng));
        p.cmin[size_t(i)] = lo;
        // With n up to 8 this hits index 4 alone, so problems of five or more variables have one
        // fixed coordinate and smaller ones have none.
        p.cmax[size_t(i)] = (i % 5 == 4) ? lo : hi;  // now and then a fixed coordinate
        // The draw lies in [-1, 1), so the factor 0.5 * (1 + u) lies in [0, 1) and the start falls
        // inside the box: u = 0 gives the midpoint. A fixed coordinate has zero width and starts
        // at its bound.
        p.x0[size_t(i)] = p.cmin[size_t(i)] + (p.cmax[size_t(i)] - p.cmin[size_t(i)]) * 0.5 * (1.0 + u(rng));
    }
    p.sum_constraint = sum_constraint;
    return p;
}

TEST_P(TinyExact, MatchesTheEnumeratedOptimum)
{
    const TinyCase &c = GetParam();
    const double epsgr = 1e-7;
    // Size 1 is worth keeping: with the sum held a single variable has no room to move, so the
    // start is the only feasible point.
    for (int n = 1; n <= 8; ++n) {
        for (unsigned seed = 0; seed < 6; ++seed) {
            SCOPED_TRACE("n " + std::to_string(n) + " seed " + std::to_string(seed));
            // Seeds stay distinct because seed is below 100: n = 8 with seed 5 gives 805, and n =
            // 7 uses 700 to 705.
            ref::Problem p = tiny_problem(n, c.sum_constraint, 100 * unsigned(n) + seed);
            const std::vector<double> exact = ref::solve_exhaustive(p);
            ASSERT_EQ(exact.size(), size_t(n));
            const Solved got = solve(p, epsgr, c.maxcachesize);
            expect_optimal(p, got, epsgr);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(got.x[size_t(i)], exact[size_t(i)], 1e-5) << i;
            EXPECT_NEAR(got.w, ref::objective(p, exact), 1e-7);
        }
    }
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// and underscores. A budget of 0 makes the solver work with no room for cached rows.
const TinyCase tiny_cases[] = {
    {"sum_held_large_cache", true, int64_t(1) << 28},
    {"sum_held_no_cache", true, 0},
    {"box_only_large_cache", false, int64_t(1) << 28},
    {"box_only_no_cache", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, TinyExact, testing::ValuesIn(tiny_cases),
                         [](const testing::TestParamInfo<TinyCase> &i) { return i.param.name; });

// ---- SVM problems of a few hundred variables -------------------------------------

struct SvmCase {
    const char *name;
    bool sum_constraint;
    int64_t maxcachesize;
    bool shared;  // duplicated points mapped to one kernel index
};

class Svm : public testing::TestWithParam<SvmCase> {};

const int svm_n = 300;
const int svm_points = 200;
const double svm_C = 10.0;  // large enough that solves shrink and rebuild gradients

// Kernel over 200 points; positions beyond them repeat earlier points.
ref::Problem svm_with_duplicates(bool shared)
{
    ref::Problem base = ref::svm_problem(svm_points, svm_C, 2.0, 42);
    ref::Problem p = ref::identity_problem(svm_n);
    std::vector<int> point(svm_n);
    // Position 200 repeats point 0 and position 201 repeats point 37, since 201 * 37 = 7437 and
    // 7437 % 200 = 37. As 37 and 200 share no factor, the 100 extra positions repeat 100 different
    // points.
    for (int v = 0; v < svm_n; ++v)
        point[size_t(v)] = v < svm_points ? v : (v * 37) % svm_points;
    // Both branches describe the same 300 by 300 matrix. The shared form keeps the 200-point
    // kernel and sends positions to it through kernel_index, while the other writes out every
    // entry and keeps the identity indices.
    if (shared) {
        p.kernel = base.kernel;
        for (int v = 0; v < svm_n; ++v)
            p.kernel_index[size_t(v)] = point[size_t(v)];
    } else {
        p.kernel = ref::DenseKernel(svm_n);
        for (int v = 0; v < svm_n; ++v)
            for (int u = 0; u < svm_n; ++u)
                p.kernel.at(v, u) = base.kernel.at(point[size_t(v)], point[size_t(u)]);
    }
    // Seeded here, after the branch, so both forms get the same labels. The comparison of the two
    // solves in the test depends on that.
    std::mt19937 rng(17);
    std::bernoulli_distribution coin(0.5);
    for (int v = 0; v < svm_n; ++v) {
        // A repeated position draws its own label, so the same point can occur with opposite
        // signs.
        const double y = v < svm_points ? base.b[size_t(v)] : (coin(rng) ? 1.0 : -1.0);
        p.b[size_t(v)] = y;
        // The label picks the side of zero the box lies on: y = 1 gives [0, 10] and y = -1 gives
        // [-10, 0].
        p.cmin[size_t(v)] = std::min(0.0, svm_C * y);
        p.cmax[size_t(v)] = std::max(0.0, svm_C * y);
    }
    return p;
}

TEST_P(Svm, SatisfiesTheExactOptimalityConditions)
{
    const SvmCase &c = GetParam();
    const double epsgr = 1e-3;
    ref::Problem p = svm_with_duplicates(c.shared);
    p.sum_constraint = c.sum_constraint;
    const Solved got = solve(p, epsgr, c.maxcachesize);
    expect_optimal(p, got, epsgr);

    // Against the solve over the expanded matrix with all rows cached.
    ref::Problem reference = svm_with_duplicates(false);
    reference.sum_constraint = c.sum_constraint;
    const Solved big = solve(reference, epsgr, int64_t(1) << 28);
    expect_optimal(reference, big, epsgr);
    EXPECT_NEAR(got.w, big.w, 1e-3 * (1.0 + std::fabs(big.w)));
    // Near-optimal points differ by at most what the stopping gap allows.
    double dx = 0.0;
    for (int v = 0; v < svm_n; ++v)
        dx = std::max(dx, std::fabs(got.x[size_t(v)] - big.x[size_t(v)]));
    EXPECT_LT(dx, 0.2);

    // 4 * 300 * 300 = 360000 bytes is the whole matrix in floats, so only the tiny budgets enter
    // here. More than 90000 logged calls means more than one for each entry of the matrix.
    if (c.maxcachesize < int64_t(4) * svm_n * svm_n) {
        EXPECT_GT(got.kernel_calls, int64_t(svm_n) * svm_n)  // rows were evicted and recomputed
            << "the budget did not force recomputation";
    }

    // The level of output does not change the result.
    const Solved loud = solve(p, epsgr, c.maxcachesize, 2);
    // Exact equality is intended: the same steps in the same order give the same bits, so any
    // difference means that the output level affected the computation.
    EXPECT_EQ(loud.x, got.x);
}

// The tiny budget of 4 * 300 * 6 = 7200 bytes has room for the floats of six full rows.
const SvmCase svm_cases[] = {
    {"sum_held_large_cache", true, int64_t(1) << 28, false},
    {"sum_held_tiny_cache", true, 4 * svm_n * 6, false},
    {"sum_held_shared_rows", true, int64_t(1) << 28, true},
    {"sum_held_shared_rows_tiny_cache", true, 4 * svm_n * 6, true},
    {"box_only_large_cache", false, int64_t(1) << 28, false},
    {"box_only_tiny_cache", false, 4 * svm_n * 6, false},
    {"box_only_shared_rows", false, int64_t(1) << 28, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, Svm, testing::ValuesIn(svm_cases),
                         [](const testing::TestParamInfo<SvmCase> &i) { return i.param.name; });

// ---- construction --------------------------------------------------------------

TEST(Construction, ComputedFieldsStartAtZeroAndSettingsAtTheirDefaults)
{
    PELKO s(5);
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(s.g[p], 0.0);
        EXPECT_EQ(s.gbar[p], 0.0);
        EXPECT_EQ(s.xbar[p], 0.0);
        EXPECT_EQ(s.b[p], 0.0);
        EXPECT_EQ(s.cmin[p], 0.0);
        EXPECT_EQ(s.cmax[p], 0.0);
        EXPECT_EQ(s.x[p], 0.0);
        EXPECT_EQ(s.kernel_index[p], p);
        EXPECT_EQ(s.orig_index[p], p);
        EXPECT_EQ(s.rows[p], nullptr);
    }
    EXPECT_EQ(s.g_lo, 0.0);
    EXPECT_EQ(s.g_hi, 0.0);
    EXPECT_EQ(s.w, 0.0);
    EXPECT_EQ(s.kernel_fn, nullptr);
    EXPECT_TRUE(s.sum_constraint);
    EXPECT_EQ(s.verbosity, 1);
    EXPECT_EQ(s.eps_small, 1e-20);
    EXPECT_EQ(s.epsgr, 0.001);
    EXPECT_EQ(s.inf_bound, 1e20);
    // This is 2^28 bytes, the same budget as the large-cache cases of this file.
    EXPECT_EQ(s.maxcachesize, int64_t(268435456));
    EXPECT_EQ(s.last_error, nullptr);
    EXPECT_EQ(s.lru, nullptr);
    EXPECT_EQ(s.cache_bytes, 0);
    EXPECT_EQ(s.marks_on_line, 0);
    EXPECT_FALSE(s.cache_limit_reported);
}

// ---- refused settings and starting points -----------------------------------------

struct RefusedCase {
    const char *name;
    double epsgr;
    bool with_existing_cache;  // run(true, false) first, then run(false, false)
};

// Checks that a refused setting leaves no trace. The test records the solver's state, makes the
// refused call, then compares field by field.
class RefusedEpsgr : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedEpsgr, ReportsAnErrorBeforeChangingAnything)
{
    const RefusedCase &c = GetParam();
    ref::Problem p = ref::svm_problem(20, 1.0, 0.5, 4);
    PELKO s(p.n());
    p.load(s);
    s.verbosity = 1;
    ref::CapturedOutput out;
    if (c.with_existing_cache) {
        ASSERT_GE(s.run(true, false), 0);
    }
    const std::vector<double> x(s.x, s.x + s.n);
    const std::vector<int> order(s.orig_index, s.orig_index + s.n);
    // The pointer itself is compared later, so freeing the cache and rebuilding an equal one would
    // also be noticed.
    const PELKO::Arow *lru = s.lru;
    const int64_t bytes = s.cache_bytes;
    // Arbitrary marker values, set after the optional first run, that a run which got as far as
    // resetting its counters would overwrite.
    s.iterations = 77;
    s.active_size = 5;
    s.marks_on_line = 3;
    const size_t calls = p.kernel.log.size();
    // Drops whatever the first run printed, so that the check below sees only the text of the
    // refused call.
    out.text.clear();

    s.epsgr = c.epsgr;
    EXPECT_EQ(c.with_existing_cache ? s.run(false, false) : s.run(true, true), -1);
    EXPECT_NE(s.last_error, nullptr);
    // Searching backwards from position 0 can match only at the start of the text, so this is a
    // prefix test, including the leading newline.
    EXPECT_EQ(out.text.rfind("\nPELKO error: ", 0), 0u) << out.text;
    EXPECT_EQ(std::vector<double>(s.x, s.x + s.n), x);
    EXPECT_EQ(std::vector<int>(s.orig_index, s.orig_index + s.n), order);
    EXPECT_EQ(s.lru, lru);
    EXPECT_EQ(s.cache_bytes, bytes);
    EXPECT_EQ(s.iterations, 77);
    EXPECT_EQ(s.active_size, 5);
    EXPECT_EQ(s.marks_on_line, 3);
    EXPECT_EQ(p.kernel.log.size(), calls);
}

// Not-a-number has its own rows because every ordered comparison with it is false: a plain test
// for epsgr <= 0 would let it through.
const RefusedCase refused_cases[] = {
    {"zero", 0.0, false},
    {"negative", -1e-3, false},
    {"not_a_number", std::numeric_limits<double>::quiet_NaN(), false},
    {"zero_on_existing_cache", 0.0, true},
    {"not_a_number_on_existing_cache", std::numeric_limits<double>::quiet_NaN(), true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedEpsgr, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<RefusedCase> &i) { return i.param.name; });

struct StartCase {
    const char *name;
    double below_cmin;  // x = cmin - this on variable 1
    double above_cmax;  // x = cmax + this on variable 2
    bool accepted;
};

class StartingPoint : public testing::TestWithParam<StartCase> {};

TEST_P(StartingPoint, MayLieOutsideTheBoxByEpsSmallOnly)
{
    const StartCase &c = GetParam();
    ref::Problem p = ref::svm_problem(6, 1.0, 0.5, 8);
    // With the sum free, each start is judged by the box alone.
    p.sum_constraint = false;
    // The tested bounds are set to zero because offsets of 1e-20 vanish next to larger numbers:
    // 1.0 - 1e-20 rounds back to 1.0, and the cases could not be told apart.
    p.cmin[1] = 0.0;
    p.cmax[2] = 0.0;
    p.x0[1] = -c.below_cmin;
    p.x0[2] = c.above_cmax;
    PELKO s(p.n());
    p.load(s);
    s.verbosity = 0;
    const int r = s.run(true, true);
    if (c.accepted) {
        EXPECT_GE(r, 0);
    } else {
        EXPECT_EQ(r, -1);
        ASSERT_NE(s.last_error, nullptr);
        EXPECT_STREQ(s.last_error, "Initial x[] does not satisfy inequality constraint");
        // A refused start is left as given and not clipped to the box.
        EXPECT_EQ(s.x[1], -c.below_cmin);
        EXPECT_EQ(s.x[2], c.above_cmax);
    }
    EXPECT_EQ(s.lru, nullptr);
}

// The default eps_small is 1e-20 and the limit is inclusive: an offset of exactly 1e-20 passes and
// 2e-20 is refused.
const StartCase start_cases[] = {
    {"inside", 0.0, 0.0, true},
    {"eps_below", 1e-20, 0.0, true},
    {"eps_above", 0.0, 1e-20, true},
    {"more_below", 2e-20, 0.0, false},
    {"more_above", 0.0, 2e-20, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, StartingPoint, testing::ValuesIn(start_cases),
                         [](const testing::TestParamInfo<StartCase> &i) { return i.param.name; });

// Sharing the fixture's name with a plain TEST works because the parameterized tests are
// registered under the prefix Cases/.
TEST(StartingPoint, InfeasibleStartKeepsTheCacheEvenWhenFinalizing)
{
    ref::Problem p = ref::svm_problem(30, 1.0, 0.5, 12);
    PELKO s(p.n());
    p.load(s);
    s.verbosity = 0;
    ASSERT_GE(s.run(true, false), 0);
    const PELKO::Arow *lru = s.lru;
    ASSERT_NE(lru, nullptr);
    // The first run did not finalize, so positions may still be permuted. This picks a position
    // that does not hold original variable 0.
    const int at = s.orig_index[0] == 0 ? 1 : 0;
    s.x[at] = s.cmax[at] + 1.0;
    // Finalizing is requested but must not happen on this error path: the cache survives, so the
    // caller can correct x and call again.
    EXPECT_EQ(s.run(false, true), -1);
    EXPECT_EQ(s.lru, lru);
    s.x[at] = s.cmax[at];
    EXPECT_EQ(s.run(false, true), 0);
    EXPECT_EQ(s.lru, nullptr);
    for (int q = 0; q < s.n; ++q)
        EXPECT_EQ(s.orig_index[q], q);
}

// ---- solving in stages, and without initialize ----------------------------------

TEST(Stages, SolveWithoutInitializeBuildsTheCacheFirst)
{
    ref::Problem p = ref::svm_problem(120, 1.0, 0.5, 21);
    PELKO s(p.n());
    p.load(s);
    s.verbosity = 0;
    const int r = s.run(false, false);
    ASSERT_GE(r, 0);
    EXPECT_NE(s.lru, nullptr);
    ref::CapturedOutput out;
    // The point is already optimal, so this call takes no step and returns 0. It serves to free
    // the cache and restore the order before x is read.
    EXPECT_EQ(s.run(false, true), 0);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(s.lru, nullptr);
    Solved got{r, std::vector<double>(s.x, s.x + s.n), s.w, 0};
    for (int q = 0; q < s.n; ++q)
        ASSERT_EQ(s.orig_index[q], q);
    expect_optimal(p, got, s.epsgr);
}

TEST(Stages, ASecondSolveOnTheKeptCacheStartsFromTheCurrentPoint)
{
    ref::Problem p = ref::svm_problem(150, 1.0, 0.5, 23);
    PELKO s(p.n());
    p.load(s);
    s.verbosity = 0;
    // The loose first tolerance leaves work for the second run, which tightens epsgr on the same
    // solver and keeps the cache and the current point.
    s.epsgr = 0.1;
    ASSERT_GE(s.run(true, false), 0);
    s.epsgr = 1e-4;
    const int r = s.run(false, false);
    ASSERT_GE(r, 0);
    EXPECT_EQ(s.iterations, r);  // counts this call only
    // Has to come before x is copied, since expect_optimal compares positions with the problem's
    // original order.
    EXPECT_EQ(s.run(false, true), 0);
    Solved got{r, std::vector<double>(s.x, s.x + s.n), s.w, 0};
    expect_optimal(p, got, 1e-4);
}

// ---- gradients too large to select from ---------------------------------------------

struct HugeCase {
    const char *name;
    std::vector<double> b;
    double kernel_diagonal;
    std::vector<double> x0;
};

class HugeGradient : public testing::TestWithParam<HugeCase> {};

TEST_P(HugeGradient, EndsWithAnErrorInsteadOfHanging)
{
    const HugeCase &c = GetParam();
    ref::Problem p = ref::identity_problem(2);
    p.kernel.at(0, 0) = p.kernel.at(1, 1) = c.kernel_diagonal;
    p.b = c.b;
    p.cmin = {-1.0, -1.0};
    p.cmax = {1.0, 1.0};
    p.x0 = c.x0;
    PELKO s(2);
    p.load(s);
    // The verbosity is left at its default of 1, so that the error message is printed and can be
    // checked.
    ref::CapturedOutput out;
    int r = 0;
    {
        // The inner block ends the watchdog right after the solve, so the limit covers the solve
        // alone.
        Watchdog dog(std::chrono::seconds(20));
        r = s.run(true, true);
    }
    EXPECT_EQ(r, -1);
    EXPECT_NE(s.last_error, nullptr);
    EXPECT_EQ(s.lru, nullptr);
    EXPECT_NE(out.text.find("PELKO error: "), std::string::npos) << out.text;
}

const double inf = std::numeric_limits<double>::infinity();

// In each case both gradients pass inf_bound, 1e20 by default. In the last one b is zero and the
// size comes from the kernel: 1e30 * 0.5 = 5e29.
const HugeCase huge_cases[] = {
    {"plus_infinity", {inf, inf}, 1.0, {0.0, 0.0}},
    {"minus_infinity", {-inf, -inf}, 1.0, {0.0, 0.0}},
    {"beyond_inf_bound", {1e21, 1e21}, 1.0, {0.0, 0.0}},
    {"huge_kernel_value", {0.0, 0.0}, 1e30, {0.5, 0.5}},
};

// With a finite partner the infinite coordinate can move, and does, to the
// bound where the objective is unbounded: that solve ends normally.
TEST(HugeGradient, AMovableInfiniteCoordinateGoesToItsBound)
{
    ref::Problem p = ref::identity_problem(2);
    p.b = {inf, 0.0};
    p.cmin = {-1.0, -1.0};
    p.cmax = {1.0, 1.0};
    p.x0 = {0.0, 0.0};
    PELKO s(2);
    p.load(s);
    s.verbosity = 0;
    int r = 0;
    {
        Watchdog dog(std::chrono::seconds(20));
        r = s.run(true, true);
    }
    EXPECT_GE(r, 1);
    // The partner has to go to -1 as the first variable goes to 1, because the sum is held at its
    // starting value of 0.
    EXPECT_EQ(s.x[0], 1.0);
    EXPECT_EQ(s.x[1], -1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HugeGradient, testing::ValuesIn(huge_cases),
                         [](const testing::TestParamInfo<HugeCase> &i) { return i.param.name; });

// ---- negative kernel indices ---------------------------------------------------------

TEST(NegativeKernelIndex, SolvesLikeTheSameValuesUnderOrdinaryIndices)
{
    // ~v addresses the same matrix row as v (see DenseKernel), so the
    // values, and with them every step, are those of the identity indices.
    ref::Problem plain = ref::svm_problem(60, 1.0, 0.5, 31);
    ref::Problem negative = plain;
    // Every third index is replaced by its complement, such as 0 by -1 and 3 by -4. Distinct
    // variables keep distinct indices, so no rows become shared.
    for (int v = 0; v < negative.n(); ++v)
        negative.kernel_index[size_t(v)] = v % 3 == 0 ? ~v : v;
    for (bool sum : {true, false}) {
        plain.sum_constraint = negative.sum_constraint = sum;
        const Solved a = solve(plain, 1e-4, int64_t(1) << 28);
        // 4 * 60 * 5 = 1200 bytes has room for the floats of five rows. This run differs from the
        // plain one in its budget too, so it is checked for optimality and not for identical bits.
        const Solved b = solve(negative, 1e-4, 4 * 60 * 5);
        const Solved c = solve(negative, 1e-4, int64_t(1) << 28);
        EXPECT_EQ(c.x, a.x);
        expect_optimal(negative, b, 1e-4);
        expect_optimal(negative, c, 1e-4);
    }
}

TEST(NegativeKernelIndex, SharedNegativeIndicesShareOneRow)
{
    ref::DenseKernel k(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            k.at(i, j) = 1.0 / (1 + i + j);
    PELKO s(5);
    k.attach(s);
    const int ki[5] = {-1, -3, -1, 2, -2};  // -3 and 2 give the same values, in two rows
    // The indices are set before cache_init, which ties positions with equal indices to one row.
    for (int p = 0; p < 5; ++p)
        s.kernel_index[p] = ki[p];
    s.cache_init();
    EXPECT_EQ(s.rows[0], s.rows[2]);
    EXPECT_NE(s.rows[0], s.rows[1]);
    // Rows are matched by index and not by content: -3 and 2 both address matrix row 2 and still
    // get separate rows.
    EXPECT_NE(s.rows[1], s.rows[3]);
    EXPECT_EQ(s.rows[1]->index, -3);
    const float *row = s.getrow(1, 5, true);
    // Cached values are floats, so the expected double is narrowed before the exact comparison. At
    // q = 0 it is 1/3, which differs between the two types.
    for (int q = 0; q < 5; ++q)
        EXPECT_EQ(row[q], float(k.value(-3, s.kernel_index[q])));
    // The cache was built by hand and not by run, so it is also released by hand.
    s.cache_fini();
}

}  // namespace
