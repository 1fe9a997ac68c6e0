// Kernel values between the columns of data matrices: one definition for
// ravelin's matrices and for the solver's rows computed on demand, so that
// both give the same value bit for bit.
//
// Definition. Columns are points, rows are features. A sparse column is its
// stored entries in ascending row order; the kernel value of two columns u
// and v is one merge of their stored entries, summed in double in the order
// the merge visits them:
//   dot(u, v)  adds u*v at every row both store (unpartnered entries add
//              nothing);
//   sq(u, v)   adds (u - v)^2 at rows both store, u^2 or v^2 at rows only
//              one of them stores;
// and code 0 (linear) gives dot(u, v), code 1 (polynomial)
// pow(dot(u, v)*p[0] + p[1], p[2]), code 2 (Gaussian) exp(sq(u, v)*(-p[0])),
// code 3 (sigmoid, the solver's only) tanh(dot(u, v)*p[0] + p[1]).
// Rows that one matrix lacks count as zeros, so the row counts may differ.
//
// A full matrix X means the sparse matrix of its nonzero entries (NaN is
// nonzero, -0 is zero), i.e. what sparse(X) stores: its values are those of
// sparse(X) bit for bit.
//
// Index arrays of compressed columns are read as std::size_t, the width of
// the hosts' sparse indices.
#ifndef PELKO_KERNEL_H
#define PELKO_KERNEL_H

#include "float_functions.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

class ThreadPool;

namespace kernel {

// ---- kernels ------------------------------------------------------------------

enum class Code { linear, polynomial, gaussian, none, sigmoid };

// The code truncated toward zero; NaN, huge and other values select none.
// These are ravelin's codes: its matrices of any other code, 3 included,
// are all zeros, which callers rely on.
Code code_of(double code);
// The codes of the solver's kernel rows: ravelin's and 3, sigmoid.
Code solver_code_of(double code);
// Elements of p that the code reads.
std::size_t parameters_needed(Code code);

// The parameters a code reads, copied once.
struct Parameters {
    Code code = Code::none;
    double p0 = 0.0, p1 = 0.0, p2 = 0.0;
    Parameters() = default;
    // p holds parameters_needed(code) elements at least.
    Parameters(Code code, const double *p);
    // The kernel value from the merge's sum (sq for code 2, dot for the others).
    double finish(double sum) const
    {
        switch (code) {
        case Code::linear: return sum;
        case Code::polynomial: return std::pow(sum * p0 + p1, p2);
        case Code::gaussian: return std::exp(sum * (-p0));
        case Code::sigmoid: return std::tanh(sum * p0 + p1);
        default: return 0.0;
        }
    }
    // out[i] = float(finish(sums[i])) for i < count, bit for bit: the
    // Gaussian's exponentials and whole polynomial powers many at a time
    // (float_functions.h); sums is overwritten.
    void finish_floats(double *sums, int count, float *out) const;
    // out[q] = float(finish(sum_of(q))) for 0 <= q < count: the sums taken
    // a stretch at a time and finished together by finish_floats.
    template <class SumOf>
    void finish_each(int count, float *out, SumOf sum_of) const
    {
        double staged[full_speed_count];
        for (int q0 = 0; q0 < count; q0 += full_speed_count) {
            const int width = count - q0 < full_speed_count ? count - q0 : full_speed_count;
            for (int q = 0; q < width; ++q)
                staged[q] = sum_of(q0 + q);
            finish_floats(staged, width, out + q0);
        }
    }
    bool uses_distance() const { return code == Code::gaussian; }
};

// ---- data -----------------------------------------------------------------------

// One compressed column in place.
struct SparseColumn {
    const std::size_t *row;  // ascending
    const double *value;
    std::size_t length;
};

// Compressed-column storage: column c holds entries start[c] .. start[c+1]-1,
// row indices strictly ascending below rows in every column.
struct SparseData {
    std::size_t rows = 0, columns = 0;
    const std::size_t *start = nullptr;  // columns + 1 entries
    const std::size_t *row = nullptr;
    const double *value = nullptr;

