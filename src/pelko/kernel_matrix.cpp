// Kernel matrices: the fast paths that reproduce the merges value for value,
// cut into steps of output columns that the pool runs in parallel.
#include "strict_fp.h"
#include "kernel.h"
#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kernel {

Code code_of(double code)
{
    // Truncation in double, so that NaN or huge codes simply select no
    // kernel instead of overflowing an int conversion.
    const double t = std::trunc(code);
    if (t == 0.0)
        return Code::linear;
    if (t == 1.0)
        return Code::polynomial;
    if (t == 2.0)
        return Code::gaussian;
    return Code::none;
}

Code solver_code_of(double code)
{
    return std::trunc(code) == 3.0 ? Code::sigmoid : code_of(code);
}

std::size_t parameters_needed(Code code)
{
    switch (code) {
    case Code::polynomial: return 3;
    case Code::sigmoid: return 2;
    case Code::gaussian: return 1;
    default: return 0;
    }
}

Parameters::Parameters(Code code_, const double *p) : code(code_)
{
    const std::size_t needed = parameters_needed(code);
    if (needed >= 1)
        p0 = p[0];
    if (needed >= 2)
        p1 = p[1];
    if (needed >= 3)
        p2 = p[2];
}

// ---- X1 by rows ---------------------------------------------------------------
//
// The fast paths compute exactly the values of the merges, in the same order
// of additions (row indices ascend strictly in every column).

// For each row r, the columns holding it in ascending order, with their
// values and the squares the merge would add for them.
struct RowView {
    std::vector<std::size_t> start;  // row r's entries: start[r] .. start[r+1]-1
    std::vector<std::size_t> column;
    std::vector<double> value;
    std::vector<double> square;
    // Rows held by at least a quarter of the columns, also as full arrays
    // over the columns (0 where absent), at dense_at[r]; no_dense otherwise.
    // They take at most four times the stored entries.
    static constexpr std::size_t no_dense = static_cast<std::size_t>(-1);
    std::vector<std::size_t> dense_at;
    std::vector<double> dense;

    RowView(const SparseData &X, bool with_squares)
        : start(X.rows + 1, 0), column(X.stored()), value(X.stored())
    {
        const std::size_t rows = X.rows;
        for (std::size_t e = 0; e < X.stored(); ++e)
            ++start[X.row[e] + 1];
        for (std::size_t r = 0; r < rows; ++r)
            start[r + 1] += start[r];
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t c = 0; c < X.columns; ++c) {
            const SparseColumn u = X.column(c);
            for (std::size_t t = 0; t < u.length; ++t) {
                const std::size_t slot = next[u.row[t]]++;
                column[slot] = c;
                value[slot] = u.value[t];
            }
        }
        if (with_squares) {
            square.resize(value.size());
            for (std::size_t e = 0; e < value.size(); ++e)
                square[e] = value[e] * value[e];
            keep_heavy_rows_dense(rows, X.columns);
        }
    }

    void keep_heavy_rows_dense(std::size_t rows, std::size_t columns)
    {
        dense_at.assign(rows, no_dense);
        std::size_t heavy = 0;
        for (std::size_t r = 0; r < rows; ++r)
            heavy += is_heavy(r, columns);
        dense.assign(heavy * columns, 0.0);
        std::size_t next = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            if (!is_heavy(r, columns))
                continue;
            dense_at[r] = next;
            for (std::size_t e = start[r]; e < start[r + 1]; ++e)
                dense[next + column[e]] = value[e];
            next += columns;
        }
    }

    bool is_heavy(std::size_t r, std::size_t columns) const
    {
        return 4 * count(r) >= columns && count(r) > 0;
    }
    std::size_t count(std::size_t r) const { return start[r + 1] - start[r]; }
};

