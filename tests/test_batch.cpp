// The batch method against references that do not use it: the exact
// optimum of tiny problems by enumeration, the exact optimality conditions
// and the pair method's objective on problems of a few hundred variables.
// Also what it shares with the pair method: the caller's limits, the poll,
// exceptions out of callbacks, the errors, the thread-count independence,
// and how its rows meet the cache.
#include "reference.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- fills of the reference matrix, with a log of the rows asked for ----------

enum class Fill { kernel_fn, row_fill, block_fill };

const char *fill_name(Fill f)
{
    return f == Fill::kernel_fn ? "kernel_fn" : f == Fill::row_fill ? "row_fill" : "block_fill";
}

// The callbacks reach this object through their closure pointer, so it must outlive the solver's
// run. A later run given the same object adds to its counts and logs instead of starting afresh.
struct Fills {
    ref::DenseKernel *kernel;
    int n = 0;                       // the solver's n, checked on every block
    std::vector<int> rows_asked;     // kernel index of every row fetched, in order
    std::vector<int> block_sizes;    // rows per block_fill call
    long calls = 0;                  // fill calls of any kind
    long throw_at = 0;               // 0: never

    // Counts before anything is written, so the failing call leaves its output unfilled. calls is
    // at least 1 when compared, so a throw_at of 0 never matches; a larger one throws once, at
    // that very call. entry does not come here.
    void count()
    {
        if (++calls == throw_at)
            throw std::runtime_error("fill");
    }
    static double entry(int i, int j, void *closure)
    {
        return static_cast<Fills *>(closure)->kernel->value(i, j);
    }
    static void row(int k, const int *kernel_index, int from, int to, float *out, void *closure)
    {
        auto *self = static_cast<Fills *>(closure);
        self->count();
        // A request for part of a row counts as a call but stays out of rows_asked, so a row
        // filled in pieces is not mistaken for several fetches.
        if (from == 0 && to == self->n)
            self->rows_asked.push_back(k);
        for (int q = from; q < to; ++q)
            out[q - from] = float(self->kernel->value(k, kernel_index[q]));
    }
    static void block(const int *row_index, int count, const int *kernel_index, int n, float *out,
                      void *closure)
    {
        auto *self = static_cast<Fills *>(closure);
        self->count();
        EXPECT_EQ(n, self->n);
        EXPECT_GT(count, 0);
        self->block_sizes.push_back(count);
        // Rows lie one after another, each n wide: with n = 300, entry q of the second row is at
        // 300 + q. The index is formed in size_t, since r times n could exceed an int.
        for (int r = 0; r < count; ++r) {
            self->rows_asked.push_back(row_index[r]);
            for (int q = 0; q < n; ++q)
                out[size_t(r) * size_t(n) + size_t(q)] =
                    float(self->kernel->value(row_index[r], kernel_index[q]));
        }
    }
    void attach(PELKO &s, Fill f)
    {
        n = s.n;
        // kernel_fn is set in all three modes, so single entries can be computed even when rows or
        // blocks have a callback of their own.
        s.kernel_fn = entry;
        s.kernel_closure = this;
        if (f == Fill::row_fill)
            s.row_fill = row;
        if (f == Fill::block_fill)
            s.block_fill = block;
    }
};

struct Outcome {
    int result;
    std::vector<double> x, g;  // in the caller's order
    double w, g_lo, g_hi;
    int iterations;
    std::string error;
    bool limit_reached;
};

struct Settings {
    PELKO::Method method = PELKO::Method::batch;
    int batch_size = 16;
    int64_t maxcachesize = int64_t(1) << 28;
    double epsgr = 1e-3;
    Fill fill = Fill::block_fill;
    ThreadPool *pool = nullptr;
    int min_part = 65536;
    int64_t max_iterations = 0;
    double max_seconds = 0.0;
    bool progress_check = true;
    PELKO::PollFunction poll_fn = nullptr;
    void *poll_closure = nullptr;
    int verbosity = 2;
};