    SparseColumn column(std::size_t c) const
    {
        return {row + start[c], value + start[c], start[c + 1] - start[c]};
    }
    std::size_t stored() const { return start[columns]; }
};

// Column-major storage of `rows` features by `columns` points; or, with
// points_in_rows, the caller's observations-by-features matrix as it
// stands (columns by rows, column-major), read in place instead of
// transposed: point c's features then lie step() apart.
struct FullData {
    std::size_t rows = 0, columns = 0;
    const double *value = nullptr;
    bool points_in_rows = false;
    const double *column(std::size_t c) const { return value + (points_in_rows ? c : c * rows); }
    std::size_t step() const { return points_in_rows ? columns : 1; }
};

// ---- the definition ---------------------------------------------------------------

inline double dot_merge(const SparseColumn &u, const SparseColumn &v)
{
    std::size_t a = 0, c = 0;
    double sum = 0.0;
    while (a < u.length && c < v.length) {
        if (u.row[a] == v.row[c]) {
            sum += u.value[a] * v.value[c];
            ++a;
            ++c;
        } else if (u.row[a] < v.row[c]) {
            ++a;
        } else {
            ++c;
        }
    }
    return sum;
}

inline double squared_distance_merge(const SparseColumn &u, const SparseColumn &v)
{
    std::size_t a = 0, c = 0;
    double sum = 0.0;
    while (a < u.length && c < v.length) {
        if (u.row[a] == v.row[c]) {
            const double d = u.value[a] - v.value[c];
            sum += d * d;
            ++a;
            ++c;
        } else if (u.row[a] < v.row[c]) {
            sum += u.value[a] * u.value[a];
            ++a;
        } else {
            sum += v.value[c] * v.value[c];
            ++c;
        }
    }
    for (; a < u.length; ++a)
        sum += u.value[a] * u.value[a];
    for (; c < v.length; ++c)
        sum += v.value[c] * v.value[c];
    return sum;
}

inline double merge_value(const Parameters &k, const SparseColumn &u, const SparseColumn &v)
{
    if (k.code == Code::none)
        return 0.0;
    return k.finish(k.uses_distance() ? squared_distance_merge(u, v) : dot_merge(u, v));
}

// The same sums over two full columns of the same length. Rows neither
// stores add +0 to a sum that is never -0, which changes nothing, and
// (u - 0)^2 is u^2 bit for bit; a product is only taken where both are
// nonzero, as the merge does (Inf * 0 would otherwise give NaN).
// Features lie `step` apart (points in the rows of the caller's matrix).
double dot_full(const double *u, const double *v, std::size_t rows, std::size_t step = 1);
double squared_distance_full(const double *u, const double *v, std::size_t rows,
                             std::size_t step = 1);
// The value of two points of full data, whatever its layout.
double full_value(const Parameters &k, const FullData &X, std::size_t i, std::size_t j);

// ---- kernel matrices (ravelin) -------------------------------------------------------

struct RowView;
struct SweepScratch;

// K(i, k) between column i of X1 and column k of X2, N1 by N2 column-major.
// Every element of out is written, so out may come uninitialised; a column
// is first written by the thread that computes it, on huge pages where
// Linux grants them. The work is cut into
// steps of a few output columns each, run on the pool between calls of
// poll (made on the calling thread about every poll_seconds of wall
// clock, and once more at the end of a fill longer than a quarter of
// that); an exception from poll leaves fill with the workers idle.
// Values do not depend on the pool's size. Apart from the tables of the
// fast paths, whose lack only slows it down, nothing is allocated.
class MatrixFill {
public:
    MatrixFill(const Parameters &k, const SparseData &X1, const SparseData &X2, int lanes);
    ~MatrixFill();
    MatrixFill(const MatrixFill &) = delete;
    MatrixFill &operator=(const MatrixFill &) = delete;

    void fill(ThreadPool &pool, double *out, void (*poll)(), double poll_seconds);

    // At least what a MatrixFill of these arguments allocates for its
    // tables, found without allocating anything; SIZE_MAX where the count
    // leaves size_t.
    static std::size_t working_bytes(const Parameters &k, const SparseData &X1,
                                     const SparseData &X2, int lanes);

private:
    enum class Mode { zeros, merges, dots, gaussian };

    void choose_mode(int lanes);
    void run_step(std::size_t step, int lane, double *out) const;
    void column_step(std::size_t step, int lane, double *out) const;
    void mirror_step(std::size_t step, double *out) const;
    std::size_t computed_rows(std::size_t k) const;