namespace {

// ---- dot products ---------------------------------------------------------------

// Feature by feature: for column k of X2 and each of its entries (r, v) in
// ascending r, every column of X1 holding row r gets u * v added. Each
// K(i, k) thus receives its matched products in ascending row order,
// starting from zero: the merge's sum, at the cost of a sparse product.
void dot_product_column(const RowView &rows, std::size_t M1, std::size_t N1,
                        const SparseColumn &v, double *out_column)
{
    std::fill(out_column, out_column + N1, 0.0);
    for (std::size_t t = 0; t < v.length; ++t) {
        const std::size_t r = v.row[t];
        if (r >= M1)
            continue;  // no column of X1 holds this row
        const double vr = v.value[t];
        for (std::size_t e = rows.start[r]; e < rows.start[r + 1]; ++e)
            out_column[rows.column[e]] += rows.value[e] * vr;
    }
}

// ---- squared distances ------------------------------------------------------------

// The sweep's passes over all columns of X1 dominate a Gaussian matrix;
// wider vectors pay where the machine has them.
#if defined(__GNUC__) && defined(__ELF__) && (defined(__x86_64__) || defined(__i386__))
#define KERNEL_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KERNEL_VECTOR_CLONES
#endif

KERNEL_VECTOR_CLONES
void add_constant(double *__restrict sum, std::size_t n, double c)
{
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += c;
}

KERNEL_VECTOR_CLONES
void add_squared_differences(double *__restrict sum, const double *__restrict u,
                             std::size_t n, double v)
{
    for (std::size_t i = 0; i < n; ++i) {
        const double d = u[i] - v;
        sum[i] += d * d;
    }
}

// Squared distances of the first `limit` columns of X1 to a block of columns
// of X2, swept over the rows in ascending order: each row adds to a pair's
// sum the term the merge adds there, (u - v)^2, u^2 or v^2, so every sum
// sees its terms in the merge's order. A row of v reaches every column of X1
// (v^2 where X1 holds nothing, which is (0 - v)^2 bit for bit); the rows of
// X1 that v lacks reach only the columns that hold them. Between two rows
// that some column of the block holds, X1's entries form one run of the row
// view, read once for the whole block.
constexpr std::size_t sweep_block = 8;

} // namespace

// A thread's own sums for a sweep: one stretch of N1 per column of the
// block. Left uninitialised: a sweep clears the part it uses, and pages are
// first touched by the thread that works on them.
struct SweepScratch {
    std::unique_ptr<double[]> sum;
    std::unique_ptr<double[]> saved;
    void allocate(std::size_t N1)
    {
        sum.reset(new double[sweep_block * N1]);
        saved.reset(new double[N1]);
    }
};

namespace {

class GaussianSweep {
public:
    static constexpr std::size_t block = sweep_block;

    GaussianSweep(const RowView &rows, std::size_t M1, std::size_t N1)
        : rows_(rows), M1_(M1), N1_(N1)
    {
    }

    // Columns first .. first+count-1 of the output, rows 0 .. limit-1 of it.
    void columns(SweepScratch &scratch, const SparseData &X2, std::size_t first, std::size_t count,
                 std::size_t limit, double gamma, double *out) const
    {
        double *sums = scratch.sum.get();
        for (std::size_t b = 0; b < count; ++b)
            std::fill(sums + b * N1_, sums + b * N1_ + limit, 0.0);
        SparseColumn v[block];
        std::size_t next[block];  // next entry of each column of the block
        for (std::size_t b = 0; b < count; ++b) {
            v[b] = X2.column(first + b);
            next[b] = 0;
        }
        std::size_t done = 0;  // rows of X1 added so far
        for (;;) {
            std::size_t r = static_cast<std::size_t>(-1);
            for (std::size_t b = 0; b < count; ++b)
                if (next[b] < v[b].length)
                    r = std::min(r, v[b].row[next[b]]);
            if (r == static_cast<std::size_t>(-1))
                break;
            add_rows(sums, done, std::min(r, M1_), count, limit);
            for (std::size_t b = 0; b < count; ++b) {
                double *sum = sums + b * N1_;
                if (next[b] < v[b].length && v[b].row[next[b]] == r) {
                    add_row_of_v(sum, scratch.saved.get(), r, v[b].value[next[b]], limit);
                    ++next[b];
                } else if (r < M1_) {
                    add_squares(sum, r, limit);
                }
            }
            done = std::min(r + 1, M1_);
        }
        add_rows(sums, done, M1_, count, limit);
        for (std::size_t b = 0; b < count; ++b) {
            const double *sum = sums + b * N1_;
            double *out_column = out + (first + b) * N1_;
            for (std::size_t i = 0; i < limit; ++i)
                out_column[i] = std::exp(sum[i] * (-gamma));
        }
    }

private:
    // The squares of row r of X1 into one sum.
    void add_squares(double *sum, std::size_t r, std::size_t limit) const
    {
        const std::size_t *column = rows_.column.data();
        const double *square = rows_.square.data();
        for (std::size_t e = rows_.start[r]; e < rows_.start[r + 1] && column[e] < limit; ++e)
            sum[column[e]] += square[e];
    }

