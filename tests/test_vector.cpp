// Dense and sparse vectors: layout of the pair array (entries, terminator,
// capacity), growth, editing, merges and the refused inputs.

#include "messages.h"
#include "vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using Sparse = std::unique_ptr<velk_sparsevector_s, decltype(&velk_sparsevector_destroy)>;
using Dense = std::unique_ptr<velk_vector_s, decltype(&velk_vector_destroy)>;
using Entries = std::vector<std::pair<int, float>>;

// Exit predicate for the death tests: the child must die from abort(), so a normal exit with an
// error code does not pass.
const auto aborted = ::testing::KilledBySignal(SIGABRT);

// Builds through velk_sparsevector_set, so the entries may come in any order, a zero value stores
// nothing and a repeated index keeps the last value. Values stay double until the call narrows
// them.
Sparse make_sparse(const std::vector<std::pair<int, double>> &entries)
{
    Sparse v(velk_sparsevector_create(), velk_sparsevector_destroy);
    for (const auto &e : entries)
        velk_sparsevector_set(v.get(), e.first, e.second);
    return v;
}

// A sparse operand with no spare room: its terminator is the last slot of an
// allocation of its own, so a merge that walks past it is caught.
struct Exact {
    // Copies the entries as given, so they must already ascend. The pairs belong to slots and not
    // to the library: such a vector may be read, but must not be handed to a function that grows
    // or frees it. Copying an Exact would leave the copy pointing into the original's array.
    explicit Exact(const Entries &entries) : slots(entries.size() + 1)
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
            slots[i] = velk_sparsevector_pair_s{entries[i].first, entries[i].second};
        slots.back() = velk_sparsevector_pair_s{-1, 0.0f};
        vector.size = static_cast<int>(entries.size());
        vector.capacity = vector.size;
        vector.pairs = slots.data();
    }
    std::vector<velk_sparsevector_pair_s> slots;
    velk_sparsevector_s vector{};
};

// Needs at least two values, since velk_vector_create aborts on a smaller size.
Dense make_dense(std::initializer_list<float> values)
{
    Dense v(velk_vector_create(static_cast<int>(values.size())), velk_vector_destroy);
    int i = 0;
    for (float x : values)
        v->data[i++] = x;
    return v;
}

// Goes by size and not by the terminator, so a misplaced terminator shows up in expect_layout and
// does not shorten the list.
Entries stored_entries(const velk_sparsevector_s *v)
{
    Entries out;
    for (int i = 0; i < v->size; ++i)
        out.emplace_back(v->pairs[i].index, v->pairs[i].value);
    return out;
}

// Checks the entries and that every slot behind them, up to the last of the
// capacity + 1 slots, is free.
void expect_layout(const velk_sparsevector_s *v, const Entries &expected, int capacity)
{
    EXPECT_EQ(v->size, static_cast<int>(expected.size()));
    EXPECT_EQ(v->capacity, capacity);
    EXPECT_EQ(stored_entries(v), expected);
    // The bound is inclusive because the array has one slot more than its capacity. Even a full
    // vector thus has its terminator checked.
    for (int i = v->size; i <= v->capacity; ++i)
        EXPECT_EQ(v->pairs[i].index, -1) << "slot " << i;
}

// Messages of the default procedure are not flushed before the abort.
void send_stdout_to_stderr()
{
    // The order matters. Text already buffered goes to the old stdout first, or it would land in
    // front of the message and break the ^ anchor of the patterns. Unbuffered output then survives
    // the abort, and dup2 sends it to stderr, the only stream a death test matches.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

const float one_plus = 1.0f + 0x1p-12f; // its square needs 25 bits

// ---- Dense vectors ---------------------------------------------------------

TEST(DenseVector, SizeBelowTwoFailsTheAssertion)
{
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            velk_vector_create(1);
        },
        aborted, "^Assertion failed: pelko/vector:71\n$");
    // Two is the smallest size accepted, so this pins the boundary from the other side.
    Dense v(velk_vector_create(2), velk_vector_destroy);
    EXPECT_EQ(v->size, 2);
}

