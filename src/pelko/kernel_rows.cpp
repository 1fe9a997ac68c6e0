// Kernel rows on demand: entries K(k, j) of one data set against itself, as
// the merges define them, for the solver's callback and its bulk row fill.
#include "strict_fp.h"
#include "float_functions.h"
#include "kernel.h"
#include "thread_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

namespace kernel {

// ---- full columns ---------------------------------------------------------------

double dot_full(const double *u, const double *v, std::size_t rows, std::size_t step)
{
    double sum = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
        const double a = u[r * step], b = v[r * step];
        sum += a != 0.0 && b != 0.0 ? a * b : 0.0;
    }
    return sum;
}

double squared_distance_full(const double *u, const double *v, std::size_t rows,
                             std::size_t step)
{
    double sum = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
        const double d = u[r * step] - v[r * step];
        sum += d * d;
    }
    return sum;
}

double full_value(const Parameters &k, const FullData &X, std::size_t i, std::size_t j)
{
    if (k.code == Code::none)
        return 0.0;
    const double *u = X.column(i), *v = X.column(j);
    return k.finish(k.uses_distance() ? squared_distance_full(u, v, X.rows, X.step())
                                      : dot_full(u, v, X.rows, X.step()));
}

void Parameters::finish_floats(double *sums, int count, float *out) const
{
    if (code == Code::gaussian) {
        for (int i = 0; i < count; ++i)
            sums[i] *= -p0;
        exp_to_float(sums, count, out);
        return;
    }
    // The usual degrees are whole numbers: powers by products.
    if (code == Code::polynomial && p2 == std::trunc(p2) && p2 >= lowest_power &&
        p2 <= highest_power) {
        for (int i = 0; i < count; ++i)
            sums[i] = sums[i] * p0 + p1;
        pow_to_float(sums, count, int(p2), out);
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<float>(finish(sums[i]));
}

namespace {

// Positions a fill computes at once over full columns: independent sums
// that keep the adder busy while each one stays in row order.
constexpr int full_block = 8;

// Sums of positions finished together, in whole blocks.
constexpr int finish_stretch = full_speed_count;
static_assert(finish_stretch % full_block == 0, "a stretch holds whole blocks");

// Work, in entries visited, below which a part is not worth a hand-off.
constexpr double work_per_part = 16384.0;

// fill(q0, q1) over `parts` consecutive pieces of the positions
// [from, from + count) on the pool. The task captures one address, so that
// handing it over allocates nothing.
template <class Fill>
void split_positions(ThreadPool &pool, int from, int count, int parts, const Fill &fill)
{
    const struct Split {
        const Fill *fill;
        int from, count, parts;
    } split{&fill, from, count, parts}, *job = &split;
    pool.run(parts, [job](int part) {
        const long long count = job->count;
        const int q0 = job->from + static_cast<int>(count * part / job->parts);
        const int q1 = job->from + static_cast<int>(count * (part + 1) / job->parts);
        (*job->fill)(q0, q1);
    });
}

} // namespace

// ---- construction ---------------------------------------------------------------

KernelRows::KernelRows(const Parameters &k, const SparseData &X)
    : kernel_(k), sparse_(true), sparse_data_(X)
{
    if (k.code == Code::none)
        return;
    // Data that stores half its entries or more is kept as a full copy, no
    // larger than its own storage: full columns need no merge's branches.
    // Stored zeros add nothing to a merge's sum, so the copy's values are
    // the merge's.
    try {
        if (X.rows > 0 && X.columns <= 2 * X.stored() / X.rows) {
            dense_copy_.assign(X.rows * X.columns, 0.0);
            for (std::size_t c = 0; c < X.columns; ++c)
                for (std::size_t e = X.start[c]; e < X.start[c + 1]; ++e)
                    dense_copy_[X.row[e] + c * X.rows] = X.value[e];
            full_data_ = FullData{X.rows, X.columns, dense_copy_.data()};
            sparse_ = false;
            return;
        }
        // The dot products look their partners up in a table by row; a huge,
        // mostly empty feature space keeps the plain merge instead.
        if (!k.uses_distance() && X.rows <= 4 * X.stored() + X.columns + 64) {
            scattered_.assign(X.rows, 0.0);
            held_.assign(X.rows, 0);
        }
    } catch (const std::bad_alloc &) {
        // The merges give the same values without the tables.
        std::vector<double>().swap(dense_copy_);
        std::vector<double>().swap(scattered_);
        std::vector<unsigned char>().swap(held_);
    }
}

KernelRows::KernelRows(const Parameters &k, const FullData &X)
    : kernel_(k), sparse_(false), full_data_(X)
{
}

KernelRows::~KernelRows() = default;

// ---- entries ----------------------------------------------------------------------

double KernelRows::entry(std::size_t i, std::size_t j) const
{
    if (sparse_)
        return merge_value(kernel_, sparse_data_.column(i), sparse_data_.column(j));
    return full_value(kernel_, full_data_, i, j);
}

double KernelRows::entry_function(int i, int j, void *closure)
{
    return static_cast<const KernelRows *>(closure)->entry(static_cast<std::size_t>(i),
                                                            static_cast<std::size_t>(j));
}

// ---- rows ---------------------------------------------------------------------------

void KernelRows::fill_function(int k, const int *index, int from, int to, float *out,
                               void *closure)
{
    static_cast<KernelRows *>(closure)->fill(k, index, from, to, out);
}

void KernelRows::fill(int k, const int *index, int from, int to, float *out)
{
    if (to <= from)
        return;
    const std::size_t column = static_cast<std::size_t>(k);
    const bool scatter = sparse_ && !scattered_.empty();
    if (scatter) {
        const SparseColumn u = sparse_data_.column(column);
        for (std::size_t t = 0; t < u.length; ++t) {
            scattered_[u.row[t]] = u.value[t];
            held_[u.row[t]] = 1;
        }
    }
    const int count = to - from;
    const int parts = std::min(parts_for(count), count);
    if (parts <= 1) {
        fill_part(column, index, from, to, out);
    } else {
        split_positions(*pool_, from, count, parts, [&](int q0, int q1) {
            fill_part(column, index, q0, q1, out + (q0 - from));
        });
    }
    if (scatter) {
        const SparseColumn u = sparse_data_.column(column);
        for (std::size_t t = 0; t < u.length; ++t)
            held_[u.row[t]] = 0;
    }
}

void KernelRows::fill_part(std::size_t k, const int *index, int from, int to, float *out) const
{
    if (kernel_.code == Code::none) {
        std::fill(out, out + (to - from), 0.0f);
        return;
    }
    if (!sparse_) {
        fill_full(k, index, from, to, out);
        return;
    }
    if (!scattered_.empty()) {
        fill_sparse_dot(index, from, to, out);
        return;
    }
    const SparseColumn u = sparse_data_.column(k);
    const bool distance = kernel_.uses_distance();
    kernel_.finish_each(to - from, out, [&](int q) {
        const SparseColumn v = sparse_data_.column(static_cast<std::size_t>(index[from + q]));
        return distance ? squared_distance_merge(u, v) : dot_merge(u, v);
    });
}

// The merge's matched products, found through the table of column k: its
// rows in ascending order, each product u * v as the merge forms it.
void KernelRows::fill_sparse_dot(const int *index, int from, int to, float *out) const
{
    const double *u = scattered_.data();
    const unsigned char *held = held_.data();
    kernel_.finish_each(to - from, out, [&](int q) {
        const SparseColumn v = sparse_data_.column(static_cast<std::size_t>(index[from + q]));
        double sum = 0.0;
        for (std::size_t t = 0; t < v.length; ++t) {
            const std::size_t r = v.row[t];
            if (held[r])
                sum += u[r] * v.value[t];
        }
        return sum;
    });
}

namespace {

void finish_sums(const Parameters &kernel, double *sums, int count, float *out)
{
    kernel.finish_floats(sums, count, out);
}

void finish_sums(const Parameters &kernel, double *sums, int count, double *out)
{
    for (int i = 0; i < count; ++i)
        out[i] = kernel.finish(sums[i]);
}

// K(k, index[q]) for from <= q < to over full data: points in columns
// (features side by side: a constant step of 1 keeps the loop as plain as
// before) or in rows (features step() apart, read in place).
template <bool InRows, typename Out>
void fill_points(const Parameters &kernel, const FullData &X, std::size_t k, const int *index,
                 int from, int to, Out *out)
{
    const std::size_t rows = X.rows, step = InRows ? X.step() : 1;
    const double *u = X.column(k);
    const bool distance = kernel.uses_distance();
    double staged[finish_stretch];
    int staged_count = 0;
    int q = from;
    for (; q + full_block <= to; q += full_block) {
        const double *v[full_block];
        double sum[full_block];
        for (int b = 0; b < full_block; ++b) {
            v[b] = X.column(static_cast<std::size_t>(index[q + b]));
            sum[b] = 0.0;
        }
        if (distance) {
            for (std::size_t r = 0; r < rows; ++r) {
                const double a = u[r * step];
                for (int b = 0; b < full_block; ++b) {
                    const double d = a - v[b][r * step];
                    sum[b] += d * d;
                }
            }
        } else {
            for (std::size_t r = 0; r < rows; ++r) {
                const double a = u[r * step];
                for (int b = 0; b < full_block; ++b) {
                    const double c = v[b][r * step];
                    sum[b] += a != 0.0 && c != 0.0 ? a * c : 0.0;
                }
            }
        }
        for (int b = 0; b < full_block; ++b)
            staged[staged_count + b] = sum[b];
        staged_count += full_block;
        if (staged_count == finish_stretch) {
            finish_sums(kernel, staged, staged_count, out + (q + full_block - from - staged_count));
            staged_count = 0;
        }
    }
    finish_sums(kernel, staged, staged_count, out + (q - from - staged_count));
    for (; q < to; ++q)
        out[q - from] = static_cast<Out>(
            full_value(kernel, X, k, static_cast<std::size_t>(index[q])));
}

} // namespace

// The full fill's values, rounded to the row cache's floats or kept in
// double: the same sums either way.
template <typename Out>
void KernelRows::fill_full_as(std::size_t k, const int *index, int from, int to, Out *out) const
{
    if (full_data_.points_in_rows)
        fill_points<true>(kernel_, full_data_, k, index, from, to, out);
    else
        fill_points<false>(kernel_, full_data_, k, index, from, to, out);
}

void KernelRows::fill_full(std::size_t k, const int *index, int from, int to, float *out) const
{
    fill_full_as(k, index, from, to, out);
}

const FullData &KernelRows::column_data()
{
    if (full_data_.points_in_rows) {
        const FullData &X = full_data_;
        dense_copy_.resize(X.rows * X.columns);
        for (std::size_t r = 0; r < X.rows; ++r) {
            const double *feature = X.value + r * X.columns;
            for (std::size_t c = 0; c < X.columns; ++c)
                dense_copy_[r + c * X.rows] = feature[c];
        }
        full_data_ = FullData{X.rows, X.columns, dense_copy_.data()};
    }
    return full_data_;
}

bool KernelRows::fill_double(int k, const int *index, int from, int to, double *out)
{
    if (sparse_ || kernel_.code == Code::none)
        return false;
    const int count = to - from;
    const int parts = std::min(parts_for(count), count);
    const std::size_t column = static_cast<std::size_t>(k);
    if (parts <= 1) {
        fill_full_as(column, index, from, to, out);
        return true;
    }
    split_positions(*pool_, from, count, parts, [&](int q0, int q1) {
        fill_full_as(column, index, q0, q1, out + (q0 - from));
    });
    return true;
}

} // namespace kernel