// Solves p once with a new solver, so no cache or order carries over between calls. An exception
// from a callback passes through here and destroys the solver on the way.
Outcome run(ref::Problem &p, const Settings &c, Fills *fills_out = nullptr,
            std::string *text_out = nullptr)
{
    Fills own{&p.kernel, 0, {}, {}, 0, 0};
    Fills &fills = fills_out != nullptr ? *fills_out : own;
    fills.kernel = &p.kernel;
    PELKO s(p.n());
    p.load(s);
    fills.attach(s, c.fill);
    s.method = c.method;
    s.batch_size = c.batch_size;
    s.maxcachesize = c.maxcachesize;
    s.epsgr = c.epsgr;
    s.pool = c.pool;
    s.min_part = c.min_part;
    s.max_iterations = c.max_iterations;
    s.max_seconds = c.max_seconds;
    s.progress_check = c.progress_check;
    s.poll_fn = c.poll_fn;
    s.poll_closure = c.poll_closure;
    // With no waiting time between polls, their number does not hang on the speed of the machine,
    // so a test can count the polls of one run and throw at a chosen one in the next.
    s.poll_interval = 0.0;
    s.verbosity = c.verbosity;
    ref::CapturedOutput text;
    const int r = s.run(true, true);
    if (text_out != nullptr)
        *text_out = text.text;
    std::vector<double> g(size_t(s.n));
    // Goes through orig_index rather than assuming that the run ended in the caller's order, as
    // this also serves runs that stop with an error.
    for (int q = 0; q < s.n; ++q)
        g[size_t(s.orig_index[q])] = s.g[q];
    // Checked on failed runs too: whenever run returns, no rows may stay cached. The batch method
    // must also leave the shrink count at 0, and with a budget of 0 the peak shows that nothing
    // was cached at any time.
    EXPECT_EQ(s.lru, nullptr);
    if (c.method == PELKO::Method::batch) {
        EXPECT_EQ(s.shrinks, 0);
        if (c.maxcachesize == 0) {
            EXPECT_EQ(s.cache_peak_bytes, 0);
        }
    }
    return {r, ref::x_by_caller(s), g, s.w, s.g_lo, s.g_hi, s.iterations,
            s.last_error != nullptr ? s.last_error : "", s.limit_reached};
}

double sum_of(const std::vector<double> &v)
{
    double s = 0.0;
    for (double e : v)
        s += e;
    return s;
}

// Inside the box, the sum kept when asked, g and w those of x.
void expect_consistent(const ref::Problem &p, const Outcome &got)
{
    for (int i = 0; i < p.n(); ++i) {
        // Leaves room for rounding where a step lands on a bound: with bounds of -1 and 1 the
        // slack is 3e-15.
        const double slack =
            1e-15 * (1.0 + std::fabs(p.cmin[size_t(i)]) + std::fabs(p.cmax[size_t(i)]));
        EXPECT_GE(got.x[size_t(i)], p.cmin[size_t(i)] - slack) << i;
        EXPECT_LE(got.x[size_t(i)], p.cmax[size_t(i)] + slack) << i;
    }
    if (p.sum_constraint) {
        EXPECT_NEAR(sum_of(got.x), sum_of(p.x0), 1e-9 * (1.0 + p.n()));
    }
    // Recomputed from x in double, so errors that built up in the solver's own g over many steps
    // cannot hide.
    const std::vector<double> g = ref::gradient(p, got.x);
    for (int i = 0; i < p.n(); ++i)
        EXPECT_NEAR(got.g[size_t(i)], g[size_t(i)], 1e-6 * (1.0 + std::fabs(g[size_t(i)]))) << i;
}

void expect_optimal(const ref::Problem &p, const Outcome &got, double epsgr)
{
    ASSERT_GE(got.result, 0) << got.error;
    expect_consistent(p, got);
    // The reference computes the gap from x instead of taking g_hi and g_lo, so a solver whose
    // gradients drifted could not stop too early unnoticed.
    EXPECT_LE(ref::gap(p, got.x), epsgr);
    EXPECT_NEAR(got.w, ref::objective(p, got.x), 1e-6 * (1.0 + std::fabs(got.w)));
}