TEST(DenseVector, DotProductCoversTheShorterLength)
{
    // 1*4 + 2*5 + 3*6 = 32. Reading past the third element would bring in the 100s or memory
    // beyond the shorter array, so both argument orders are tried.
    Dense v = make_dense({1, 2, 3});
    Dense w = make_dense({4, 5, 6, 100, 100});
    EXPECT_EQ(velk_vector_dot_product(v.get(), w.get()), 32.0);
    EXPECT_EQ(velk_vector_dot_product(w.get(), v.get()), 32.0);
}

TEST(DenseVector, ProductsInFloatSummedInDouble)
{
    // (1 + 2^-12)^2 rounds to 1 + 2^-11 in float; 2^24 + 2 is lost in a float sum.
    Dense v = make_dense({one_plus, 4096, 1});
    // The float products are 1 + 2^-11, 2^24 and 1. Products taken in double would leave an extra
    // 2^-24 in the result, and a float sum would lose the small terms, so the exact comparison
    // separates all three ways of computing it.
    Dense w = make_dense({one_plus, 4096, 1});
    EXPECT_EQ(velk_vector_dot_product(v.get(), w.get()), 16777218.0 + 0x1p-11);
}

TEST(DenseVector, NonPositiveLengthGivesZero)
{
    Dense v = make_dense({1, 2});
    Dense w = make_dense({3, 4});
    for (int size : {0, -1}) {
        // The size is overwritten in place because the constructor function refuses such values.
        // Only v changes, so the shorter length decides in both argument orders.
        v->size = size;
        EXPECT_EQ(velk_vector_dot_product(v.get(), w.get()), 0.0) << "size " << size;
        EXPECT_EQ(velk_vector_dot_product(w.get(), v.get()), 0.0) << "size " << size;
    }
}

// ---- Sparse vectors: creation, growth, clearing ----------------------------

TEST(SparseVector, StartsEmptyWithCapacitySixteen)
{
    // Capacity 16 means 17 slots, all free here. Looking up an absent index gives 0 and is not an
    // error.
    Sparse v = make_sparse({});
    expect_layout(v.get(), {}, 16);
    EXPECT_EQ(velk_sparsevector_get(v.get(), 0), 0.0);
    EXPECT_EQ(velk_sparsevector_get(v.get(), 7), 0.0);
}

TEST(SparseVector, AscendingAppendsReallocateOnlyWhenFull)
{
    Sparse v = make_sparse({});
    std::vector<int> capacities{v->capacity};
    Entries expected;
    for (int i = 0; i < 109; ++i) {
        const velk_sparsevector_pair_s *before = v->pairs;
        // Taken before the call, since the append changes size and perhaps capacity. An append
        // into a vector with room must leave the array where it is, and one into a full vector
        // must move it.
        const bool had_room = v->size < v->capacity;
        velk_sparsevector_set(v.get(), 3 * i + 1, i + 1);
        expected.emplace_back(3 * i + 1, static_cast<float>(i + 1));
        if (had_room) {
            ASSERT_EQ(v->pairs, before) << "append " << i << " reallocated below capacity";
        } else {
            ASSERT_NE(v->pairs, before);
            capacities.push_back(v->capacity);
        }
    }
    // Each step adds 16 or half the old capacity, whichever is larger: 32 + 16 = 48, 48 + 24 = 72,
    // 72 + 36 = 108. The 109th append is the one that finds 108 slots full and grows to 162.
    EXPECT_EQ(capacities, (std::vector<int>{16, 32, 48, 72, 108, 162}));
    expect_layout(v.get(), expected, 162);
}

