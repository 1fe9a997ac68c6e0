// Kernel rows on demand: entries K(k, j) of one data set against itself, as
// the merges define them, for the solver's callback and its bulk row fill.
#include "strict_fp.h"
#include "kernel.h"
#include "thread_pool.h"

#include <algorithm>
#include <new>

namespace kernel {

// ---- full columns ---------------------------------------------------------------

double dot_full(const double *u, const double *v, std::size_t rows)
{
    double sum = 0.0;
    for (std::size_t r = 0; r < rows; ++r)
        sum += u[r] != 0.0 && v[r] != 0.0 ? u[r] * v[r] : 0.0;
    return sum;
}

double squared_distance_full(const double *u, const double *v, std::size_t rows)
{
    double sum = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
        const double d = u[r] - v[r];
        sum += d * d;
    }
    return sum;
}

namespace {

// Positions a fill computes at once over full columns: independent sums
// that keep the adder busy while each one stays in row order.
constexpr int full_block = 8;

// Work, in entries visited, below which a part is not worth a hand-off.
constexpr double work_per_part = 16384.0;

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
    if (kernel_.code == Code::none)
        return 0.0;
    const double *u = full_data_.column(i);
    const double *v = full_data_.column(j);
    const std::size_t rows = full_data_.rows;
    return kernel_.finish(kernel_.uses_distance() ? squared_distance_full(u, v, rows)
                                                  : dot_full(u, v, rows));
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
    int parts = 1;
    if (pool_ != nullptr && pool_->size() > 1) {
        const double per_entry =
            sparse_ ? 1.0 + double(sparse_data_.stored()) / double(std::max<std::size_t>(
                                                                  sparse_data_.columns, 1))
                    : double(full_data_.rows);
        // A few parts per thread, so that one held up costs little.
        const double work = count * per_entry;
        parts = static_cast<int>(std::min<double>(4.0 * pool_->size(), work / work_per_part));
        parts = std::max(1, std::min(parts, count));
    }
    if (parts <= 1) {
        fill_part(column, index, from, to, out);
    } else {
        // The task captures one address, so that handing it over allocates
        // nothing.
        const struct Split {
            const KernelRows *rows;
            std::size_t column;
            const int *index;
            int from, count, parts;
            float *out;
        } split{this, column, index, from, count, parts, out}, *job = &split;
        pool_->run(parts, [job](int part) {
            const long long count = job->count;
            const int q0 = job->from + static_cast<int>(count * part / job->parts);
            const int q1 = job->from + static_cast<int>(count * (part + 1) / job->parts);
            job->rows->fill_part(job->column, job->index, q0, q1, job->out + (q0 - job->from));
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
    for (int q = from; q < to; ++q)
        out[q - from] = static_cast<float>(
            merge_value(kernel_, u, sparse_data_.column(static_cast<std::size_t>(index[q]))));
}

// The merge's matched products, found through the table of column k: its
// rows in ascending order, each product u * v as the merge forms it.
void KernelRows::fill_sparse_dot(const int *index, int from, int to, float *out) const
{
    const double *u = scattered_.data();
    const unsigned char *held = held_.data();
    for (int q = from; q < to; ++q) {
        const SparseColumn v = sparse_data_.column(static_cast<std::size_t>(index[q]));
        double sum = 0.0;
        for (std::size_t t = 0; t < v.length; ++t) {
            const std::size_t r = v.row[t];
            if (held[r])
                sum += u[r] * v.value[t];
        }
        out[q - from] = static_cast<float>(kernel_.finish(sum));
    }
}

void KernelRows::fill_full(std::size_t k, const int *index, int from, int to, float *out) const
{
    const std::size_t rows = full_data_.rows;
    const double *u = full_data_.column(k);
    const bool distance = kernel_.uses_distance();
    int q = from;
    for (; q + full_block <= to; q += full_block) {
        const double *v[full_block];
        double sum[full_block];
        for (int b = 0; b < full_block; ++b) {
            v[b] = full_data_.column(static_cast<std::size_t>(index[q + b]));
            sum[b] = 0.0;
        }
        if (distance) {
            for (std::size_t r = 0; r < rows; ++r)
                for (int b = 0; b < full_block; ++b) {
                    const double d = u[r] - v[b][r];
                    sum[b] += d * d;
                }
        } else {
            for (std::size_t r = 0; r < rows; ++r)
                for (int b = 0; b < full_block; ++b)
                    sum[b] += u[r] != 0.0 && v[b][r] != 0.0 ? u[r] * v[b][r] : 0.0;
        }
        for (int b = 0; b < full_block; ++b)
            out[q - from + b] = static_cast<float>(kernel_.finish(sum[b]));
    }
    for (; q < to; ++q) {
        const double *v = full_data_.column(static_cast<std::size_t>(index[q]));
        const double sum = distance ? squared_distance_full(u, v, rows) : dot_full(u, v, rows);
        out[q - from] = static_cast<float>(kernel_.finish(sum));
    }
}

} // namespace kernel