bool same_bits(double a, double b)
{
    // Stricter than ==: 0.0 and -0.0 count as different, and a NaN equals one with the same bits.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- problems ---------------------------------------------------------------------

// The tiny problems of the pair method's exact test: a Gaussian kernel
// with a raised diagonal, random bounds, now and then a fixed variable.
ref::Problem tiny_problem(int n, bool sum_constraint, unsigned seed)
{
    std::mt19937 rng(seed);
    ref::Problem p = ref::identity_problem(n);
    p.kernel = ref::rbf_kernel(n, 2, 0.7, rng);
    // A Gaussian kernel matrix has no negative eigenvalues, so adding 0.3 to the diagonal lifts
    // them all to at least 0.3. The optimum is then unique, and x can be compared variable by
    // variable, not just by its objective.
    for (int i = 0; i < n; ++i)
        p.kernel.at(i, i) += 0.3;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        p.b[size_t(i)] = 2.0 * u(rng);
        const double lo = -std::fabs(u(rng)), hi = std::fabs(u(rng));
        p.cmin[size_t(i)] = lo;
        // hi is drawn even when it goes unused. Variable 4 gets cmin = cmax = lo, so from n = 5 on
        // there is one that cannot move; its x0 is lo whatever t is.
        p.cmax[size_t(i)] = (i % 5 == 4) ? lo : hi;
        const double t = 0.5 * (1.0 + u(rng));
        p.x0[size_t(i)] = p.cmin[size_t(i)] + (p.cmax[size_t(i)] - p.cmin[size_t(i)]) * t;
    }
    p.sum_constraint = sum_constraint;
    return p;
}

// A = B B' / d for a random n by d matrix B: positive semidefinite, and
// singular when d < n.
ref::Problem dense_psd_problem(int n, int d, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> B(size_t(n) * size_t(d));
    for (double &v : B)
        v = normal(rng);
    ref::Problem p = ref::identity_problem(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // The entry is the product of rows i and j of B over d, so the rank is at most d. With
            // 200 variables and d = 50, at least 150 directions have no curvature, and different x
            // may share the best objective.
            double s = 0.0;
            for (int t = 0; t < d; ++t)
                s += B[size_t(i) * size_t(d) + size_t(t)] * B[size_t(j) * size_t(d) + size_t(t)];
            p.kernel.at(i, j) = s / d;
        }
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        p.b[size_t(i)] = u(rng);
        p.cmin[size_t(i)] = -0.5 - 0.5 * std::fabs(u(rng));
        p.cmax[size_t(i)] = 0.5 + 0.5 * std::fabs(u(rng));
    }
    return p;
}

// A soft-margin SVM whose every third variable repeats an earlier point
// through its kernel index.
ref::Problem repeated_index_problem(int n, unsigned seed)
{
    ref::Problem p = ref::svm_problem(n, 10.0, 2.0, seed);
    // The index stays below v - 1 and so points back: variable 5 takes 35 % 4 = 3, variable 8
    // takes 56 % 7 = 0. Starting at 2 keeps the divisor from being zero.
    for (int v = 2; v < n; v += 3)
        p.kernel_index[size_t(v)] = (v * 7) % (v - 1);
    return p;
}

// A start inside the box away from zero, with the sum of the given one:
// pairs of variables moved by equal and opposite amounts.
void move_start(ref::Problem &p, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i + 1 < p.n(); i += 2) {
        // The room is the smaller of how far the first can rise and how far the second can fall: 4
        // and 1 give a shift of less than 1. With no room the pair stays put, as does the last
        // variable when n is odd.
        const double up = std::min(p.cmax[size_t(i)] - p.x0[size_t(i)],
                                   p.x0[size_t(i) + 1] - p.cmin[size_t(i) + 1]);
        const double t = up * u(rng);
        p.x0[size_t(i)] += t;
        p.x0[size_t(i) + 1] -= t;
    }
}

enum class Kind { dense_psd, rbf_svm, repeated_index, rbf_svm_start };

ref::Problem make(Kind kind, bool sum_constraint)
{
    ref::Problem p;
    switch (kind) {
    case Kind::dense_psd: p = dense_psd_problem(200, 50, 3); break;
    case Kind::rbf_svm: p = ref::svm_problem(300, 10.0, 2.0, 5); break;
    case Kind::repeated_index: p = repeated_index_problem(300, 6); break;
    case Kind::rbf_svm_start:
        p = ref::svm_problem(300, 10.0, 2.0, 7);
        move_start(p, 8);
        break;
    }
    // Set last, so it replaces whatever the builder chose.
    p.sum_constraint = sum_constraint;
    return p;
}

// ---- tiny problems against the exact optimum ------------------------------------

struct TinyCase {
    const char *name;
    bool sum_constraint;
    int batch_size;
    int64_t maxcachesize;
    Fill fill;
};

class BatchTiny : public testing::TestWithParam<TinyCase> {};

