// The kernel unit against the merge written out here from its definition:
// ravelin's matrices and the solver's rows, bit for bit, for every code, for
// sparse and full data, across row counts, patterns and special values, and
// for any number of threads; the poll between chunks of a matrix.

// The reference sums must round as the unit's do: no fused multiply-add.
#include "strict_fp.h"
#include "kernel.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

// Bytes that operator new hands out on a thread while it counts them: what
// a kernel object's construction takes from the heap.
namespace heap_count {
thread_local bool on = false;
thread_local std::size_t bytes = 0;
} // namespace heap_count

void *operator new(std::size_t size)
{
    if (heap_count::on)
        heap_count::bytes += size;
    void *p = std::malloc(size > 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// The replacements pair malloc with free by design; GCC's pairing check
// sees only the free of what operator new returned once both are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using kernel::Code;

// ---- data ------------------------------------------------------------------------

// Compressed columns owned by the test.
struct Sparse {
    std::size_t rows = 0, columns = 0;
    std::vector<std::size_t> start{0}, row;
    std::vector<double> value;

    kernel::SparseData view() const
    {
        kernel::SparseData X;
        X.rows = rows;
        X.columns = columns;
        X.start = start.data();
        X.row = row.data();
        X.value = value.data();
        return X;
    }
    void add(std::size_t r, double v)
    {
        row.push_back(r);
        value.push_back(v);
    }
    void end_column()
    {
        start.push_back(row.size());
        ++columns;
    }
};

struct Full {
    std::size_t rows = 0, columns = 0;
    std::vector<double> value;
    kernel::FullData view() const { return {rows, columns, value.data()}; }
};

// What sparse(X) stores: every entry that is not zero (NaN included).
Sparse sparse_of(const Full &X)
{
    Sparse S;
    S.rows = X.rows;
    for (std::size_t c = 0; c < X.columns; ++c) {
        for (std::size_t r = 0; r < X.rows; ++r)
            if (X.value[r + c * X.rows] != 0.0)
                S.add(r, X.value[r + c * X.rows]);
        S.end_column();
    }
    return S;
}

// Random columns with a share of stored rows; some columns empty, some rows
// held by every column (the sweep's dense rows), values of both signs.
Sparse random_sparse(std::size_t rows, std::size_t columns, double density, unsigned seed,
                     std::size_t full_row = static_cast<std::size_t>(-1))
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    Sparse S;
    S.rows = rows;
    for (std::size_t c = 0; c < columns; ++c) {
        if (c % 11 != 5)
            for (std::size_t r = 0; r < rows; ++r)
                if (r == full_row || unit(rng) < density)
                    S.add(r, normal(rng));
        S.end_column();
    }
    return S;
}

// Full data with exact zeros of both signs, infinities, NaN and tiny values.
Full special_full(std::size_t rows, std::size_t columns, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 19);
    std::normal_distribution<double> normal(0.0, 1.0);
    Full X{rows, columns, std::vector<double>(rows * columns)};
    for (double &v : X.value) {
        switch (pick(rng)) {
        case 0: case 1: case 2: case 3: v = 0.0; break;
        case 4: case 5: v = -0.0; break;
        case 6: v = std::numeric_limits<double>::infinity(); break;
        case 7: v = std::numeric_limits<double>::quiet_NaN(); break;
        case 8: v = 1e-200 * normal(rng); break;
        default: v = normal(rng); break;
        }
    }
    return X;
}

// ---- the definition, written out ------------------------------------------------

double merged_sum(const Sparse &U, std::size_t i, const Sparse &V, std::size_t k, bool squares)
{
    std::size_t a = U.start[i], a_end = U.start[i + 1];
    std::size_t c = V.start[k], c_end = V.start[k + 1];
    double sum = 0.0;
    while (a < a_end || c < c_end) {
        const bool take_u = a < a_end && (c >= c_end || U.row[a] <= V.row[c]);
        const bool take_v = c < c_end && (a >= a_end || V.row[c] <= U.row[a]);
        if (take_u && take_v) {
            const double d = U.value[a] - V.value[c];
            sum += squares ? d * d : U.value[a] * V.value[c];
        } else if (take_u) {
            if (squares)
                sum += U.value[a] * U.value[a];
        } else if (squares) {
            sum += V.value[c] * V.value[c];
        }
        a += take_u;
        c += take_v;
    }
    return sum;
}