TEST(SparseVector, ClearGivesBackAllRoomAndGrowsToSixteenAgain)
{
    Sparse v = make_sparse({{1, 1.0}, {4, 2.0}});
    // After clearing, one slot with the terminator is still there, so lookups and merges work on
    // the vector without a special case for it.
    velk_sparsevector_clear(v.get());
    expect_layout(v.get(), {}, 0);
    EXPECT_EQ(velk_sparsevector_get(v.get(), 4), 0.0);
    Sparse w = make_sparse({{4, 3.0}});
    EXPECT_EQ(velk_sparsevector_dot_product(v.get(), w.get()), 0.0);

    velk_sparsevector_set(v.get(), 9, 2.5);
    expect_layout(v.get(), {{9, 2.5f}}, 16);
}

// ---- Sparse vectors: editing -----------------------------------------------

struct InsertCase {
    int index;
    Entries expected;
};

TEST(SparseVector, InsertionKeepsIndicesAscending)
{
    // The new index goes between the two entries, before both and after both.
    const InsertCase cases[] = {
        {5, {{2, 1.0f}, {5, 7.0f}, {9, 2.0f}}},
        {1, {{1, 7.0f}, {2, 1.0f}, {9, 2.0f}}},
        {12, {{2, 1.0f}, {9, 2.0f}, {12, 7.0f}}},
    };
    for (const InsertCase &c : cases) {
        SCOPED_TRACE(c.index);
        Sparse v = make_sparse({{2, 1.0}, {9, 2.0}});
        velk_sparsevector_set(v.get(), c.index, 7.0);
        expect_layout(v.get(), c.expected, 16);
        EXPECT_EQ(velk_sparsevector_get(v.get(), c.index), 7.0);
        EXPECT_EQ(velk_sparsevector_get(v.get(), 3), 0.0);
    }
}

TEST(SparseVector, InsertionIntoAFullVectorGrowsAndMoves)
{
    Sparse v = make_sparse({});
    Entries expected;
    for (int i = 0; i < 16; ++i) {
        velk_sparsevector_set(v.get(), 2 * i, i + 1);
        expected.emplace_back(2 * i, static_cast<float>(i + 1));
    }
    // Index 7 belongs between 6 in slot 3 and 8 in slot 4, so growth from 16 to 32 and a shift of
    // the 12 later entries happen in the same call. Looking up every entry afterwards shows that
    // none was lost or overwritten.
    velk_sparsevector_set(v.get(), 7, -1.0);
    expected.insert(expected.begin() + 4, {7, -1.0f});
    expect_layout(v.get(), expected, 32);
    for (const auto &e : expected)
        EXPECT_EQ(velk_sparsevector_get(v.get(), e.first), e.second) << "index " << e.first;
}

TEST(SparseVector, ReplacingAValueKeepsTheArray)
{
    Sparse v = make_sparse({{2, 1.0}, {9, 2.0}, {30, 3.0}});
    // Replacing needs no room, so pointers into the array stay valid across both calls.
    const velk_sparsevector_pair_s *before = v->pairs;
    velk_sparsevector_set(v.get(), 9, -4.5);
    velk_sparsevector_set(v.get(), 2, 8.0);
    EXPECT_EQ(v->pairs, before);
    expect_layout(v.get(), {{2, 8.0f}, {9, -4.5f}, {30, 3.0f}}, 16);
}

TEST(SparseVector, ZeroRemovesAndKeepsTheCapacity)
{
    // Both zeros compare equal to 0.0, so a negative zero must remove an entry as well. The calls
    // below try an absent index, the first entry and the last one.
    for (double zero : {0.0, -0.0}) {
        SCOPED_TRACE(std::signbit(zero) ? "-0" : "+0");
        Sparse v = make_sparse({{2, 1.0}, {9, 2.0}, {30, 3.0}});
        const velk_sparsevector_pair_s *before = v->pairs;
        velk_sparsevector_set(v.get(), 5, zero); // absent: nothing changes
        expect_layout(v.get(), {{2, 1.0f}, {9, 2.0f}, {30, 3.0f}}, 16);
        velk_sparsevector_set(v.get(), 2, zero);
        expect_layout(v.get(), {{9, 2.0f}, {30, 3.0f}}, 16);
        velk_sparsevector_set(v.get(), 30, zero);
        expect_layout(v.get(), {{9, 2.0f}}, 16);
        EXPECT_EQ(v->pairs, before);
    }
}

