// The worker pool: every part runs exactly once, failures come back as the
// lowest failing part's exception, the inline mode, and a pool reused for
// many short jobs in a row (the solver's pattern) or started and stopped
// many times (a module's pattern).

#include "thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct PartError : std::runtime_error {
    explicit PartError(int part) : std::runtime_error(std::to_string(part)), part(part) {}
    int part;
};

std::vector<int> run_counts(ThreadPool &pool, int parts)
{
    std::unique_ptr<std::atomic<int>[]> counts(new std::atomic<int>[parts]);
    for (int p = 0; p < parts; ++p)
        counts[p] = 0;
    pool.run(parts, [&](int part) { counts[part].fetch_add(1); });
    std::vector<int> result(parts);
    for (int p = 0; p < parts; ++p)
        result[p] = counts[p].load();
    return result;
}

TEST(ThreadPool, SizeCountsTheCallingThread)
{
    EXPECT_EQ(ThreadPool(-3).size(), 1);
    EXPECT_EQ(ThreadPool(0).size(), 1);
    EXPECT_EQ(ThreadPool(1).size(), 1);
    EXPECT_EQ(ThreadPool(4).size(), 4);
    EXPECT_GE(hardware_threads(), 1);
}

TEST(ThreadPool, EveryPartRunsExactlyOnce)
{
    for (int threads : {1, 2, 4, 15}) {
        ThreadPool pool(threads);
        for (int parts : {0, 1, 2, 3, 4, 5, 16, 1000}) {
            const std::vector<int> counts = run_counts(pool, parts);
            EXPECT_EQ(counts, std::vector<int>(parts, 1)) << threads << " threads, " << parts << " parts";
        }
    }
}

TEST(ThreadPool, InlineModeRunsThePartsInOrderOnTheCaller)
{
    ThreadPool pool(1);
    std::vector<int> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool on_caller = true;
    pool.run(5, [&](int part) {
        order.push_back(part);
        on_caller = on_caller && std::this_thread::get_id() == caller;
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(on_caller);
}

TEST(ThreadPool, WorkersShareTheParts)
{
    // Parts that wait for each other can only finish when they run at once.
    ThreadPool pool(4);
    std::atomic<int> arrived{0};
    pool.run(4, [&](int) {
        arrived.fetch_add(1);
        while (arrived.load() < 4)
            std::this_thread::yield();
    });
    EXPECT_EQ(arrived.load(), 4);
}

TEST(ThreadPool, TheCallerRunsTheFirstPart)
{
    // Workers waiting for a job would otherwise take every part of a short
    // one and leave the caller idle.
    ThreadPool pool(15);
    const std::thread::id caller = std::this_thread::get_id();
    for (int job = 0; job < 200; ++job) {
        std::thread::id first;
        pool.run(4, [&](int part) {
            if (part == 0)
                first = std::this_thread::get_id();
        });
        ASSERT_EQ(first, caller) << "job " << job;
    }
}

TEST(ThreadPool, RethrowsTheLowestFailingPartAfterRunningAll)
{
    for (int threads : {1, 4}) {
        ThreadPool pool(threads);
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::atomic<int> ran{0};
            try {
                pool.run(40, [&](int part) {
                    ran.fetch_add(1);
                    if (part == 31 || part == 7 || part == 19)
                        throw PartError(part);
                });
                ADD_FAILURE() << "no exception";
            } catch (const PartError &e) {
                EXPECT_EQ(e.part, 7);
            }
            EXPECT_EQ(ran.load(), 40);
        }
        // The pool is usable again after a failure.
        EXPECT_EQ(run_counts(pool, 9), std::vector<int>(9, 1));
    }
}

TEST(ThreadPool, ReusedForManyShortJobs)
{
    ThreadPool pool(4);
    std::vector<long> sums(8, 0);
    for (int job = 0; job < 20000; ++job)
        pool.run(8, [&](int part) { sums[part] += job; });
    const long expected = 20000L * 19999L / 2;
    EXPECT_EQ(sums, std::vector<long>(8, expected));
}

TEST(ThreadPool, StartedAndStoppedManyTimes)
{
    int total = 0;
    for (int round = 0; round < 200; ++round) {
        ThreadPool pool(1 + round % 6);
        std::atomic<int> ran{0};
        pool.run(round % 7, [&](int) { ran.fetch_add(1); });
        total += ran.load();
    }
    int expected = 0;
    for (int round = 0; round < 200; ++round)
        expected += round % 7;
    EXPECT_EQ(total, expected);
}

} // namespace