TEST_P(BatchTiny, MatchesTheEnumeratedOptimum)
{
    const TinyCase &c = GetParam();
    Settings s;
    s.batch_size = c.batch_size;
    s.maxcachesize = c.maxcachesize;
    s.fill = c.fill;
    s.epsgr = 1e-7;
    // Starts from the empty problem. With n = 1 and the sum held, the variable has no partner to
    // move against, so the start is already the answer.
    for (int n = 0; n <= 8; ++n) {
        for (unsigned seed = 0; seed < 6; ++seed) {
            SCOPED_TRACE("n " + std::to_string(n) + " seed " + std::to_string(seed));
            ref::Problem p = tiny_problem(n, c.sum_constraint, 100 * unsigned(n) + seed);
            const std::vector<double> exact = ref::solve_exhaustive(p);
            ASSERT_EQ(exact.size(), size_t(n));
            const Outcome got = run(p, s);
            expect_optimal(p, got, s.epsgr);
            // The tolerance follows from the curvature of at least 0.3: an exact gap of 1e-7 keeps
            // x within about 1e-7 * sqrt(8) / 0.3, or 9.4e-7, of the optimum.
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(got.x[size_t(i)], exact[size_t(i)], 1e-5) << i;
            EXPECT_NEAR(got.w, ref::objective(p, exact), 1e-7);
        }
    }
}

// A batch size of 1024 is above every n tried, so those cases can take the whole problem as one
// set, while sizes 2 and 3 must reach the same answer through small subsets.
const TinyCase tiny_cases[] = {
    {"sum_pairs_of_two", true, 2, int64_t(1) << 28, Fill::block_fill},
    {"sum_sets_of_three_no_cache", true, 3, 0, Fill::kernel_fn},
    {"sum_whole_problem", true, 1024, int64_t(1) << 28, Fill::row_fill},
    {"box_sets_of_two_no_cache", false, 2, 0, Fill::block_fill},
    {"box_whole_problem", false, 1024, int64_t(1) << 28, Fill::kernel_fn},
};

INSTANTIATE_TEST_SUITE_P(Cases, BatchTiny, testing::ValuesIn(tiny_cases),
                         [](const testing::TestParamInfo<TinyCase> &i) { return i.param.name; });

// ---- against the pair method on problems of a few hundred variables ----------------

struct PairCase {
    const char *name;
    Kind kind;
    bool sum_constraint;
    int batch_size;
    int64_t maxcachesize;
    Fill fill;
};

class BatchAgainstPairs : public testing::TestWithParam<PairCase> {};

TEST_P(BatchAgainstPairs, SameObjectiveAndAnExactGapBelowEpsgr)
{
    const PairCase &c = GetParam();
    ref::Problem p = make(c.kind, c.sum_constraint);
    Settings pairs;
    pairs.method = PELKO::Method::pairs;
    pairs.epsgr = 1e-5;
    const Outcome reference = run(p, pairs);
    // The pair method judges its gap by gradients built from float rows, so the exact gap may come
    // out slightly above its epsgr; hence twice the tolerance. The batch result below has to meet
    // epsgr itself.
    expect_optimal(p, reference, pairs.epsgr + 1e-5);

    Settings batch;
    batch.batch_size = c.batch_size;
    batch.maxcachesize = c.maxcachesize;
    batch.fill = c.fill;
    batch.epsgr = 1e-5;
    Fills fills{&p.kernel, 0, {}, {}, 0, 0};
    const Outcome got = run(p, batch, &fills);
    expect_optimal(p, got, batch.epsgr);
    // Objectives are compared, not x, as dense_psd has directions without curvature and its
    // optimum need not be unique.
    const double w_ref = ref::objective(p, reference.x);
    EXPECT_NEAR(ref::objective(p, got.x), w_ref, 1e-6 * std::fabs(w_ref));

    // Blocks come only when asked for, never larger than the set.
    if (c.fill == Fill::block_fill) {
        EXPECT_FALSE(fills.block_sizes.empty());
        for (const int size : fills.block_sizes)
            EXPECT_LE(size, std::min(c.batch_size, p.n()));
    } else {
        EXPECT_TRUE(fills.block_sizes.empty());
    }
    // With room for every row, each kernel index is fetched once (the
    // start's gradient fetches its rows one by one, before any block).
    if (c.fill != Fill::kernel_fn && c.maxcachesize >= int64_t(4) * p.n() * p.n()) {
        // Counted by kernel index, not by variable, so variables with the same index have to be
        // served by one fetched row. For 300 variables the condition asks for 4 * 300 * 300 =
        // 360000 bytes, which big meets and ten_rows does not. kernel_fn is left out because entry
        // logs no rows.
        std::map<int, int> times;
        for (const int k : fills.rows_asked)
            ++times[k];
        for (const auto &kt : times)
            EXPECT_EQ(kt.second, 1) << "kernel index " << kt.first;
    }
}