TEST(SparseVector, RemovalFromAFullVectorLeavesATerminatorForTheNextAppend)
{
    Sparse v = make_sparse({});
    for (int i = 0; i < 16; ++i)
        velk_sparsevector_set(v.get(), i, i + 1);
    ASSERT_EQ(v->size, v->capacity);
    const velk_sparsevector_pair_s *before = v->pairs;

    // Removing the first entry moves the other 15 down one slot. Slot 15 would keep a stale copy
    // of the last entry if it were not marked free, and a merge would then count that entry twice.
    velk_sparsevector_set(v.get(), 0, 0.0);
    EXPECT_EQ(v->size, 15);
    EXPECT_EQ(v->pairs[15].index, -1);
    EXPECT_EQ(v->pairs[16].index, -1);

    // The append takes slot 15 without growing, so slot 16 must already end the list.
    velk_sparsevector_set(v.get(), 100, 2.0);
    EXPECT_EQ(v->pairs, before);
    // Index i was stored with value i + 1, so the kept values run from 2 to 16. Their squares add
    // up to 1495, and the appended entry brings 4 more.
    Entries expected;
    for (int i = 1; i < 16; ++i)
        expected.emplace_back(i, static_cast<float>(i + 1));
    expected.emplace_back(100, 2.0f);
    expect_layout(v.get(), expected, 16);
    // 2^2 + ... + 16^2 for the kept entries plus 2^2 for the appended one.
    EXPECT_EQ(velk_sparsevector_dot_product(v.get(), v.get()), 1499.0);
}

TEST(SparseVector, ValuesAreNarrowedToFloat)
{
    // 1e-50 is below the smallest float and becomes 0.0f, yet its entry stays: the test for
    // removal looks at the double before narrowing. NaN is not equal to zero, so it is stored too.
    Sparse v = make_sparse({{3, 1e-50}, {4, 0.1}, {5, std::nan("")}});
    ASSERT_EQ(v->size, 3);
    EXPECT_EQ(v->pairs[0].index, 3);
    EXPECT_EQ(v->pairs[0].value, 0.0f);
    EXPECT_EQ(velk_sparsevector_get(v.get(), 3), 0.0);
    EXPECT_EQ(velk_sparsevector_get(v.get(), 4), static_cast<double>(0.1f));
    EXPECT_TRUE(std::isnan(velk_sparsevector_get(v.get(), 5)));
}

TEST(SparseVector, NegativeIndexIsRefused)
{
    Sparse v = make_sparse({{2, 1.0}});
    // A zero value is tried as well, because removal from an absent index is otherwise a silent
    // no-op. The index must be refused before that path is taken. Index -1 also marks free slots,
    // so storing it would end the list early.
    for (double value : {1.0, 0.0}) {
        EXPECT_EXIT(
            {
                send_stdout_to_stderr();
                velk_sparsevector_set(v.get(), -1, value);
            },
            aborted,
            "^Function velk_sparsevector_set\\(\\) has been given the negative index -1\n$");
    }
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            velk_sparsevector_set(v.get(), -7, 3.0);
        },
        aborted, "negative index -7\n$");
}

// ---- Sparse vectors: merges ------------------------------------------------

struct DotCase {
    Entries u;
    Entries w;
    double expected;
};

