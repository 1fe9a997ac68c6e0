// Row cache: rows shared by kernel index, computed only as far as asked and
// in order, placed hot or cold in the recency list, evicted from its cold
// end, mirrored by position exchanges, and released once each.
#include "reference.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::pair<int, int>>;

// A symmetric matrix whose entries are not single-precision numbers.
ref::DenseKernel odd_kernel(int m)
{
    ref::DenseKernel k(m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            k.at(i, j) = 1.0 / (1.0 + i + j) + (i == j ? 0.1 : 0.0);
    return k;
}

std::vector<const PELKO::Arow *> recency_order(const PELKO &s)
{
    std::vector<const PELKO::Arow *> order;
    for (const PELKO::Arow *r = s.lru->next; r != s.lru; r = r->next) {
        EXPECT_EQ(r->next->prev, r);
        order.push_back(r);
        if (order.size() > size_t(s.n) + 1) {
            ADD_FAILURE() << "recency list does not close";
            break;
        }
    }
    return order;
}

// Every invariant of an existing cache, checked against the kernel itself
// once the deferred exchanges are applied.
void expect_consistent(PELKO &s, const ref::DenseKernel &k)
{
    ASSERT_NE(s.lru, nullptr);
    s.settle_rows();
    const std::vector<const PELKO::Arow *> order = recency_order(s);
    const std::set<const PELKO::Arow *> listed(order.begin(), order.end());
    std::set<const PELKO::Arow *> distinct;
    int64_t bytes = 0;
    for (int p = 0; p < s.n; ++p) {
        const PELKO::Arow *r = s.rows[p];
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->index, s.kernel_index[p]);
        EXPECT_EQ(r->diag, float(k.value(r->index, r->index)));
        for (int q = 0; q < s.n; ++q)
            EXPECT_EQ(r == s.rows[q], s.kernel_index[p] == s.kernel_index[q]) << p << " " << q;
        for (int q = 0; q < r->size; ++q)
            ASSERT_EQ(r->data[q], float(k.value(r->index, s.kernel_index[q])))
                << "row " << r->index << " entry " << q;
        if (r->size > 0) {
            EXPECT_TRUE(listed.count(r)) << "row " << r->index << " holds entries but is not listed";
        }
        if (!listed.count(r)) {
            EXPECT_EQ(r->prev, nullptr);
        }
        if (distinct.insert(r).second)
            bytes += 4 * int64_t(r->size);
    }
    EXPECT_EQ(s.cache_bytes, bytes);
}

std::vector<int> indices_of(const std::vector<const PELKO::Arow *> &rows)
{
    std::vector<int> out;
    for (const PELKO::Arow *r : rows)
        out.push_back(r->index);
    return out;
}

// ---- building: sharing and diagonal calls -----------------------------------

struct SharingCase {
    const char *name;
    std::vector<int> kernel_index;
};

class Sharing : public testing::TestWithParam<SharingCase> {};

TEST_P(Sharing, OneRowAndOneDiagonalCallPerKernelIndex)
{
    const std::vector<int> &ki = GetParam().kernel_index;
    const int n = int(ki.size());
    ref::DenseKernel k = odd_kernel(16);
    PELKO s(n);
    k.attach(s);
    for (int p = 0; p < n; ++p)
        s.kernel_index[p] = ki[size_t(p)];

    s.cache_init();
    Calls diagonal;
    std::set<int> seen;
    for (int v : ki)
        if (seen.insert(v).second)
            diagonal.emplace_back(v, v);
    EXPECT_EQ(k.log, diagonal);  // first occurrences, in position order
    EXPECT_EQ(s.cache_bytes, 0);
    EXPECT_EQ(s.lru->next, s.lru);
    EXPECT_EQ(s.lru->prev, s.lru);
    expect_consistent(s, k);

    // A row fetched through one position serves every position sharing it.
    k.log.clear();
    for (int p = 0; p < n; ++p)
        s.getrow(p, n, p % 2 == 0);
    EXPECT_EQ(k.log.size(), seen.size() * size_t(n));
    expect_consistent(s, k);

    s.cache_fini();
    EXPECT_EQ(s.lru, nullptr);
    EXPECT_EQ(s.cache_bytes, 0);
    s.cache_init();  // a second cache computes the diagonals again
    EXPECT_EQ(k.log.size(), seen.size() * size_t(n) + diagonal.size());
}