const int64_t big = int64_t(1) << 28;
// 12000 bytes, or ten full float rows for 300 variables: fewer than the 16 or 32 variables of a
// full set.
const int64_t ten_rows = 10 * 300 * 4;

const PairCase pair_cases[] = {
    {"dense_psd_sum", Kind::dense_psd, true, 32, big, Fill::block_fill},
    {"dense_psd_box", Kind::dense_psd, false, 32, big, Fill::block_fill},
    {"dense_psd_sum_no_cache", Kind::dense_psd, true, 16, 0, Fill::kernel_fn},
    {"rbf_sum", Kind::rbf_svm, true, 64, big, Fill::block_fill},
    {"rbf_sum_ten_rows", Kind::rbf_svm, true, 32, ten_rows, Fill::block_fill},
    {"rbf_sum_no_cache_rows", Kind::rbf_svm, true, 16, 0, Fill::row_fill},
    {"rbf_box", Kind::rbf_svm, false, 64, big, Fill::row_fill},
    {"rbf_box_no_cache", Kind::rbf_svm, false, 16, 0, Fill::block_fill},
    {"rbf_whole_problem", Kind::rbf_svm, true, 1024, big, Fill::block_fill},
    {"repeated_index_sum", Kind::repeated_index, true, 32, big, Fill::block_fill},
    {"repeated_index_box_ten_rows", Kind::repeated_index, false, 32, ten_rows, Fill::kernel_fn},
    {"start_sum", Kind::rbf_svm_start, true, 32, big, Fill::block_fill},
    {"start_box_no_cache", Kind::rbf_svm_start, false, 16, 0, Fill::row_fill},
};

INSTANTIATE_TEST_SUITE_P(Cases, BatchAgainstPairs, testing::ValuesIn(pair_cases),
                         [](const testing::TestParamInfo<PairCase> &i) { return i.param.name; });

TEST(BatchReports, ARoundALineAndTheResultTheSameAtEveryLevel)
{
    ref::Problem p = make(Kind::rbf_svm, true);
    Settings s;
    s.verbosity = 0;
    std::string silent, marks, lines;
    const Outcome quiet = run(p, s, nullptr, &silent);
    ASSERT_GT(quiet.result, 0);
    EXPECT_EQ(silent, "");
    s.verbosity = 1;
    const Outcome one = run(p, s, nullptr, &marks);
    s.verbosity = 2;
    const Outcome two = run(p, s, nullptr, &lines);
    // rfind from position 0 can match at the very beginning alone, so these two are prefix tests:
    // level 1 writes bare marks, level 2 a line for the start, with all 300 variables, and then
    // lines for the rounds.
    EXPECT_EQ(marks.rfind("*+", 0), 0u) << marks;
    EXPECT_EQ(lines.rfind("* it:0 l:300 ", 0), 0u) << lines;
    EXPECT_NE(lines.find("\n+ it:"), std::string::npos) << lines;
    for (const Outcome *o : {&one, &two})
        for (size_t i = 0; i < quiet.x.size(); ++i)
            ASSERT_TRUE(same_bits(o->x[i], quiet.x[i])) << i;
}

// ---- the same bits for any pool ------------------------------------------------------

struct ThreadCase {
    const char *name;
    Kind kind;
    bool sum_constraint;
    int64_t maxcachesize;
};

class BatchThreads : public testing::TestWithParam<ThreadCase> {};