    // Rows from .. to-1 of X1 into every sum of the block, each entry read
    // once; a column occurs once per row, so within the rows the additions
    // to one sum stay in row order.
    void add_rows(double *sum, std::size_t from, std::size_t to, std::size_t count,
                  std::size_t limit) const
    {
        const std::size_t *column = rows_.column.data();
        const double *square = rows_.square.data();
        const std::size_t stride = N1_;
        if (limit == N1_ && count == block) {
            for (std::size_t e = rows_.start[from]; e < rows_.start[to]; ++e) {
                double *at = sum + column[e];
                const double q = square[e];
                for (std::size_t b = 0; b < block; ++b)
                    at[b * stride] += q;
            }
            return;
        }
        for (std::size_t r = from; r < to; ++r) {
            const std::size_t end = rows_.start[r + 1];
            std::size_t e = rows_.start[r];
            if (count == block) {
                for (; e < end && column[e] < limit; ++e) {
                    double *at = sum + column[e];
                    const double q = square[e];
                    for (std::size_t b = 0; b < block; ++b)
                        at[b * stride] += q;
                }
                continue;
            }
            for (; e < end && column[e] < limit; ++e) {
                double *at = sum + column[e];
                const double q = square[e];
                for (std::size_t b = 0; b < count; ++b)
                    at[b * stride] += q;
            }
        }
    }

    // Row r of v: (u - v)^2 where the column of X1 holds the row, v^2
    // elsewhere.
    void add_row_of_v(double *sum, double *saved, std::size_t r, double v,
                      std::size_t limit) const
    {
        if (r < M1_ && rows_.dense_at[r] != RowView::no_dense) {
            add_squared_differences(sum, rows_.dense.data() + rows_.dense_at[r], limit, v);
            return;
        }
        // v^2 for all, then the columns that hold the row get (u - v)^2
        // added to their sum as it stood before instead.
        const std::size_t first = r < M1_ ? rows_.start[r] : 0;
        const std::size_t *column = rows_.column.data() + first;
        const double *u = rows_.value.data() + first;
        std::size_t held = r < M1_ ? rows_.count(r) : 0;
        while (held > 0 && column[held - 1] >= limit)
            --held;
        for (std::size_t e = 0; e < held; ++e)
            saved[e] = sum[column[e]];
        add_constant(sum, limit, v * v);
        for (std::size_t e = 0; e < held; ++e) {
            const double d = u[e] - v;
            sum[column[e]] = saved[e] + d * d;
        }
    }

    const RowView &rows_;
    std::size_t M1_;
    std::size_t N1_;
};

// The same matrix in both slots, or two with identical storage.
bool same_data(const SparseData &X1, const SparseData &X2)
{
    if (X1.columns != X2.columns || X1.rows != X2.rows)
        return false;
    const std::size_t entries = X1.stored();
    if (X2.stored() != entries)
        return false;
    if (X1.start == X2.start && X1.row == X2.row && X1.value == X2.value)
        return true;
    return std::equal(X1.start, X1.start + X1.columns + 1, X2.start) &&
           std::equal(X1.row, X1.row + entries, X2.row) &&
           (entries == 0 || std::memcmp(X1.value, X2.value, entries * sizeof(double)) == 0);
}

// The row view's tables are sized by X1's row count, so a huge and mostly
// empty feature space (hashed features, say) takes the merges rather than
// tables larger than the output itself.
bool fast_path_applies(const SparseData &X1, const SparseData &X2)
{
    return X1.rows <= X1.columns * X2.columns + X1.stored();
}

} // namespace

// ---- the plan ---------------------------------------------------------------------
//
// Steps 0 .. column_steps-1 each compute a few whole output columns (for a
// data set against itself with the Gaussian kernel, only their part on and
// above the diagonal block); the mirror steps after them copy the upper
// triangle into the lower one, a strip of columns each, and need all the
// column steps done.

namespace {

// A strip of the mirror: wide enough for whole rows of a cache line, a
// multiple of the sweep's block so a strip's diagonal blocks align.
constexpr std::size_t mirror_strip = 32;
// Rows of a mirror tile: the tile's source stays in the first-level cache.
constexpr std::size_t mirror_tile = 64;

} // namespace