TEST(SparseVector, DotProductOverSharedIndices)
{
    // In the first case only 3 and 7 are shared: 2*5 + 4*0.5 = 12. The second fails if products
    // are taken in double, the third if the sum is kept in float, since 2^24 + 1 + 1 would stay at
    // 2^24. The last has an operand that starts with its terminator.
    const DotCase cases[] = {
        {{{0, 1}, {3, 2}, {7, 4}, {9, 1}}, {{3, 5}, {6, 1}, {7, 0.5f}}, 12.0},
        {{{2, one_plus}}, {{2, one_plus}, {5, 1}}, 1.0 + 0x1p-11},
        {{{1, 4096}, {2, 1}, {4, 1}}, {{1, 4096}, {2, 1}, {3, 8}, {4, 1}}, 16777218.0},
        {{}, {{1, 2}}, 0.0},
    };
    for (const DotCase &c : cases) {
        SCOPED_TRACE(c.expected);
        Exact u(c.u);
        Exact w(c.w);
        EXPECT_EQ(velk_sparsevector_dot_product(&u.vector, &w.vector), c.expected);
        EXPECT_EQ(velk_sparsevector_dot_product(&w.vector, &u.vector), c.expected);
    }
}

TEST(SparseVector, CombineWithItselfCancelsToAnEmptyVector)
{
    Sparse u = make_sparse({{1, 2.0}, {4, -3.0}, {7, 0.5}});
    // Both operands are the same vector, so the merge must only read them. The result has capacity
    // 0, which shows that room is sized by the entries that remain and not by the operands.
    Sparse r(velk_sparsevector_combine(u.get(), 1.0, u.get(), -1.0), velk_sparsevector_destroy);
    expect_layout(r.get(), {}, 0);
    expect_layout(u.get(), {{1, 2.0f}, {4, -3.0f}, {7, 0.5f}}, 16);
}

TEST(SparseVector, CombineKeepsAnEntryOfOneOperandScaledToZero)
{
    Sparse u = make_sparse({{1, 2.0}});
    Sparse w = make_sparse({{3, 4.0}});
    // Only entries present in both operands are dropped when they cancel. Index 1 exists in u
    // alone and stays as an explicit 0.0f, so a combined vector can hold zeros that
    // velk_sparsevector_set would not store.
    Sparse r(velk_sparsevector_combine(u.get(), 0.0, w.get(), 1.0), velk_sparsevector_destroy);
    expect_layout(r.get(), {{1, 0.0f}, {3, 4.0f}}, 2);
}

TEST(SparseVector, CombineMergesAndDropsCancelledSharedEntries)
{
    const Entries u_entries{{0, 1}, {2, 3}, {5, -2}, {8, 1}};
    const Entries w_entries{{2, 1.5f}, {4, 2}, {5, -4}};
    Exact u(u_entries);
    Exact w(w_entries);
    // 5: 2*(-2) - (-4) = 0 is dropped.
    const Entries expected{{0, 2.0f}, {2, 4.5f}, {4, -2.0f}, {8, 2.0f}};
    // Either operand may be the one that runs out first.
    Sparse r(velk_sparsevector_combine(&u.vector, 2.0, &w.vector, -1.0),
             velk_sparsevector_destroy);
    // The capacity is 4, the number of merged entries, although the operands hold 7 together. Here
    // w runs out first and 8 comes from the rest of u; the swapped call below covers the other
    // tail.
    expect_layout(r.get(), expected, 4);
    Sparse s(velk_sparsevector_combine(&w.vector, -1.0, &u.vector, 2.0),
             velk_sparsevector_destroy);
    expect_layout(s.get(), expected, 4);
    EXPECT_EQ(stored_entries(&u.vector), u_entries);
    EXPECT_EQ(stored_entries(&w.vector), w_entries);
}

TEST(SparseVector, CombineCancelsInDoubleBeforeNarrowing)
{
    // In float the coefficient 1 + 2^-30 is 1 and the entry would cancel.
    Sparse u = make_sparse({{1, 1.0}});
    // (1 + 2^-30) * 1 - 1 is exactly 2^-30 in double, and a float can hold that small result. Only
    // the finished sum may be narrowed, not the coefficients or the single products.
    Sparse r(velk_sparsevector_combine(u.get(), 1.0 + 0x1p-30, u.get(), -1.0),
             velk_sparsevector_destroy);
    expect_layout(r.get(), {{1, 0x1p-30f}}, 1);
}

} // namespace