// Floating-point sums depend on the order of their terms, so a sum grouped by thread count could
// change the last bits of one step and from there the whole path. Comparing bits instead of
// tolerances catches that.
TEST_P(BatchThreads, OneTwoAndFifteenThreadsGiveTheSameBits)
{
    const ThreadCase &c = GetParam();
    ref::Problem p = make(c.kind, c.sum_constraint);
    Settings s;
    s.batch_size = 32;
    s.maxcachesize = c.maxcachesize;
    s.min_part = 1;  // every pass split as finely as the pool allows
    const Outcome serial = run(p, s);
    ASSERT_GT(serial.result, 0) << serial.error;
    for (const int threads : {1, 2, 15}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // The pool lives for one turn of the loop, so s.pool is cleared at the end of the turn,
        // before the pool it points to is destroyed.
        ThreadPool pool(threads);
        s.pool = &pool;
        const Outcome got = run(p, s);
        EXPECT_EQ(got.result, serial.result);
        EXPECT_TRUE(same_bits(got.w, serial.w));
        EXPECT_TRUE(same_bits(got.g_lo, serial.g_lo));
        EXPECT_TRUE(same_bits(got.g_hi, serial.g_hi));
        for (size_t i = 0; i < got.x.size(); ++i)
            ASSERT_TRUE(same_bits(got.x[i], serial.x[i])) << i;
        s.pool = nullptr;
    }
}

const ThreadCase thread_cases[] = {
    {"rbf_sum", Kind::rbf_svm, true, big},
    {"rbf_box_ten_rows", Kind::rbf_svm, false, ten_rows},
    {"start_sum_no_cache", Kind::rbf_svm_start, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, BatchThreads, testing::ValuesIn(thread_cases),
                         [](const testing::TestParamInfo<ThreadCase> &i) { return i.param.name; });

// ---- the caller's limits ----------------------------------------------------------------

struct LimitCase {
    const char *name;
    bool sum_constraint;
    int64_t max_iterations;  // -1: the steps the solve needs
};

class BatchLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(BatchLimits, StopAfterExactlyThatManyStepsWithGradientsCurrent)
{
    const LimitCase &c = GetParam();
    ref::Problem p = make(Kind::rbf_svm, c.sum_constraint);
    Settings s;
    const Outcome unlimited = run(p, s);
    // Ensures that 57 steps fall short of the optimum; if fewer were enough, the limit would not
    // be reached and those cases would test nothing.
    ASSERT_GT(unlimited.result, 100);
    s.max_iterations = c.max_iterations < 0 ? unlimited.result : c.max_iterations;
    const Outcome got = run(p, s);
    // A limit equal to the steps needed is no failure: the solver has to notice that it is done
    // before it reports the limit, and must have taken the same path to the last bit.
    if (c.max_iterations < 0) {
        EXPECT_EQ(got.result, unlimited.result);
        EXPECT_FALSE(got.limit_reached);
        for (size_t i = 0; i < got.x.size(); ++i)
            ASSERT_TRUE(same_bits(got.x[i], unlimited.x[i])) << i;
        return;
    }
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.error, "Iteration limit reached");
    EXPECT_TRUE(got.limit_reached);
    EXPECT_EQ(got.iterations, c.max_iterations);
    // The steps of the round cut short reached every gradient.
    expect_consistent(p, got);
    EXPECT_NEAR(got.w, ref::objective(p, got.x), 1e-6 * (1.0 + std::fabs(got.w)));
    // The objective (b + g)'x / 2 equals b'x - x'Ax / 2 and is maximized, so a run cut short must
    // end below the full one.
    EXPECT_LT(ref::objective(p, got.x), ref::objective(p, unlimited.x));
}

const LimitCase limit_cases[] = {
    {"one_step", true, 1},
    {"inside_a_later_round", true, 57},
    {"box_inside_a_later_round", false, 57},
    {"exactly_the_steps_the_solve_needs", true, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, BatchLimits, testing::ValuesIn(limit_cases),
                         [](const testing::TestParamInfo<LimitCase> &i) { return i.param.name; });

TEST(BatchLimits, TimeLimitEndsASolveThatWouldNeverEnd)
{
    ref::Problem p = ref::svm_problem(60, 10.0, 2.0, 3);
    Settings s;
    s.epsgr = 1e-300;  // far below what single-precision rows resolve
    // Left on, the progress guard could end the run before the time limit does, with a different
    // error.
    s.progress_check = false;
    s.max_seconds = 0.05;
    const Outcome got = run(p, s);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.error, "Time limit reached");
    EXPECT_TRUE(got.limit_reached);
    expect_consistent(p, got);
}

