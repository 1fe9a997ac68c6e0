// Rows shared by the problems of one call against each problem's own block
// fill, bit for bit: one-vs-one pairs and folds of them, repeats in an index,
// sparse and full data, every kernel code, budgets from none to plenty, and
// many problems filling at once from threads of their own.
#include "strict_fp.h"
#include "kernel.h"
#include "pelkodata_shared_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using pelkodata_shared::SharedRows;

struct Data {
    std::size_t features, points;
    std::vector<double> full;              // column-major
    std::vector<std::size_t> start, row;   // the same values, compressed
    std::vector<double> value;
    kernel::FullData full_view() const { return {features, points, full.data()}; }
    kernel::SparseData sparse_view() const
    {
        return {features, points, start.data(), row.data(), value.data()};
    }
};

// About a third of the entries zero, so that the sparse form is sparse.
Data points_data(std::size_t features, std::size_t points, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Data d{features, points, {}, {0}, {}, {}};
    d.full.resize(features * points);
    for (std::size_t c = 0; c < points; ++c) {
        for (std::size_t f = 0; f < features; ++f) {
            const double v = uniform(random);
            const double kept = std::abs(v) < 0.33 ? 0.0 : v;
            d.full[c * features + f] = kept;
            if (kept != 0.0) {
                d.row.push_back(f);
                d.value.push_back(kept);
            }
        }
        d.start.push_back(d.row.size());
    }
    return d;
}

// One-vs-one pairs over `classes` classes of the points (point c in class
// c mod classes), each pair's members ascending; with folds, one pair
// problem per fold and pair, trained on the points outside the fold.
std::vector<std::vector<int>> pair_problems(int points, int classes, int folds)
{
    std::vector<std::vector<int>> problems;
    for (int fold = 0; fold < std::max(folds, 1); ++fold)
        for (int a = 0; a < classes; ++a)
            for (int b = a + 1; b < classes; ++b) {
                std::vector<int> members;
                for (int c = 0; c < points; ++c) {
                    const int k = c % classes;
                    const bool held_out = folds > 1 && (c / classes) % folds == fold;
                    if ((k == a || k == b) && !held_out)
                        members.push_back(c);
                }
                problems.push_back(members);
            }
    return problems;
}

struct Kernel {
    kernel::Code code;
    std::vector<double> p;
};

const Kernel kernels[] = {{kernel::Code::linear, {}},
                          {kernel::Code::polynomial, {0.5, 1.0, 3.0}},
                          {kernel::Code::gaussian, {0.7}},
                          {kernel::Code::sigmoid, {0.3, -0.2}}};

// What each problem's block fill gives without sharing, for blocks of
// rows drawn from its members and partners in a shuffled order of them.
struct Request {
    std::vector<int> rows, index;
};

Request request_for(const std::vector<int> &members, unsigned seed)
{
    std::mt19937 random(seed);
    Request r{members, members};
    std::shuffle(r.index.begin(), r.index.end(), random);
    std::shuffle(r.rows.begin(), r.rows.end(), random);
    r.rows.resize(std::min<std::size_t>(r.rows.size(), 7 + seed % 5));
    return r;
}

std::vector<float> own_fill(kernel::KernelRows &fill, const Request &r)
{
    std::vector<float> out(r.rows.size() * r.index.size());
    fill.fill_block(r.rows.data(), int(r.rows.size()), r.index.data(), int(r.index.size()),
                    out.data());
    return out;
}

std::vector<float> shared_fill(SharedRows &shared, int problem, kernel::KernelRows &fill,
                               const Request &r)
{
    std::vector<float> out(r.rows.size() * r.index.size(), -1.0f);
    SharedRows::Scratch scratch;
    shared.fill_block(problem, fill, scratch, r.rows.data(), int(r.rows.size()), r.index.data(),
                      int(r.index.size()), out.data());
    return out;
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Built in place (guaranteed copy elision): the object neither copies nor moves.
SharedRows make_shared(const std::vector<std::vector<int>> &problems, int points, int64_t budget)
{
    std::vector<const int *> members;
    std::vector<int> counts;
    for (const std::vector<int> &m : problems) {
        members.push_back(m.data());
        counts.push_back(int(m.size()));
    }
    return SharedRows(int(problems.size()), members.data(), counts.data(), points, budget);
}

} // namespace