    Parameters kernel_;
    SparseData X1_, X2_;
    std::size_t N1_ = 0, N2_ = 0;
    Mode mode_ = Mode::zeros;
    bool symmetric_ = false;  // X against itself: upper part swept, then mirrored
    std::size_t columns_per_step_ = 1;
    std::size_t column_steps_ = 0;
    std::size_t mirror_steps_ = 0;
    std::unique_ptr<RowView> rows_;
    std::unique_ptr<SweepScratch[]> scratch_;  // one per lane
    int scratch_lanes_ = 0;
};

// ---- kernel rows (the solver) ----------------------------------------------------------

// Entries K(i, j) of one data set against itself, by column numbers, for the
// solver's kernel callback and its bulk row fill. fill() may split its
// positions over a pool; it keeps scratch state, so one fill runs at a time.
class KernelRows {
public:
    KernelRows(const Parameters &k, const SparseData &X);
    KernelRows(const Parameters &k, const FullData &X);
    ~KernelRows();
    KernelRows(const KernelRows &) = delete;
    KernelRows &operator=(const KernelRows &) = delete;

    // Positions are split over the pool when a fill is long enough to pay
    // for the hand-off; null (the default) or a pool of one: inline.
    void set_pool(ThreadPool *pool) { pool_ = pool; }

    double entry(std::size_t i, std::size_t j) const;
    // out[q - from] = float(K(k, index[q])) for from <= q < to.
    void fill(int k, const int *index, int from, int to, float *out);

    // out[r * n + q] = float(K(rows[r], index[q])) for 0 <= r < count and
    // 0 <= q < n, row-major: the values fill gives, bit for bit, computed so
    // that one pass over the partners' data serves every row of the block
    // (tiles of positions by rows for full data and for merges; for sparse
    // data the rows a few at a time in one table by feature, where they
    // share enough features). Positions are split over the pool.
    void fill_block(const int *rows, int count, const int *index, int n, float *out);

    // out[q - from] = K(k, index[q]) in double, entry's value bit for bit,
    // split over the pool as fill is: for full data (or sparse data kept as
    // a full copy) only; false, with nothing written, for the others.
    bool fill_double(int k, const int *index, int from, int to, double *out);

    // Full data as columns: points given in rows are copied into columns
    // at the first call (the block fills' panels and the host's matrix
    // product read columns), and every later fill reads the copy, whose
    // values are the same.
    const FullData &column_data();

    // The solver's KernelFunction, RowFillFunction and BlockFillFunction;
    // closure is the object.
    static double entry_function(int i, int j, void *closure);
    static void fill_function(int k, const int *index, int from, int to, float *out,
                              void *closure);
    static void block_function(const int *rows, int count, const int *index, int n, float *out,
                               void *closure);

private:
    void fill_part(std::size_t k, const int *index, int from, int to, float *out) const;
    void fill_sparse_dot(const int *index, int from, int to, float *out) const;
    void fill_full(std::size_t k, const int *index, int from, int to, float *out) const;
    template <typename Out>
    void fill_full_as(std::size_t k, const int *index, int from, int to, Out *out) const;
    int parts_for(double entries) const;
    void block_full_part(const int *rows, int count, const int *index, int n, int from, int to,
                         float *out, double *scratch) const;
    void block_merge_part(const int *rows, int count, const int *index, int n, int from, int to,
                          float *out) const;
    void block_dot_part(const int *index, int n, int from, int to, float *out) const;
    void block_distance_part(const int *index, int n, int from, int to, float *out) const;
    bool group_table_ready();

    Parameters kernel_;
    bool sparse_;
    SparseData sparse_data_;
    FullData full_data_;
    ThreadPool *pool_ = nullptr;
    // Column k scattered by row for the sparse dot products (empty when the
    // row count is too large for a table): value and whether it is stored.
    std::vector<double> scattered_;
    std::vector<unsigned char> held_;
    // Sparse data dense enough to be computed as full columns.
    std::vector<double> dense_copy_;
    // Every stored value finite: then a product with a zero factor is a
    // zero that adds nothing, and the block's loops need not test for it.
    bool finite_ = true;
    bool finite_known_ = false;
    // The block fill's scratch: per part, a panel of partners by features
    // and the sums of a tile; for sparse dot products, a group of rows
    // scattered by feature (values and which rows hold the feature), and
    // the group's columns. Kept between calls.
    std::vector<double> block_scratch_;
    std::vector<double> group_value_;
    std::vector<unsigned char> group_held_;
    bool group_table_failed_ = false;
    std::vector<std::size_t> group_union_;  // features the group holds
    std::size_t group_columns_[8] = {};
    int group_size_ = 0;
};

} // namespace kernel

#endif