TEST(BatchLimits, TheProgressGuardEndsACyclingSolve)
{
    ref::Problem p = ref::svm_problem(60, 10.0, 2.0, 3);
    Settings s;
    s.epsgr = 1e-300;
    s.max_seconds = 60.0;  // a guard that never fires fails here, not by hanging
    const Outcome got = run(p, s);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.error.rfind("No progress", 0), 0u) << got.error;
    // The guard is not a limit set by the caller, so the flag stays false and tells the two kinds
    // of ending apart.
    EXPECT_FALSE(got.limit_reached);
    expect_consistent(p, got);
}

// ---- the poll and exceptions out of callbacks --------------------------------------------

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

TEST(BatchPoll, CalledThroughoutAndMayThrowAtAnyCall)
{
    ref::Problem p = make(Kind::rbf_svm_start, true);
    Poll count;
    Settings s;
    s.poll_fn = Poll::call;
    s.poll_closure = &count;
    ASSERT_GE(run(p, s).result, 0);
    ASSERT_GT(count.calls, 10);
    // Leaving at any poll leaks nothing (the sanitizer build checks).
    for (long at = 1; at <= count.calls; at += 1 + count.calls / 30) {
        SCOPED_TRACE("throw at poll " + std::to_string(at));
        Poll poll;
        poll.throw_at = at;
        s.poll_closure = &poll;
        EXPECT_THROW(run(p, s), std::runtime_error);
    }
}

class BatchFillThrows : public testing::TestWithParam<Fill> {};

TEST_P(BatchFillThrows, ExceptionLeavesRunAndTheObjectIsDestructible)
{
    ref::Problem p = make(Kind::rbf_svm_start, true);
    Settings s;
    s.fill = GetParam();
    s.maxcachesize = ten_rows;  // rows are fetched again and again
    Fills count{&p.kernel, 0, {}, {}, 0, 0};
    ASSERT_GE(run(p, s, &count).result, 0);
    ASSERT_GT(count.calls, 5);
    for (long at = 1; at <= count.calls; at += 1 + count.calls / 20) {
        SCOPED_TRACE("throw at fill " + std::to_string(at));
        // New Fills for each turn, as calls must start at 0 for throw_at to mean a call of this
        // run.
        Fills fills{&p.kernel, 0, {}, {}, 0, at};
        EXPECT_THROW(run(p, s, &fills), std::runtime_error);
    }
}

// kernel_fn is not among the values, as entry neither counts nor throws.
INSTANTIATE_TEST_SUITE_P(Fills, BatchFillThrows, testing::Values(Fill::row_fill, Fill::block_fill),
                         [](const testing::TestParamInfo<Fill> &i) { return fill_name(i.param); });

// ---- errors ---------------------------------------------------------------------------------

TEST(BatchErrors, ASetSmallerThanAPairIsRefusedBeforeAnythingChanges)
{
    for (const int size : {1, 0, -5}) {
        SCOPED_TRACE(size);
        ref::Problem p = make(Kind::rbf_svm_start, true);
        Settings s;
        s.batch_size = size;
        Fills fills{&p.kernel, 0, {}, {}, 0, 0};
        const Outcome got = run(p, s, &fills);
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.error, "batch_size must be at least 2");
        // This problem starts away from zero, so x equal to x0 shows that the start was neither
        // reset nor stepped from.
        EXPECT_EQ(got.x, p.x0);
        EXPECT_EQ(fills.calls, 0);
    }
}

TEST(BatchErrors, NegativeCurvatureIsReported)
{
    ref::Problem p = ref::identity_problem(4);
    // Makes A = -I. A step on one variable meets curvature -1, and one on a pair -1 - 1 - 2 * 0 =
    // -2, so the error must come with and without the sum. Even then x has to stay in its box,
    // with g belonging to it.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            p.kernel.at(i, j) = i == j ? -1.0 : 0.0;
    p.b = {1.0, -1.0, 0.5, -0.5};
    p.cmin.assign(4, -1.0);
    p.cmax.assign(4, 1.0);
    for (const bool sum_constraint : {true, false}) {
        p.sum_constraint = sum_constraint;
        const Outcome got = run(p, Settings());
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.error, "Function is not convex (negative curvature)");
        expect_consistent(p, got);
    }
}

// As the pair method: a gradient beyond inf_bound that no step can reach
// ends the run with an error, one that a finite partner can move goes to
// its bound.
struct HugeCase {
    const char *name;
    std::vector<double> b;
    double kernel_diagonal;
    std::vector<double> x0;
};

