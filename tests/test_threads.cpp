// Threads: the pool runs every part once and hands the first exception to
// the caller; a solve gives bit for bit the same steps and x whatever the
// pool, with parts small enough that every sweep is split, at odd places.
#include "reference.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- the pool -------------------------------------------------------------------

TEST(ThreadPool, RunsEveryPartOnceRunAfterRun)
{
    // A pool of 0 threads behaves like one of 1: the calling thread counts, so the size never
    // drops below 1.
    for (int threads : {0, 1, 2, 5}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.size(), threads > 1 ? threads : 1);
        for (int parts : {0, 1, 3, 17}) {
            // The vector value-initializes its counters to zero. They are not reset between the 50
            // rounds, so a part skipped in one round or run twice in another shifts its total away
            // from 50.
            std::vector<std::atomic<int>> calls(size_t(parts) + 1);
            for (int round = 0; round < 50; ++round)
                pool.run(parts, [&](int part) { calls[size_t(part)].fetch_add(1); });
            for (int p = 0; p < parts; ++p)
                EXPECT_EQ(calls[size_t(p)].load(), 50) << threads << " threads, part " << p;
        }
    }
}

TEST(ThreadPool, EveryPartOnceOverManyShortRunsOfChangingSize)
{
    // Runs microseconds apart whose part counts change: a worker that read
    // the state of a finished run must not take a part of the next one.
    ThreadPool pool(8);
    std::mt19937 rng(1);
    // Part counts reach at most 2 + 39 = 41, so the slots from 41 up must stay at zero. They catch
    // a part number that does not belong to the current run.
    std::vector<std::atomic<int>> calls(64);
    int faults = 0;
    for (int round = 0; round < 20000 && faults == 0; ++round) {
        const int parts = 2 + int(rng() % 40);
        for (auto &c : calls)
            c.store(0);
        pool.run(parts, [&](int part) { calls[size_t(part)].fetch_add(1); });
        // A slot below parts must read exactly 1 and each slot above it 0. The outer loop stops
        // after the first round with a fault, so the failure is not buried under thousands of
        // later rounds.
        for (int p = 0; p < 64; ++p)
            faults += calls[size_t(p)].load() != (p < parts ? 1 : 0);
    }
    EXPECT_EQ(faults, 0);
}

TEST(ThreadPool, RethrowsTheFirstExceptionAfterEveryPartEnded)
{
    for (int threads : {1, 4}) {
        ThreadPool pool(threads);
        std::atomic<int> ended{0};
        // Parts 1, 4 and 7 throw. Each one counts itself before throwing, so the total of 8
        // includes the failing parts.
        EXPECT_THROW(pool.run(8,
                              [&](int part) {
                                  ended.fetch_add(1);
                                  if (part % 3 == 1)
                                      throw std::runtime_error("part");
                              }),
                     std::runtime_error);
        // Every part runs, inline as on workers (thread_pool.h).
        EXPECT_EQ(ended.load(), 8);
        // Still usable afterwards.
        std::atomic<int> calls{0};
        pool.run(6, [&](int) { calls.fetch_add(1); });
        EXPECT_EQ(calls.load(), 6);
    }
}

// ---- solves ---------------------------------------------------------------------

struct ThreadCase {
    // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    bool sum_constraint;
    int64_t maxcachesize;
    bool shared;  // variables share kernel rows
    double C;
};

class SameResult : public testing::TestWithParam<ThreadCase> {};

// Builds the same problem on every call, apart from the settings of the case. With shared rows, v
// * 7 leaves the same remainder as 7 when divided by v - 1, so variables 3 and 7 take row 1 and
// every fourth one from 11 on takes row 7. The remainder is always below v - 1, so a variable
// never names itself.
ref::Problem thread_problem(const ThreadCase &c)
{
    const int n = 400;
    ref::Problem base = ref::svm_problem(n, c.C, 2.0, 11);
    if (!c.shared) {
        base.sum_constraint = c.sum_constraint;
        return base;
    }
    // Every fourth variable repeats an earlier point.
    for (int v = 3; v < n; v += 4)
        base.kernel_index[size_t(v)] = (v * 7) % (v - 1);
    base.sum_constraint = c.sum_constraint;
    return base;
}

struct Solution {
    int result;
    std::vector<double> x;
    double w, g_lo, g_hi;
};

// Uses a new solver for each call, so no cached rows or state pass from one run to the next. The
// pool is only borrowed and may be null, which gives the serial run.
Solution solve(ref::Problem &p, int64_t maxcachesize, ThreadPool *pool, int min_part)
{
    PELKO s(p.n());
    p.load(s);
    s.maxcachesize = maxcachesize;
    s.pool = pool;
    s.min_part = min_part;
    ref::CapturedOutput quiet;
    const int r = s.run(true, true);
    return {r, ref::x_by_caller(s), s.w, s.g_lo, s.g_hi};
}

// Stricter than ==: it tells +0 from -0, and a NaN matches another with the same bits. A rounding
// difference in the last digit is enough to fail.
bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_P(SameResult, ForAnyPoolAndAnySplit)
{
    const ThreadCase &c = GetParam();
    ref::Problem p = thread_problem(c);
    // The reference run has no pool, and its smallest part of 4096 exceeds the 400 variables.
    const Solution serial = solve(p, c.maxcachesize, nullptr, 4096);
    // Without this check, two solves that both failed or took no step would agree and prove
    // nothing.
    ASSERT_GT(serial.result, 0);
    for (int threads : {3, 8}) {
        ThreadPool pool(threads);
        // Parts of at least 1 allow the finest split. 37 does not divide 400 (10 * 37 leaves 30),
        // so the boundaries fall at uneven places.
        for (int min_part : {1, 37}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, parts of at least " +
                         std::to_string(min_part));
            const Solution got = solve(p, c.maxcachesize, &pool, min_part);
            EXPECT_EQ(got.result, serial.result);
            EXPECT_TRUE(same_bits(got.w, serial.w));
            EXPECT_TRUE(same_bits(got.g_lo, serial.g_lo));
            EXPECT_TRUE(same_bits(got.g_hi, serial.g_hi));
            ASSERT_EQ(got.x.size(), serial.x.size());
            for (size_t i = 0; i < got.x.size(); ++i)
                ASSERT_TRUE(same_bits(got.x[i], serial.x[i])) << i;
        }
    }
}

// The cache sizes are in bytes: 2^28 is ample for 400 variables, 0 leaves no room for rows, and 40
// * 400 * 4 = 64000 is about 40 rows of 400 single-precision values, which forces rows to be
// replaced during the solve.
const ThreadCase thread_cases[] = {
    {"pairs", true, int64_t(1) << 28, false, 10.0},
    {"pairs_large_C", true, int64_t(1) << 28, false, 1000.0},
    {"pairs_no_cache", true, 0, false, 10.0},
    {"pairs_shared_rows", true, int64_t(1) << 28, true, 10.0},
    {"single", false, int64_t(1) << 28, false, 10.0},
    {"single_shared_rows_small_cache", false, 40 * 400 * 4, true, 10.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, SameResult, testing::ValuesIn(thread_cases),
                         [](const testing::TestParamInfo<ThreadCase> &i) { return i.param.name; });

} // namespace