TEST(SharedRows, EveryProblemGetsItsOwnFillsValuesForEveryKernelAndData)
{
    const Data data = points_data(9, 60, 1);
    const auto problems = pair_problems(60, 4, 3);  // 18 problems, atoms: class x fold
    for (const Kernel &k : kernels) {
        const kernel::Parameters parameters(k.code, k.p.data());
        for (const bool sparse : {false, true}) {
            kernel::KernelRows fill = sparse ? kernel::KernelRows(parameters, data.sparse_view())
                                             : kernel::KernelRows(parameters, data.full_view());
            SharedRows shared = make_shared(problems, 60, int64_t(1) << 30);
            ASSERT_TRUE(shared.worthwhile());
            // Twice over: the first round computes segments, the second reads them.
            for (int round = 0; round < 2; ++round)
                for (std::size_t j = 0; j < problems.size(); ++j) {
                    const Request r = request_for(problems[j], unsigned(j + 10 * round));
                    EXPECT_TRUE(same_bits(shared_fill(shared, int(j), fill, r), own_fill(fill, r)))
                        << "code " << int(k.code) << " sparse " << sparse << " problem " << j;
                }
            EXPECT_GT(shared.bytes(), 0);
        }
    }
}

TEST(SharedRows, ABudgetTooSmallForSomeSegmentsFillsTheRestAlone)
{
    const Data data = points_data(5, 80, 2);
    const kernel::Parameters gaussian(kernel::Code::gaussian, kernels[2].p.data());
    kernel::KernelRows fill(gaussian, data.full_view());
    const auto problems = pair_problems(80, 5, 0);
    // A segment is 16 points here: 64 bytes per row, so a few rows' worth.
    for (const int64_t budget : {int64_t(1), int64_t(64), int64_t(1000), int64_t(1) << 20}) {
        SharedRows shared = make_shared(problems, 80, budget);
        for (int round = 0; round < 2; ++round)
            for (std::size_t j = 0; j < problems.size(); ++j) {
                const Request r = request_for(problems[j], unsigned(j + 3 * round));
                EXPECT_TRUE(same_bits(shared_fill(shared, int(j), fill, r), own_fill(fill, r)))
                    << "budget " << budget << " problem " << j;
            }
        EXPECT_LE(shared.bytes(), budget);
    }
}

TEST(SharedRows, RepeatedPointsAndPointsOfNoProblem)
{
    const Data data = points_data(4, 30, 3);
    const kernel::Parameters gaussian(kernel::Code::gaussian, kernels[2].p.data());
    kernel::KernelRows fill(gaussian, data.full_view());
    // Points 25 .. 29 belong to no problem; 3 and 7 come twice in the first.
    const std::vector<std::vector<int>> problems = {
        {0, 3, 3, 4, 7, 8, 7, 12, 20}, {3, 4, 8, 12, 13, 14, 20, 21}, {0, 1, 2, 3, 13, 24}};
    SharedRows shared = make_shared(problems, 30, int64_t(1) << 20);
    ASSERT_TRUE(shared.worthwhile());
    for (std::size_t j = 0; j < problems.size(); ++j) {
        Request r{problems[j], problems[j]};
        EXPECT_TRUE(same_bits(shared_fill(shared, int(j), fill, r), own_fill(fill, r)));
        std::reverse(r.index.begin(), r.index.end());
        EXPECT_TRUE(same_bits(shared_fill(shared, int(j), fill, r), own_fill(fill, r)));
    }
}