class BatchHugeGradient : public testing::TestWithParam<HugeCase> {};

TEST_P(BatchHugeGradient, EndsAsThePairMethodEnds)
{
    const HugeCase &c = GetParam();
    ref::Problem p = ref::identity_problem(2);
    p.kernel.at(0, 0) = p.kernel.at(1, 1) = c.kernel_diagonal;
    p.b = c.b;
    p.cmin = {-1.0, -1.0};
    p.cmax = {1.0, 1.0};
    p.x0 = c.x0;
    Settings pairs;
    pairs.method = PELKO::Method::pairs;
    const Outcome expected = run(p, pairs);
    const Outcome got = run(p, Settings());
    // Of result only the sign is compared, as the two methods may need different numbers of steps;
    // the message and x must agree exactly.
    EXPECT_EQ(got.result < 0, expected.result < 0);
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.x, expected.x);
}

const double inf = std::numeric_limits<double>::infinity();

// In huge_kernel_value b is finite and the size comes from the matrix: g = 0 - 1e30 * 0.5 = -5e29
// at the start. The last case gives an infinite gradient a finite partner, so a step is possible.
const HugeCase huge_cases[] = {
    {"plus_infinity", {inf, inf}, 1.0, {0.0, 0.0}},
    {"minus_infinity", {-inf, -inf}, 1.0, {0.0, 0.0}},
    {"beyond_inf_bound", {1e21, 1e21}, 1.0, {0.0, 0.0}},
    {"huge_kernel_value", {0.0, 0.0}, 1e30, {0.5, 0.5}},
    {"one_infinite_one_finite", {inf, 0.0}, 1.0, {0.0, 0.0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BatchHugeGradient, testing::ValuesIn(huge_cases),
                         [](const testing::TestParamInfo<HugeCase> &i) { return i.param.name; });

// ---- a cache that cannot grow ---------------------------------------------------------------

void *no_growth(void *data, size_t bytes)
{
    // A size of 0 is a release and has to go through, or memory would leak; any other size reports
    // failure by returning null, as realloc does.
    return bytes == 0 ? pelko_default_row_realloc(data, 0) : nullptr;
}

TEST(BatchMemory, RowsThatCannotBeKeptLiveForTheirRoundOnly)
{
    // The pair method needs two rows to step at all; the batch method
    // holds its rows in the round's block and solves without a cache.
    ref::Problem p = make(Kind::rbf_svm_start, true);
    // The hook is global, so it is put back right after the run, ahead of the checks; otherwise
    // solvers in later tests would get no memory for their rows.
    pelko_row_realloc = no_growth;
    const Outcome got = run(p, Settings());
    pelko_row_realloc = pelko_default_row_realloc;
    expect_optimal(p, got, Settings().epsgr);
}

// ---- after the pair method, on its cache -----------------------------------------------------

TEST(BatchStages, ContinuesAPairSolveOnItsShrunkCache)
{
    // The pair run leaves positions exchanged and rows cut short by
    // shrinking; the batch run must read them as they stand.
    ref::Problem p = make(Kind::rbf_svm, true);
    PELKO s(p.n());
    p.load(s);
    s.verbosity = 0;
    // A loose tolerance ends the pair run early and leaves work for the batch run, which the check
    // on r > 0 confirms.
    s.epsgr = 0.5;
    ref::CapturedOutput quiet;
    ASSERT_GE(s.run(true, false), 0);
    s.method = PELKO::Method::batch;
    s.batch_size = 32;
    s.epsgr = 1e-5;
    // The same solver object goes on with new settings, so the batch method starts from the x,
    // order and cached rows that the pair run left.
    const int r = s.run(false, false);
    ASSERT_GE(r, 0) << s.last_error;
    EXPECT_GT(r, 0);
    // The solve is already finished, so this call takes 0 steps; what it brings is the caller's
    // order, checked next, which lets s.g be copied below without mapping it through orig_index.
    ASSERT_EQ(s.run(false, true), 0);
    for (int q = 0; q < s.n; ++q)
        ASSERT_EQ(s.orig_index[q], q);
    Outcome got{r, ref::x_by_caller(s), std::vector<double>(s.g, s.g + s.n), s.w, s.g_lo,
                s.g_hi, s.iterations, "", false};
    expect_optimal(p, got, 1e-5);
}

} // namespace