MatrixFill::MatrixFill(const Parameters &k, const SparseData &X1, const SparseData &X2,
                       int lanes)
    : kernel_(k), X1_(X1), X2_(X2), N1_(X1.columns), N2_(X2.columns)
{
    if (N1_ == 0 || N2_ == 0)
        return;
    const std::size_t blocks = (N2_ + sweep_block - 1) / sweep_block;
    choose_mode(static_cast<int>(std::min<std::size_t>(std::max(lanes, 1), blocks)));
    if (mode_ == Mode::gaussian || mode_ == Mode::dots)
        columns_per_step_ = sweep_block;
    else  // a step of some thousands of elements at least
        columns_per_step_ = std::max<std::size_t>(1, 4096 / N1_);
    column_steps_ = (N2_ + columns_per_step_ - 1) / columns_per_step_;
    if (symmetric_)
        mirror_steps_ = (N1_ + mirror_strip - 1) / mirror_strip;
}

MatrixFill::~MatrixFill() = default;

namespace {

// a + b, or SIZE_MAX where it would wrap.
std::size_t saturated_sum(std::size_t a, std::size_t b)
{
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

// a * b * c, or SIZE_MAX where it would wrap.
std::size_t saturated_product(std::size_t a, std::size_t b, std::size_t c = 1)
{
    if (a == 0 || b == 0 || c == 0)
        return 0;
    if (a > SIZE_MAX / b || a * b > SIZE_MAX / c)
        return SIZE_MAX;
    return a * b * c;
}

} // namespace

// What choose_mode may allocate, from the sizes alone: the row view (its
// counting pass included), for the Gaussian sweep the squares, the dense
// heavy rows (at most four times the entries) and every lane's sums, with
// the records that hold them.
std::size_t MatrixFill::working_bytes(const Parameters &k, const SparseData &X1,
                                      const SparseData &X2, int lanes)
{
    const std::size_t N1 = X1.columns, N2 = X2.columns;
    if (k.code == Code::none || N1 == 0 || N2 == 0 || !fast_path_applies(X1, X2))
        return 0;
    const std::size_t word = sizeof(double);
    const std::size_t entries = X1.stored();
    std::size_t bytes = saturated_product(2 * X1.rows + 1, word);
    bytes = saturated_sum(bytes, saturated_product(entries, 2 * word));
    bytes = saturated_sum(bytes, sizeof(RowView));
    if (k.code != Code::gaussian)
        return bytes;
    bytes = saturated_sum(bytes, saturated_product(X1.rows, word));
    bytes = saturated_sum(bytes, saturated_product(entries, 5 * word));
    const std::size_t blocks = (N2 + sweep_block - 1) / sweep_block;
    const std::size_t used = std::min<std::size_t>(std::max(lanes, 1), blocks);
    // The array of scratch records carries its count ahead of it.
    bytes = saturated_sum(bytes, used * sizeof(SweepScratch) + sizeof(std::size_t));
    return saturated_sum(bytes, saturated_product(used, (sweep_block + 1) * N1, word));
}

void MatrixFill::choose_mode(int lanes)
{
    if (kernel_.code == Code::none) {
        mode_ = Mode::zeros;
        return;
    }
    mode_ = Mode::merges;
    if (!fast_path_applies(X1_, X2_))
        return;
    // Without room for the tables the merges give the same values, only
    // more slowly.
    try {
        const bool gaussian = kernel_.code == Code::gaussian;
        rows_.reset(new RowView(X1_, gaussian));
        if (gaussian) {
            scratch_.reset(new SweepScratch[static_cast<std::size_t>(lanes)]);
            for (int lane = 0; lane < lanes; ++lane)
                scratch_[static_cast<std::size_t>(lane)].allocate(N1_);
            scratch_lanes_ = lanes;
            symmetric_ = same_data(X1_, X2_);
            mode_ = Mode::gaussian;
        } else {
            mode_ = Mode::dots;
        }
    } catch (const std::bad_alloc &) {
        rows_.reset();
        scratch_.reset();
        scratch_lanes_ = 0;
        symmetric_ = false;
    }
}

std::size_t MatrixFill::computed_rows(std::size_t k) const
{
    return std::min(N1_, (k / sweep_block + 1) * sweep_block);
}

void MatrixFill::run_step(std::size_t step, int lane, double *out) const
{
    if (step < column_steps_)
        column_step(step, lane, out);
    else
        mirror_step(step - column_steps_, out);
}

void MatrixFill::column_step(std::size_t step, int lane, double *out) const
{
    const std::size_t first = step * columns_per_step_;
    const std::size_t end = std::min(N2_, first + columns_per_step_);
    switch (mode_) {
    case Mode::gaussian: {
        const GaussianSweep sweep(*rows_, X1_.rows, N1_);
        const std::size_t count = end - first;
        sweep.columns(scratch_[static_cast<std::size_t>(lane)], X2_, first, count,
                      symmetric_ ? first + count : N1_, kernel_.p0, out);
        return;
    }
    case Mode::dots:
        for (std::size_t c = first; c < end; ++c) {
            double *out_column = out + c * N1_;
            dot_product_column(*rows_, X1_.rows, N1_, X2_.column(c), out_column);
            if (kernel_.code != Code::linear)
                for (std::size_t i = 0; i < N1_; ++i)
                    out_column[i] = kernel_.finish(out_column[i]);
        }
        return;
    case Mode::merges:
        for (std::size_t c = first; c < end; ++c) {
            const SparseColumn v = X2_.column(c);
            double *out_column = out + c * N1_;
            for (std::size_t i = 0; i < N1_; ++i)
                out_column[i] = merge_value(kernel_, X1_.column(i), v);
        }
        return;
    case Mode::zeros:
        std::fill(out + first * N1_, out + end * N1_, 0.0);
        return;
    }
}

// Element (i, k) below the computed part is (k, i), read a tile at a time:
// for a tile of rows i, the strip's columns k of row i lie side by side.
void MatrixFill::mirror_step(std::size_t step, double *out) const
{
    const std::size_t k0 = step * mirror_strip;
    const std::size_t k1 = std::min(N1_, k0 + mirror_strip);
    for (std::size_t i0 = computed_rows(k0); i0 < N1_; i0 += mirror_tile) {
        const std::size_t i1 = std::min(N1_, i0 + mirror_tile);
        for (std::size_t k = k0; k < k1; ++k) {
            double *column = out + k * N1_;
            for (std::size_t i = std::max(i0, computed_rows(k)); i < i1; ++i)
                column[i] = out[k + i * N1_];
        }
    }
}

namespace {

// One chunk of steps for the pool; the task captures only its address, so
// that handing it over allocates nothing. Its lanes stop taking steps once
// the deadline has passed: every step taken is finished, so the steps done
// are those from the first up to the first not taken.
struct Chunk {
    const MatrixFill *fill;
    void (MatrixFill::*run_step)(std::size_t, int, double *) const;
    std::atomic<std::size_t> next;
    std::size_t end;
    double *out;
    std::chrono::steady_clock::time_point deadline;