const SharingCase sharing_cases[] = {
    {"identity", {0, 1, 2, 3, 4}},
    {"all_same", {3, 3, 3, 3}},
    {"bucket_collisions", {7, 1, 7, 13, 1, 0}},  // 7 and 13 fall into bucket 1 with 1
    {"negative", {-1, 2, -1, -6, 2, -13}},
    {"empty", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Sharing, testing::ValuesIn(sharing_cases),
                         [](const testing::TestParamInfo<SharingCase> &i) { return i.param.name; });

// ---- fetching: only the missing entries, in order ----------------------------

TEST(Getrow, GrowsByTheMissingEntriesOnlyInPositionOrder)
{
    ref::DenseKernel k = odd_kernel(10);
    PELKO s(8);
    k.attach(s);
    const int ki[8] = {5, 9, 2, 9, 0, 1, 3, 4};
    for (int p = 0; p < 8; ++p)
        s.kernel_index[p] = ki[p];
    s.cache_init();
    k.log.clear();

    s.getrow(1, 3, true);
    EXPECT_EQ(k.log, (Calls{{9, 5}, {9, 9}, {9, 2}}));
    EXPECT_EQ(s.cache_bytes, 12);
    k.log.clear();

    const float *row = s.getrow(3, 7, false);  // shares kernel index 9
    EXPECT_EQ(k.log, (Calls{{9, 9}, {9, 0}, {9, 1}, {9, 3}}));
    EXPECT_EQ(s.cache_bytes, 28);
    for (int q = 0; q < 7; ++q)
        EXPECT_EQ(row[q], float(k.value(9, ki[q])));
    k.log.clear();

    EXPECT_EQ(s.getrow(1, 5, true), row);  // long enough: same array, no call
    EXPECT_EQ(s.getrow(3, 7, false), row);
    EXPECT_TRUE(k.log.empty());
    EXPECT_EQ(s.rows[1]->diag, float(k.value(9, 9)));
    expect_consistent(s, k);
}

// ---- placement and eviction ----------------------------------------------------

struct Fetch {
    int position;
    int len;
    bool hot;
};

struct PlacementCase {
    const char *name;
    std::vector<Fetch> fetches;
    std::vector<int> order;        // kernel indices, most recently used first
    int64_t budget;
    std::vector<int> after_clean;  // what remains listed after cache_clean
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, HotToTheFrontColdNewRowsToTheEvictionEnd)
{
    const PlacementCase &c = GetParam();
    ref::DenseKernel k = odd_kernel(5);
    PELKO s(5);
    k.attach(s);
    s.verbosity = 0;
    s.cache_init();
    for (const Fetch &f : c.fetches)
        s.getrow(f.position, f.len, f.hot);
    EXPECT_EQ(indices_of(recency_order(s)), c.order);
    s.maxcachesize = c.budget;
    s.cache_clean();
    EXPECT_EQ(indices_of(recency_order(s)), c.after_clean);
    EXPECT_LE(s.cache_bytes, c.budget);
    for (int p = 0; p < 5; ++p) {
        bool listed = false;
        for (int v : c.after_clean)
            listed = listed || v == p;
        if (!listed) {
            EXPECT_EQ(s.rows[p]->size, 0) << "row " << p;
        }
    }
    expect_consistent(s, k);
}

const PlacementCase placement_cases[] = {
    {"hot_rows_evicted_oldest_first", {{0, 1, true}, {1, 1, true}, {2, 1, true}}, {2, 1, 0}, 4, {2}},
    {"cold_new_row_goes_first", {{0, 1, true}, {1, 1, true}, {2, 1, false}}, {1, 0, 2}, 8, {1, 0}},
    {"cold_growth_keeps_its_place", {{0, 1, true}, {1, 1, true}, {0, 3, false}}, {1, 0}, 12, {1}},
    {"cold_refetch_changes_nothing", {{0, 1, true}, {1, 1, true}, {0, 1, false}}, {1, 0}, 4, {1}},
    {"hot_refetch_moves_to_front", {{0, 1, true}, {1, 1, true}, {0, 1, true}}, {0, 1}, 4, {0}},
    {"hot_growth_moves_to_front", {{0, 2, true}, {1, 1, true}, {0, 3, true}}, {0, 1}, 12, {0}},
    {"cold_rows_queue_at_the_end", {{0, 1, false}, {1, 1, false}, {2, 1, true}}, {2, 0, 1}, 8, {2, 0}},
    {"budget_met_exactly_evicts_nothing", {{0, 2, true}, {1, 1, false}}, {0, 1}, 12, {0, 1}},
    {"budget_zero_empties_the_list", {{0, 2, true}, {1, 1, false}, {3, 5, true}}, {3, 0, 1}, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Placement, testing::ValuesIn(placement_cases),
                         [](const testing::TestParamInfo<PlacementCase> &i) { return i.param.name; });

TEST(Eviction, EmptiesASharedRowForAllItsPositionsAndRecomputesOnDemand)
{
    ref::DenseKernel k = odd_kernel(3);
    PELKO s(4);
    k.attach(s);
    const int ki[4] = {2, 0, 2, 1};
    for (int p = 0; p < 4; ++p)
        s.kernel_index[p] = ki[p];
    s.verbosity = 0;
    s.cache_init();
    s.getrow(0, 4, true);
    s.getrow(1, 4, true);
    s.maxcachesize = 16;
    s.cache_clean();  // evicts the row of kernel index 2, the older one
    EXPECT_EQ(s.rows[0]->size, 0);
    EXPECT_EQ(s.rows[2]->size, 0);
    EXPECT_EQ(s.rows[0]->diag, float(k.value(2, 2)));
    EXPECT_EQ(s.rows[1]->size, 4);
    k.log.clear();
    s.getrow(2, 2, true);
    EXPECT_EQ(k.log, (Calls{{2, 2}, {2, 0}}));
    expect_consistent(s, k);
}

// ---- position exchanges ------------------------------------------------------------

TEST(CacheSwap, ExchangesEntriesAndTruncatesRowsThatCoverOnlyOne)
{
    ref::DenseKernel k = odd_kernel(6);
    PELKO s(6);
    k.attach(s);
    s.cache_init();
    s.getrow(0, 4, true);
    s.getrow(1, 6, true);
    s.getrow(2, 2, true);
    PELKO::Arow *r0 = s.rows[0], *r1 = s.rows[1], *r2 = s.rows[2], *r4 = s.rows[4];
    const std::vector<int> order = indices_of(recency_order(s));

    s.swap(1, 4);
    EXPECT_EQ(s.rows[1], r4);
    EXPECT_EQ(s.rows[4], r1);
    EXPECT_EQ(r0->size, 1);  // 1 < 4 <= 4: keeps entry 0 only
    EXPECT_EQ(r1->size, 6);  // both covered: entries exchanged once read
    s.settle_rows();
    EXPECT_EQ(r1->data[1], float(k.value(1, 4)));
    EXPECT_EQ(r1->data[4], float(k.value(1, 1)));
    EXPECT_EQ(r2->size, 1);
    EXPECT_EQ(s.cache_bytes, 4 * (1 + 6 + 1));
    expect_consistent(s, k);

    s.swap(0, 5);  // truncates r0 and r2 to nothing, but they stay listed
    EXPECT_EQ(r0->size, 0);
    EXPECT_NE(r0->prev, nullptr);
    EXPECT_EQ(indices_of(recency_order(s)), order);  // recency order is not changed
    expect_consistent(s, k);

    s.getrow(2, 3, false);  // an empty listed row is placed like a new one
    EXPECT_EQ(indices_of(recency_order(s)), std::vector<int>({1, 0, 2}));
    s.maxcachesize = 24;
    s.verbosity = 0;
    s.cache_clean();  // evicts r2 and stops
    EXPECT_EQ(indices_of(recency_order(s)), std::vector<int>({1, 0}));
    expect_consistent(s, k);
}

TEST(CacheSwap, WithoutACacheChangesNothing)
{
    PELKO s(3);
    s.cache_swap(0, 2);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(s.rows[p], nullptr);
    EXPECT_EQ(s.cache_bytes, 0);
}

// Random exchanges, one at a time and in batches, fetches and cleanups:
// every row getrow hands out holds the right entries for the positions as
// they stand, and so does every cached row once settled; shared rows are
// released once at the end.
TEST(CacheSwap, RandomExchangesKeepEveryRowValid)
{
    std::mt19937 rng(7);
    ref::DenseKernel k = odd_kernel(7);
    PELKO s(12);
    k.attach(s);
    for (int p = 0; p < 12; ++p)
        s.kernel_index[p] = (p * 5) % 7;  // every index shared
    s.verbosity = 0;
    s.maxcachesize = 4 * 20;
    s.cache_init();
    std::uniform_int_distribution<int> pos(0, 11), len(0, 12), action(0, 4), batch(1, 6);
    for (int step = 0; step < 2000; ++step) {
        switch (action(rng)) {
        case 0: s.swap(pos(rng), pos(rng)); break;
        case 1:
        case 2: {
            const int p = pos(rng), want = len(rng);
            const float *row = s.getrow(p, want, action(rng) < 2);
            for (int q = 0; q < want; ++q)
                ASSERT_EQ(row[q], float(k.value(s.kernel_index[p], s.kernel_index[q])))
                    << "step " << step << " row of position " << p << " entry " << q;
            break;
        }
        case 3: s.cache_clean(); break;
        default: {
            std::vector<int> log;
            for (int t = batch(rng); t > 0; --t) {
                const int i = pos(rng), j = pos(rng);
                std::swap(s.kernel_index[i], s.kernel_index[j]);
                log.insert(log.end(), {i, j});
            }
            s.cache_swap_batch(log.data(), int(log.size() / 2));
            break;
        }
        }
        if (step % 50 == 49)
            expect_consistent(s, k);
        if (testing::Test::HasFailure())
            FAIL() << "after step " << step;
    }
}

// A log longer than a few exchanges per position is applied to every row
// and dropped; rows read before and after stay right.
TEST(CacheSwap, LongLogOfDeferredExchangesIsSettledOnTheWay)
{
    std::mt19937 rng(3);
    ref::DenseKernel k = odd_kernel(5);
    PELKO s(5);
    k.attach(s);
    s.verbosity = 0;
    s.cache_init();
    for (int p = 0; p < 5; ++p)
        s.getrow(p, 5, true);
    std::uniform_int_distribution<int> pos(0, 4);
    for (int step = 0; step < 50000; ++step) {
        s.swap(pos(rng), pos(rng));
        if (step % 9999 == 0) {
            const int p = pos(rng);
            const float *row = s.getrow(p, 5, true);
            for (int q = 0; q < 5; ++q)
                ASSERT_EQ(row[q], float(k.value(s.kernel_index[p], s.kernel_index[q])));
        }
    }
    expect_consistent(s, k);
}

// Deferred exchanges hold memory that cache_bytes does not count: with the
// budget full they wait only up to 32 KB of log (4096 exchanges); a batch
// beyond that reaches every row at once.
TEST(CacheSwap, BatchBeyondTheLogsRoomReachesEveryRowAtOnce)
{
    const int n = 5000;
    ref::DenseKernel k = odd_kernel(7);
    for (const int count : {100, 4097}) {
        PELKO s(n);
        k.attach(s);
        for (int p = 0; p < n; ++p)
            s.kernel_index[p] = p % 7;
        s.verbosity = 0;
        s.cache_init();
        for (int p = 0; p < 7; ++p)
            s.getrow(p, n, true);
        s.maxcachesize = s.cache_bytes;  // full
        std::vector<int> log;
        for (int t = 0; t < count; ++t) {
            const int i = (t * 37) % n, j = (t * 101 + 3) % n;
            std::swap(s.kernel_index[i], s.kernel_index[j]);
            log.insert(log.end(), {i, j});
        }
        s.cache_swap_batch(log.data(), count);
        int stale = 0;
        for (int p = 0; p < 7; ++p)
            for (int q = 0; q < n; ++q)
                stale += s.rows[p]->data[q] != float(k.value(s.kernel_index[p], s.kernel_index[q]));
        if (count > 4096)
            EXPECT_EQ(stale, 0);
        else
            EXPECT_GT(stale, 0);  // still waiting for the next read
        expect_consistent(s, k);
    }
}

// ---- release ------------------------------------------------------------------------

TEST(CacheFini, ReleasesEveryRowOnceWhateverItsState)
{
    // The sanitizer build proves that nothing is freed twice or leaked.
    ref::DenseKernel k = odd_kernel(4);
    auto s = std::make_unique<PELKO>(9);
    k.attach(*s);
    for (int p = 0; p < 9; ++p)
        s->kernel_index[p] = p % 4;
    s->verbosity = 0;
    s->cache_init();
    s->getrow(0, 9, true);  // holding entries
    s->getrow(1, 9, true);
    s->getrow(2, 3, true);
    s->swap(1, 6);          // row of index 2 truncated but listed
    s->maxcachesize = 40;
    s->cache_clean();       // some evicted
    s->cache_fini();
    EXPECT_EQ(s->lru, nullptr);
    EXPECT_EQ(s->cache_bytes, 0);
    s->cache_fini();        // no cache: nothing to do
    s->cache_init();
    s->getrow(3, 9, false);
    s.reset();              // the destructor releases the live cache
}

TEST(CacheFini, EmptyProblemHasOnlyTheHead)
{
    ref::DenseKernel k = odd_kernel(1);
    PELKO s(0);
    k.attach(s);
    s.cache_init();
    ASSERT_NE(s.lru, nullptr);
    EXPECT_EQ(s.lru->next, s.lru);
    EXPECT_TRUE(k.log.empty());
    s.cache_fini();
    EXPECT_EQ(s.lru, nullptr);
}

}  // namespace