struct Kernel {
    Code code;
    std::vector<double> p;
};

double reference(const Kernel &k, const Sparse &U, std::size_t i, const Sparse &V, std::size_t j)
{
    switch (k.code) {
    case Code::linear: return merged_sum(U, i, V, j, false);
    case Code::polynomial: return std::pow(merged_sum(U, i, V, j, false) * k.p[0] + k.p[1], k.p[2]);
    case Code::gaussian: return std::exp(merged_sum(U, i, V, j, true) * (-k.p[0]));
    case Code::sigmoid: return std::tanh(merged_sum(U, i, V, j, false) * k.p[0] + k.p[1]);
    default: return 0.0;
    }
}

// Bit for bit, but any NaN is the same as any other: which operand's sign
// and payload a NaN carries on is the compiler's and the processor's choice.
bool same_bits(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_bits(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

const std::vector<Kernel> kernels = {
    {Code::linear, {}}, {Code::polynomial, {0.37, 1.25, 3}}, {Code::polynomial, {1, -0.5, 0.5}},
    {Code::gaussian, {0.37}}, {Code::gaussian, {0}}, {Code::sigmoid, {0.37, -0.5}},
    {Code::none, {}}};

double nan_marker()
{
    const unsigned long long bits = 0x7ff8dead0000beefULL;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void never_poll() {}

std::vector<double> matrix(const Kernel &k, const Sparse &U, const Sparse &V, ThreadPool &pool,
                           void (*poll)() = never_poll, double poll_seconds = 0.1)
{
    std::vector<double> out(U.columns * V.columns, nan_marker());
    kernel::MatrixFill fill(kernel::Parameters(k.code, k.p.data()), U.view(), V.view(),
                            pool.size());
    fill.fill(pool, out.data(), poll, poll_seconds);
    return out;
}

void expect_reference_matrix(const Kernel &k, const Sparse &U, const Sparse &V, int threads)
{
    ThreadPool pool(threads);
    const std::vector<double> K = matrix(k, U, V, pool);
    int wrong = 0;
    for (std::size_t j = 0; j < V.columns; ++j)
        for (std::size_t i = 0; i < U.columns; ++i)
            if (!same_bits(K[i + j * U.columns], reference(k, U, i, V, j)) && ++wrong <= 3)
                ADD_FAILURE() << "code " << int(k.code) << ", " << threads << " threads, ("
                              << i << ", " << j << "): " << K[i + j * U.columns] << " vs "
                              << reference(k, U, i, V, j);
    EXPECT_EQ(wrong, 0);
}

// ---- matrices ---------------------------------------------------------------------

TEST(KernelMatrix, EqualsTheMergeForEveryCodeShapeAndThreadCount)
{
    const Sparse X = random_sparse(30, 75, 0.3, 1, 4);
    const Sparse taller = random_sparse(34, 41, 0.35, 2, 33);
    const Sparse shorter = random_sparse(12, 29, 0.5, 3);
    const Sparse hashed = random_sparse(100000, 6, 0.0002, 4);  // takes the merges
    const Sparse X_copy = X;                                    // same data, other arrays
    const std::vector<std::pair<const Sparse *, const Sparse *>> pairs = {
        {&X, &taller}, {&taller, &X}, {&X, &shorter}, {&shorter, &X}, {&X, &X},
        {&X, &X_copy}, {&hashed, &hashed}, {&hashed, &X}};
    for (const auto &pair : pairs)
        for (const Kernel &k : kernels)
            for (int threads : {1, 3, 8})
                expect_reference_matrix(k, *pair.first, *pair.second, threads);
}

// ravelin weighs a call's memory before anything is allocated, from
// working_bytes: it must cover what a fill's tables take, in every mode
// (the merges, the dot products, the Gaussian sweep with and without dense
// heavy rows, against itself or not) and for any number of lanes.
TEST(KernelMatrix, WorkingBytesCoverWhatAFillAllocates)
{
    const Sparse X = random_sparse(30, 75, 0.3, 1, 4);
    const Sparse heavy = random_sparse(40, 300, 0.05, 6, 7);
    const Sparse narrow = random_sparse(30, 3, 0.5, 2);
    const Sparse hashed = random_sparse(100000, 6, 0.0002, 4);
    const std::vector<std::pair<const Sparse *, const Sparse *>> pairs = {
        {&X, &X}, {&X, &narrow}, {&narrow, &X}, {&heavy, &heavy}, {&heavy, &X},
        {&hashed, &hashed}};
    for (const auto &pair : pairs)
        for (const Kernel &k : kernels)
            for (int lanes : {1, 4, 64}) {
                const kernel::Parameters p(k.code, k.p.data());
                const kernel::SparseData U = pair.first->view(), V = pair.second->view();
                heap_count::bytes = 0;
                heap_count::on = true;
                {
                    const kernel::MatrixFill fill(p, U, V, lanes);
                }
                heap_count::on = false;
                EXPECT_LE(heap_count::bytes, kernel::MatrixFill::working_bytes(p, U, V, lanes))
                    << "code " << int(k.code) << ", " << U.rows << "x" << U.columns << " by "
                    << V.rows << "x" << V.columns << ", " << lanes << " lanes";
            }
}

TEST(KernelMatrix, EmptySidesWriteNothing)
{
    const Sparse X = random_sparse(5, 4, 0.5, 5);
    Sparse none;
    none.rows = 5;
    ThreadPool pool(4);
    EXPECT_TRUE(matrix(kernels[3], X, none, pool).empty());
    EXPECT_TRUE(matrix(kernels[3], none, X, pool).empty());
}

// A symmetric matrix large enough for many chunks, with every thread count.
TEST(KernelMatrix, ManyChunksSameBitsForAnyThreadCount)
{
    const Sparse X = random_sparse(16, 700, 0.9, 6);
    for (const Kernel &k : {kernels[0], kernels[3]}) {
        ThreadPool one(1);
        const std::vector<double> K1 = matrix(k, X, X, one, never_poll, 0.0);
        for (int threads : {2, 5, 15}) {
            ThreadPool pool(threads);
            EXPECT_EQ(0, std::memcmp(K1.data(), matrix(k, X, X, pool, never_poll, 0.0).data(),
                                     K1.size() * sizeof(double)))
                << threads << " threads";
        }
        EXPECT_TRUE(same_bits(K1[123 + 456 * 700], reference(k, X, 123, X, 456)));
        EXPECT_TRUE(same_bits(K1[456 + 123 * 700], reference(k, X, 456, X, 123)));
    }
}

// ---- polls ------------------------------------------------------------------------

int polls = 0;
int throw_at_poll = 0;
std::thread::id poll_thread;
bool polled_elsewhere = false;

void counting_poll()
{
    ++polls;
    polled_elsewhere = polled_elsewhere || std::this_thread::get_id() != poll_thread;
    if (polls == throw_at_poll)
        throw std::runtime_error("interrupt");
}

TEST(KernelMatrix, PollsOnTheCallingThreadAndLeavesThroughItsException)
{
    const Sparse X = random_sparse(16, 400, 0.9, 7);
    ThreadPool pool(4);
    poll_thread = std::this_thread::get_id();
    polls = 0;
    throw_at_poll = 0;
    const std::vector<double> K = matrix(kernels[3], X, X, pool, counting_poll, 0.0);
    EXPECT_GE(polls, 2);
    EXPECT_FALSE(polled_elsewhere);
    const int all_polls = polls;
    for (int at : {1, all_polls}) {
        polls = 0;
        throw_at_poll = at;
        EXPECT_THROW(matrix(kernels[3], X, X, pool, counting_poll, 0.0), std::runtime_error);
        EXPECT_EQ(polls, at);
    }
    throw_at_poll = 0;
    // The pool is idle and whole after the exception.
    EXPECT_EQ(0, std::memcmp(K.data(), matrix(kernels[3], X, X, pool).data(),
                             K.size() * sizeof(double)));
}

// A Ctrl-C that came during the last chunk is seen before the caller hands
// the matrix on (for the host to copy): a fill ends with a poll, even one
// of a single chunk, whose exception leaves the fill.
TEST(KernelMatrix, EndsWithAPollThatMayThrow)
{
    const Sparse X = random_sparse(6, 5, 0.9, 8);
    ThreadPool pool(3);
    poll_thread = std::this_thread::get_id();
    polls = 0;
    throw_at_poll = 0;
    matrix(kernels[0], X, X, pool, counting_poll, 0.0);
    EXPECT_EQ(polls, 1);
    polls = 0;
    throw_at_poll = 1;
    EXPECT_THROW(matrix(kernels[0], X, X, pool, counting_poll, 0.0), std::runtime_error);
    throw_at_poll = 0;
}

// ---- rows -------------------------------------------------------------------------

// Column numbers in no particular order, with repeats.
std::vector<int> scrambled_index(std::size_t columns, std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pick(0, columns - 1);
    std::vector<int> index(count);
    for (int &q : index)
        q = static_cast<int>(pick(rng));
    return index;
}

void expect_reference_rows(kernel::KernelRows &rows, const Kernel &k, const Sparse &S,
                           const std::vector<int> &index, const std::vector<int> &ks)
{
    const int count = static_cast<int>(index.size());
    int wrong = 0;
    for (int r : ks) {
        // An offset range, as the solver asks for the part of a row it lacks.
        const int from = count / 5, to = count - 1;
        std::vector<float> out(static_cast<std::size_t>(to - from), nanf(""));
        rows.fill(r, index.data(), from, to, out.data());
        for (int q = from; q < to; ++q) {
            const double expected = reference(k, S, std::size_t(r), S, std::size_t(index[q]));
            const bool ok = same_bits(out[q - from], static_cast<float>(expected)) &&
                            same_bits(rows.entry(std::size_t(r), std::size_t(index[q])), expected) &&
                            same_bits(kernel::KernelRows::entry_function(r, index[q], &rows), expected);
            if (!ok && ++wrong <= 3)
                ADD_FAILURE() << "code " << int(k.code) << ", row " << r << ", column "
                              << index[q] << ": " << out[q - from] << " vs " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(KernelRows, SparseRowsEqualTheMerge)
{
    const Sparse X = random_sparse(30, 90, 0.3, 8, 4);
    const Sparse hashed = random_sparse(200000, 40, 0.0001, 9);  // no table by row
    const std::vector<int> index = scrambled_index(90, 150, 1);
    const std::vector<int> hashed_index = scrambled_index(40, 60, 2);
    for (const Kernel &k : kernels) {
        const kernel::Parameters parameters(k.code, k.p.data());
        kernel::KernelRows rows(parameters, X.view());
        expect_reference_rows(rows, k, X, index, {0, 5, 17, 89});
        kernel::KernelRows sparse_rows(parameters, hashed.view());
        expect_reference_rows(sparse_rows, k, hashed, hashed_index, {0, 3, 39});
    }
}

// Full data is defined as its sparse(X): every special value included.
TEST(KernelRows, FullRowsEqualThoseOfSparseX)
{
    const Full D = special_full(13, 70, 10);
    const Sparse S = sparse_of(D);
    // Long enough that a fill finishes its sums in several stretches.
    const std::vector<int> index = scrambled_index(70, 700, 3);
    for (const Kernel &k : kernels) {
        kernel::KernelRows rows(kernel::Parameters(k.code, k.p.data()), D.view());
        expect_reference_rows(rows, k, S, index, {0, 1, 33, 69});
    }
}

TEST(KernelRows, ThreadsSplitLongFillsWithTheSameBits)
{
    const Sparse S = random_sparse(16, 20000, 0.4, 11);  // sparse enough for the merges
    Full D{16, 20000, std::vector<double>(16 * 20000)};
    for (std::size_t c = 0; c < D.columns; ++c)
        for (std::size_t e = S.start[c]; e < S.start[c + 1]; ++e)
            D.value[S.row[e] + c * 16] = S.value[e];
    const std::vector<int> index = scrambled_index(20000, 20000, 4);
    ThreadPool pool(6);
    for (const Kernel &k : {kernels[0], kernels[1], kernels[3]}) {
        const kernel::Parameters parameters(k.code, k.p.data());
        kernel::KernelRows sparse_rows(parameters, S.view());
        kernel::KernelRows full_rows(parameters, D.view());
        for (int r : {0, 777}) {
            std::vector<float> alone(index.size()), split(index.size()), full(index.size());
            sparse_rows.fill(r, index.data(), 0, 20000, alone.data());
            sparse_rows.set_pool(&pool);
            kernel::KernelRows::fill_function(r, index.data(), 0, 20000, split.data(),
                                              &sparse_rows);
            sparse_rows.set_pool(nullptr);
            full_rows.set_pool(&pool);
            full_rows.fill(r, index.data(), 0, 20000, full.data());
            EXPECT_EQ(0, std::memcmp(alone.data(), split.data(), alone.size() * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(alone.data(), full.data(), alone.size() * sizeof(float)));
            EXPECT_TRUE(same_bits(alone[9], static_cast<float>(reference(
                                                  k, S, std::size_t(r), S, std::size_t(index[9])))));
        }
    }
}

// The true gap's column in double is the definition's K(index[q], r), in
// either argument order, bit for bit: full data with special values, sparse
// data dense enough to be kept as a full copy, alone and split over a pool.
// Sparse data swept by merges is left to the caller (false, nothing written).
TEST(KernelRows, DoubleColumnsEqualTheDefinitionBothWays)
{
    const Full D = special_full(13, 3000, 12);
    const Sparse S = sparse_of(D);
    const Sparse dense = random_sparse(20, 3000, 0.8, 13);
    const Sparse thin = random_sparse(30, 90, 0.3, 14);
    const std::vector<int> index = scrambled_index(3000, 5000, 5);
    ThreadPool pool(6);
    for (const Kernel &k : kernels) {
        if (k.code == Code::none)
            continue;
        const kernel::Parameters parameters(k.code, k.p.data());
        kernel::KernelRows full_rows(parameters, D.view());
        kernel::KernelRows copied_rows(parameters, dense.view());
        const std::pair<kernel::KernelRows *, const Sparse *> cases[] = {{&full_rows, &S},
                                                                         {&copied_rows, &dense}};
        for (const auto &c : cases) {
            for (ThreadPool *p : {static_cast<ThreadPool *>(nullptr), &pool}) {
                c.first->set_pool(p);
                for (int r : {0, 5, 2999}) {
                    std::vector<double> out(index.size() - 7, nan_marker());
                    ASSERT_TRUE(c.first->fill_double(r, index.data(), 7, int(index.size()),
                                                     out.data()));
                    int wrong = 0;
                    for (std::size_t q = 7; q < index.size(); ++q) {
                        const std::size_t i = std::size_t(index[q]);
                        const double value = out[q - 7];
                        wrong += !same_bits(value, reference(k, *c.second, i, *c.second,
                                                             std::size_t(r))) ||
                                 !same_bits(value, reference(k, *c.second, std::size_t(r),
                                                             *c.second, i));
                    }
                    EXPECT_EQ(wrong, 0) << "code " << int(k.code) << ", row " << r;
                }
            }
        }
        kernel::KernelRows merged_rows(parameters, thin.view());
        std::vector<double> untouched(10, 7.0);
        EXPECT_FALSE(merged_rows.fill_double(0, index.data(), 0, 10, untouched.data()));
        EXPECT_EQ(untouched, std::vector<double>(10, 7.0));
    }
}

// A block of rows is its rows' values bit for bit, as the definition gives
// them: full and sparse data (through the table by feature, the merges and
// the full copy), special values on both paths, blocks and positions that
// end inside a tile, more features and rows than one chunk holds, repeats
// among the rows and the positions, with and without a pool.
TEST(KernelRows, BlocksEqualTheDefinition)
{
    Sparse with_infinities = random_sparse(30, 90, 0.3, 12);
    with_infinities.value[3] = std::numeric_limits<double>::infinity();
    with_infinities.value[10] = std::numeric_limits<double>::quiet_NaN();
    with_infinities.value[20] = -std::numeric_limits<double>::infinity();
    const Full special = special_full(13, 70, 13);
    const Full wide = [] {  // more features than a chunk, every row dense
        const Sparse S = random_sparse(600, 40, 0.95, 14);
        Full D{600, 40, std::vector<double>(600 * 40)};
        for (std::size_t c = 0; c < S.columns; ++c)
            for (std::size_t e = S.start[c]; e < S.start[c + 1]; ++e)
                D.value[S.row[e] + c * 600] = S.value[e];
        return D;
    }();
    struct Case {
        const char *name;
        Sparse reference_data;
        bool full;
        Full full_data;
        int count;
    };
    const std::vector<Case> cases = {
        {"sparse, by table", random_sparse(30, 90, 0.3, 15, 4), false, {}, 21},
        {"sparse, by table, infinities and NaN", with_infinities, false, {}, 13},
        {"sparse, by merges", random_sparse(200000, 40, 0.0001, 16), false, {}, 9},
        {"sparse, as a full copy", sparse_of(special), false, {}, 17},
        {"full, special values", sparse_of(special), true, special, 30},
        {"full, many features", sparse_of(wide), true, wide, 7},
        {"full, more rows than a chunk", sparse_of(special), true, special, 300},
    };
    ThreadPool pool(6);
    for (const Case &c : cases) {
        const Sparse &S = c.reference_data;
        const std::vector<int> rows = scrambled_index(S.columns, std::size_t(c.count), 5);
        const std::vector<int> index = scrambled_index(S.columns, 150, 6);
        const int n = int(index.size());
        for (const Kernel &k : kernels) {
            const kernel::Parameters parameters(k.code, k.p.data());
            for (ThreadPool *p : {static_cast<ThreadPool *>(nullptr), &pool}) {
                std::optional<kernel::KernelRows> made;
                if (c.full)
                    made.emplace(parameters, c.full_data.view());
                else
                    made.emplace(parameters, S.view());
                made->set_pool(p);
                std::vector<float> block(rows.size() * index.size(), nanf(""));
                kernel::KernelRows::block_function(rows.data(), c.count, index.data(), n,
                                                   block.data(), &*made);
                int wrong = 0;
                for (int r = 0; r < c.count; ++r) {
                    std::vector<float> row(index.size());
                    made->fill(rows[r], index.data(), 0, n, row.data());
                    for (int q = 0; q < n; ++q) {
                        const float got = block[std::size_t(r) * index.size() + std::size_t(q)];
                        const double expected = reference(k, S, std::size_t(rows[r]), S,
                                                          std::size_t(index[q]));
                        const bool ok = same_bits(got, static_cast<float>(expected)) &&
                                        same_bits(got, row[std::size_t(q)]);
                        if (!ok && ++wrong <= 3)
                            ADD_FAILURE() << c.name << ", code " << int(k.code) << ", row "
                                          << rows[r] << ", column " << index[q] << ": " << got
                                          << " vs " << expected;
                    }
                }
                EXPECT_EQ(wrong, 0) << c.name;
            }
        }
    }
}

} // namespace