// ---- blocks of rows ---------------------------------------------------------------------
//
// Every entry of a block is the sum its row fill forms, over the same terms
// in the same order, from zero: only which entries are summed side by side
// changes, so the values are fill's bit for bit, whatever the tiling and the
// split.

namespace kernel {

namespace {

// Positions of a tile: a panel of them by the features of a chunk stays in
// the second-level cache while every row of the block passes over it.
constexpr int tile_positions = 64;
// Positions and rows of one register tile.
constexpr int micro_positions = 8;
constexpr int micro_rows = 4;  // the vector loops below name four rows
// Features of a chunk, and rows that share one packing of the panel: the
// panel (chunk by tile) and the sums (rows by tile) stay a few hundred KB.
constexpr std::size_t chunk_features = 512;
constexpr int chunk_rows = 256;
// Rows scattered together for the sparse dot products: one byte of flags.
constexpr int group_rows = 8;
// Positions of a tile of merges: their columns stay cached across the rows.
constexpr int merge_tile = 64;

constexpr std::size_t panel_doubles = chunk_features * tile_positions;
constexpr std::size_t sums_doubles = std::size_t(chunk_rows) * tile_positions;

#if defined(__GNUC__) && defined(__ELF__) && (defined(__x86_64__) || defined(__i386__))
#define ROWS_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ROWS_VECTOR_CLONES
#endif

// The register tile as vectors of its positions where the compiler has them:
// left to itself it vectorises the loop over the features instead, with
// shuffles that cost more than they save.
#if defined(__GNUC__)
#define ROWS_LANES 1
typedef double Lanes __attribute__((vector_size(micro_positions * sizeof(double))));
#endif

// sums[r * tile_positions + k] += (u[r][t] - panel[t * tile_positions + k])^2
// over t = 0 .. features-1 in order, for r < micro_rows, k < micro_positions.
ROWS_VECTOR_CLONES
void micro_distances(const double *const *u, const double *panel, std::size_t features,
                     double *sums)
{
#if defined(ROWS_LANES)
    Lanes s[micro_rows];
    for (int r = 0; r < micro_rows; ++r)
        std::memcpy(&s[r], sums + r * tile_positions, sizeof(Lanes));
    const double *u0 = u[0], *u1 = u[1], *u2 = u[2], *u3 = u[3];
    for (std::size_t t = 0; t < features; ++t) {
        Lanes p;
        std::memcpy(&p, panel + t * tile_positions, sizeof p);
        const Lanes e0 = u0[t] - p, e1 = u1[t] - p, e2 = u2[t] - p, e3 = u3[t] - p;
        s[0] += e0 * e0;
        s[1] += e1 * e1;
        s[2] += e2 * e2;
        s[3] += e3 * e3;
    }
    for (int r = 0; r < micro_rows; ++r)
        std::memcpy(sums + r * tile_positions, &s[r], sizeof(Lanes));
#else
    for (std::size_t t = 0; t < features; ++t) {
        const double *p = panel + t * tile_positions;
        for (int r = 0; r < micro_rows; ++r) {
            const double a = u[r][t];
            double *s = sums + r * tile_positions;
            for (int k = 0; k < micro_positions; ++k) {
                const double e = a - p[k];
                s[k] += e * e;
            }
        }
    }
#endif
}

// The same for the dot products of finite values, where a product with a
// zero factor is a zero that leaves the sum as it is (a sum from +0 in
// round-to-nearest is never -0), so the test for zero factors can go.
ROWS_VECTOR_CLONES
void micro_dots(const double *const *u, const double *panel, std::size_t features, double *sums)
{
#if defined(ROWS_LANES)
    Lanes s[micro_rows];
    for (int r = 0; r < micro_rows; ++r)
        std::memcpy(&s[r], sums + r * tile_positions, sizeof(Lanes));
    const double *u0 = u[0], *u1 = u[1], *u2 = u[2], *u3 = u[3];
    for (std::size_t t = 0; t < features; ++t) {
        Lanes p;
        std::memcpy(&p, panel + t * tile_positions, sizeof p);
        s[0] += u0[t] * p;
        s[1] += u1[t] * p;
        s[2] += u2[t] * p;
        s[3] += u3[t] * p;
    }
    for (int r = 0; r < micro_rows; ++r)
        std::memcpy(sums + r * tile_positions, &s[r], sizeof(Lanes));
#else
    for (std::size_t t = 0; t < features; ++t) {
        const double *p = panel + t * tile_positions;
        for (int r = 0; r < micro_rows; ++r) {
            const double a = u[r][t];
            double *s = sums + r * tile_positions;
            for (int k = 0; k < micro_positions; ++k)
                s[k] += a * p[k];
        }
    }
#endif
}

// With infinities or NaN about, only products of two nonzero factors count,
// as dot_full has it.
void micro_dots_tested(const double *const *u, const double *panel, std::size_t features,
                       double *sums)
{
    for (std::size_t t = 0; t < features; ++t) {
        const double *p = panel + t * tile_positions;
        for (int r = 0; r < micro_rows; ++r) {
            const double a = u[r][t];
            double *s = sums + r * tile_positions;
            for (int k = 0; k < micro_positions; ++k)
                s[k] += a != 0.0 && p[k] != 0.0 ? a * p[k] : 0.0;
        }
    }
}

bool all_finite(const double *v, std::size_t count)
{
    bool finite = true;
    for (std::size_t e = 0; e < count; ++e)
        finite &= v[e] - v[e] == 0.0;
    return finite;
}

} // namespace

void KernelRows::block_function(const int *rows, int count, const int *index, int n, float *out,
                                void *closure)
{
    static_cast<KernelRows *>(closure)->fill_block(rows, count, index, n, out);
}

// A few parts per thread, so that one held up costs little. (Counting the
// kernel's exp as ten features more gave 0.94 x the time at 4 features but
// 1.09 x at 16, on 15 threads: not done.)
int KernelRows::parts_for(double entries) const
{
    if (pool_ == nullptr || pool_->size() <= 1)
        return 1;
    const double per_entry =
        sparse_ ? 1.0 + double(sparse_data_.stored()) /
                            double(std::max<std::size_t>(sparse_data_.columns, 1))
                : double(full_data_.rows);
    return static_cast<int>(
        std::max(1.0, std::min<double>(4.0 * pool_->size(), entries * per_entry / work_per_part)));
}

void KernelRows::fill_block(const int *rows, int count, const int *index, int n, float *out)
{
    if (count <= 0 || n <= 0)
        return;
    const std::size_t length = std::size_t(n);
    if (kernel_.code == Code::none) {
        std::fill(out, out + std::size_t(count) * length, 0.0f);
        return;
    }
    column_data();  // the panels read points in columns
    if (!finite_known_) {
        finite_ = sparse_ ? all_finite(sparse_data_.value, sparse_data_.stored())
                          : all_finite(full_data_.value, full_data_.rows * full_data_.columns);
        finite_known_ = true;
    }
    // Parts of whole tiles, a few per thread.
    const int tiles = (n + tile_positions - 1) / tile_positions;
    const int parts = std::min(tiles, parts_for(double(count) * double(n)));
    const auto range = [n, parts](int part, int &from, int &to) {
        from = int(int64_t(n) * part / parts);
        to = int(int64_t(n) * (part + 1) / parts);
    };
    const auto run = [&](const std::function<void(int)> &task) {
        if (parts <= 1)
            task(0);
        else
            pool_->run(parts, task);
    };

    if (!sparse_) {
        block_scratch_.resize(std::size_t(parts) * (panel_doubles + sums_doubles));
        double *scratch = block_scratch_.data();
        run([&](int part) {
            int from, to;
            range(part, from, to);
            block_full_part(rows, count, index, n, from, to, out,
                            scratch + std::size_t(part) * (panel_doubles + sums_doubles));
        });
        return;
    }
    // Squared distances through the table where the features of a group's
    // rows overlap enough (below), as the dot products go where the row
    // fill has its table; elsewhere merges, tile by tile.
    const bool dots = !scattered_.empty();
    const bool distances = kernel_.uses_distance() &&
                           sparse_data_.rows <= 4 * sparse_data_.stored() +
                                                    sparse_data_.columns + 64;
    const auto merges = [&](int r0, int height) {
        float *group_out = out + std::size_t(r0) * length;
        run([&](int part) {
            int from, to;
            range(part, from, to);
            block_merge_part(rows + r0, height, index, n, from, to, group_out);
        });
    };
    if (!(dots || distances) || !group_table_ready()) {
        merges(0, count);
        return;
    }
    // A group of rows at a time in the table: one pass over the partners'
    // entries serves the whole group.
    const double per_column =
        double(sparse_data_.stored()) / double(std::max<std::size_t>(sparse_data_.columns, 1));
    for (int r0 = 0; r0 < count; r0 += group_rows) {
        group_size_ = std::min(group_rows, count - r0);
        group_union_.clear();
        std::size_t own = 0;
        for (int g = 0; g < group_size_; ++g) {
            group_columns_[g] = std::size_t(rows[r0 + g]);
            const SparseColumn u = sparse_data_.column(group_columns_[g]);
            own += u.length;
            for (std::size_t t = 0; t < u.length; ++t) {
                group_value_[u.row[t] * group_rows + std::size_t(g)] = u.value[t];
                if (group_held_[u.row[t]] == 0)
                    group_union_.push_back(u.row[t]);
                group_held_[u.row[t]] |= static_cast<unsigned char>(1u << g);
            }
        }
        // A sweep visits the group's features and the partner's, each for
        // the whole group; the merges visit each row's and the partner's
        // once per row. Where the rows share few features the merges win.
        const bool sweep = dots || 2.0 * (double(group_union_.size()) + per_column) <=
                                       double(own) + group_size_ * per_column;
        if (sweep) {
            if (!dots)
                std::sort(group_union_.begin(), group_union_.end());
            float *group_out = out + std::size_t(r0) * length;
            run([&](int part) {
                int from, to;
                range(part, from, to);
                if (dots)
                    block_dot_part(index, n, from, to, group_out);
                else
                    block_distance_part(index, n, from, to, group_out);
            });
        }
        for (const std::size_t f : group_union_) {
            for (int g = 0; g < group_rows; ++g)
                group_value_[f * group_rows + std::size_t(g)] = 0.0;
            group_held_[f] = 0;
        }
        if (!sweep)
            merges(r0, group_size_);
    }
}

bool KernelRows::group_table_ready()
{
    if (!group_held_.empty())
        return true;
    if (group_table_failed_)
        return false;
    try {
        group_value_.assign(sparse_data_.rows * group_rows, 0.0);
        group_held_.assign(sparse_data_.rows, 0);
    } catch (const std::bad_alloc &) {
        // The merges give the same values without the table.
        std::vector<double>().swap(group_value_);
        std::vector<unsigned char>().swap(group_held_);
        group_table_failed_ = true;
    }
    return !group_held_.empty();
}

// Positions from .. to-1 of every row, tile by tile: each tile's partners
// are packed feature-major once per chunk of features and rows, and every
// row passes over the panel in register tiles.
void KernelRows::block_full_part(const int *rows, int count, const int *index, int n, int from,
                                 int to, float *out, double *scratch) const
{
    const std::size_t features = full_data_.rows;
    const bool distance = kernel_.uses_distance();
    double *panel = scratch;
    double *sums = scratch + panel_doubles;
    for (int q0 = from; q0 < to; q0 += tile_positions) {
        const int width = std::min(tile_positions, to - q0);
        for (int r0 = 0; r0 < count; r0 += chunk_rows) {
            const int height = std::min(chunk_rows, count - r0);
            std::fill(sums, sums + sums_doubles, 0.0);
            for (std::size_t t0 = 0; t0 < features; t0 += chunk_features) {
                const std::size_t depth = std::min(chunk_features, features - t0);
                // Unused positions of the panel hold zeros: their sums are
                // computed and never read.
                for (int k = 0; k < tile_positions; ++k) {
                    const double *v =
                        k < width ? full_data_.column(std::size_t(index[q0 + k])) + t0 : nullptr;
                    for (std::size_t t = 0; t < depth; ++t)
                        panel[t * tile_positions + std::size_t(k)] = v != nullptr ? v[t] : 0.0;
                }
                for (int g = 0; g < height; g += micro_rows) {
                    // A short last group repeats its first row.
                    const double *u[micro_rows];
                    for (int r = 0; r < micro_rows; ++r)
                        u[r] = full_data_.column(
                                   std::size_t(rows[r0 + (g + r < height ? g + r : g)])) +
                               t0;
                    double *s = sums + std::size_t(g) * tile_positions;
                    for (int k = 0; k < width; k += micro_positions) {
                        if (distance)
                            micro_distances(u, panel + k, depth, s + k);
                        else if (finite_)
                            micro_dots(u, panel + k, depth, s + k);
                        else
                            micro_dots_tested(u, panel + k, depth, s + k);
                    }
                }
            }
            for (int r = 0; r < height; ++r) {
                float *o = out + std::size_t(r0 + r) * std::size_t(n) + std::size_t(q0);
                kernel_.finish_floats(sums + std::size_t(r) * tile_positions, width, o);
            }
        }
    }
}

void KernelRows::block_merge_part(const int *rows, int count, const int *index, int n, int from,
                                  int to, float *out) const
{
    for (int q0 = from; q0 < to; q0 += merge_tile) {
        const int q1 = std::min(to, q0 + merge_tile);
        for (int r = 0; r < count; ++r) {
            const SparseColumn u = sparse_data_.column(std::size_t(rows[r]));
            float *o = out + std::size_t(r) * std::size_t(n);
            for (int q = q0; q < q1; ++q)
                o[q] = static_cast<float>(merge_value(
                    kernel_, u, sparse_data_.column(std::size_t(index[q]))));
        }
    }
}

// The rows of the group scattered in the table: each partner's entries in
// ascending order add u * v to the sum of every row of the group that holds
// the feature, the products fill_sparse_dot adds, in its order.
void KernelRows::block_dot_part(const int *index, int n, int from, int to, float *out) const
{
    const int height = group_size_;
    const double *table = group_value_.data();
    const unsigned char *held = group_held_.data();
    for (int q = from; q < to; ++q) {
        const SparseColumn v = sparse_data_.column(std::size_t(index[q]));
        double s[group_rows] = {};
        for (std::size_t t = 0; t < v.length; ++t) {
            const std::size_t f = v.row[t];
            const unsigned flags = held[f];
            if (flags == 0)
                continue;
            const double *a = table + f * group_rows;
            const double value = v.value[t];
            if (finite_) {
                // A row without the feature holds 0 here: its product is a
                // zero that changes nothing.
                for (int g = 0; g < group_rows; ++g)
                    s[g] += a[g] * value;
            } else {
                for (int g = 0; g < group_rows; ++g)
                    s[g] += (flags >> g) & 1u ? a[g] * value : 0.0;
            }
        }
        for (int g = 0; g < height; ++g)
            out[std::size_t(g) * std::size_t(n) + std::size_t(q)] =
                static_cast<float>(kernel_.finish(s[g]));
    }
}

// The squared distances of the group's rows to each partner, feature by
// feature over the group's features and the partner's in ascending order:
// each row's sum gets (u - v)^2 where both hold the feature, u^2 or v^2
// where one does ((u - 0)^2 and (0 - v)^2 are those bit for bit) and +0,
// which changes nothing, where neither does: the merge's terms in the
// merge's order.
void KernelRows::block_distance_part(const int *index, int n, int from, int to,
                                     float *out) const
{
    const int height = group_size_;
    const double *table = group_value_.data();
    const std::size_t *features = group_union_.data();
    const std::size_t held = group_union_.size();
    for (int q = from; q < to; ++q) {
        const SparseColumn v = sparse_data_.column(std::size_t(index[q]));
        double s[group_rows] = {};
        std::size_t a = 0, c = 0;
        while (a < held || c < v.length) {
            std::size_t f;
            double value = 0.0;
            if (c >= v.length || (a < held && features[a] < v.row[c])) {
                f = features[a++];
            } else {
                if (a < held && features[a] == v.row[c])
                    ++a;
                f = v.row[c];
                value = v.value[c++];
            }
            // A feature no row of the group holds has a row of zeros.
            const double *u = table + f * group_rows;
            for (int g = 0; g < group_rows; ++g) {
                const double e = u[g] - value;
                s[g] += e * e;
            }
        }
        for (int g = 0; g < height; ++g)
            out[std::size_t(g) * std::size_t(n) + std::size_t(q)] =
                static_cast<float>(kernel_.finish(s[g]));
    }
}

} // namespace kernel