TEST(SharedRows, NothingToShareOrNoBudgetIsNotWorthwhile)
{
    const std::vector<std::vector<int>> apart = {{0, 1, 2}, {3, 4}, {5, 6, 7}};
    EXPECT_FALSE(make_shared(apart, 8, int64_t(1) << 20).worthwhile());
    const auto pairs = pair_problems(30, 3, 0);
    EXPECT_FALSE(make_shared(pairs, 30, 0).worthwhile());
    EXPECT_TRUE(make_shared(pairs, 30, int64_t(1) << 20).worthwhile());
    // Three atoms of 10 points: below a mean of 11 the table is not made.
    std::vector<const int *> members;
    std::vector<int> counts;
    for (const std::vector<int> &m : pairs) {
        members.push_back(m.data());
        counts.push_back(int(m.size()));
    }
    EXPECT_TRUE(SharedRows(3, members.data(), counts.data(), 30, 1 << 20, 10.0).worthwhile());
    EXPECT_FALSE(SharedRows(3, members.data(), counts.data(), 30, 1 << 20, 11.0).worthwhile());
}

// The problems of a call fill from threads of their own, each with its own
// fill object as the module's kernels have; the segments they compute for
// each other, and the ones they wait for, give each its own values.
TEST(SharedRows, ProblemsFillingAtOnceFromTheirOwnThreads)
{
    const Data data = points_data(40, 1200, 4);
    const kernel::Parameters gaussian(kernel::Code::gaussian, kernels[2].p.data());
    const auto problems = pair_problems(1200, 6, 2);  // 30 problems
    for (const int64_t budget : {int64_t(1) << 30, int64_t(200000)}) {
        SharedRows shared = make_shared(problems, 1200, budget);
        std::vector<int> wrong(problems.size(), 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&, t] {
                kernel::KernelRows fill(gaussian, data.full_view());
                for (int round = 0; round < 4; ++round)
                    for (std::size_t j = std::size_t(t); j < problems.size(); j += 6) {
                        const Request r = request_for(problems[j], unsigned(j * 7 + round));
                        if (!same_bits(shared_fill(shared, int(j), fill, r), own_fill(fill, r)))
                            ++wrong[j];
                    }
            });
        for (std::thread &thread : threads)
            thread.join();
        for (std::size_t j = 0; j < problems.size(); ++j)
            EXPECT_EQ(wrong[j], 0) << "budget " << budget << " problem " << j;
    }
}

// The pair method's rows: a whole row computes the segments, a short one
// (shrinking has set most positions aside) reads them or fills alone.
TEST(SharedRows, RowsWholeAndShortAsTheRowFillGivesThem)
{
    const Data data = points_data(7, 90, 5);
    for (const bool sparse : {false, true}) {
        const kernel::Parameters gaussian(kernel::Code::gaussian, kernels[2].p.data());
        kernel::KernelRows fill = sparse ? kernel::KernelRows(gaussian, data.sparse_view())
                                         : kernel::KernelRows(gaussian, data.full_view());
        const auto problems = pair_problems(90, 3, 2);
        SharedRows shared = make_shared(problems, 90, int64_t(1) << 20);
        SharedRows::Scratch scratch;
        for (int round = 0; round < 2; ++round)
            for (std::size_t j = 0; j < problems.size(); ++j) {
                const Request r = request_for(problems[j], unsigned(j + round));
                const int n = int(r.index.size());
                for (const int k : r.rows)
                    for (const int from : {0, n / 3, n - 2}) {
                        std::vector<float> mine(std::size_t(n - from)), own(mine.size());
                        shared.fill_row(int(j), fill, scratch, k, r.index.data(), from, n, n,
                                        mine.data());
                        fill.fill(k, r.index.data(), from, n, own.data());
                        EXPECT_TRUE(same_bits(mine, own)) << "problem " << j << " from " << from;
                    }
            }
        EXPECT_GT(shared.bytes(), 0);
    }
}