    void run_lane(int lane)
    {
        for (std::size_t s = next.fetch_add(1); s < end; s = next.fetch_add(1)) {
            (fill->*run_step)(s, lane, out);
            if (std::chrono::steady_clock::now() >= deadline)
                return;
        }
    }
    std::size_t steps_done() const { return std::min(next.load(), end); }
};

} // namespace

namespace {

// Most of a large output's first writes are page faults; on Linux, asking
// for huge pages makes them some hundred times fewer. Only advice: the
// memory and its values are the same either way.
void prefer_huge_pages(double *out, std::size_t elements)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t huge = std::uintptr_t(1) << 21;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(out);
    const std::uintptr_t end = begin + elements * sizeof(double);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = end & ~(huge - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)out;
    (void)elements;
#endif
}

} // namespace

// A chunk runs steps until the poll is due, however their cost varies (the
// upper triangle's columns grow, a first touch of memory can stall): the
// host polls on time, and a hand-off per poll costs nothing measurable.
// The poll after the last chunk sees a Ctrl-C that came during it before
// the caller hands the output on, for the host to copy.
void MatrixFill::fill(ThreadPool &pool, double *out, void (*poll)(), double poll_seconds)
{
    const std::size_t total = column_steps_ + mirror_steps_;
    prefer_huge_pages(out, N1_ * N2_);
    const int lanes = mode_ == Mode::gaussian ? std::min(pool.size(), scratch_lanes_)
                                              : pool.size();
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(poll_seconds > 0.0 ? std::min(poll_seconds, 1e6) : 0.0));
    auto last_poll = std::chrono::steady_clock::now();
    std::size_t done = 0;
    while (done < total) {
        // The mirror needs every column step done first.
        const std::size_t end = done < column_steps_ ? column_steps_ : total;
        Chunk chunk{this, &MatrixFill::run_step, {done}, end, out, last_poll + interval};
        Chunk *job = &chunk;
        pool.run(static_cast<int>(std::min<std::size_t>(end - done, static_cast<std::size_t>(lanes))),
                 [job](int lane) { job->run_lane(lane); });
        done = chunk.steps_done();
        const bool last = done == total;
        if (std::chrono::steady_clock::now() - last_poll >= (last ? interval / 4 : interval)) {
            poll();
            last_poll = std::chrono::steady_clock::now();
        }
    }
}

} // namespace kernel
