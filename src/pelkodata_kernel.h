// Kernel access for pelkodata: the kernel values between the points
// (columns) of the caller's data matrix, computed when the solver asks for
// them, by the kernel unit (kernel.h), so that they are ravelin's bit for
// bit.
#ifndef PELKODATA_KERNEL_H
#define PELKODATA_KERNEL_H

#include "mex.h"

#include "front/kernel_arguments.h"
#include "front/single_precision.h"
#include "front/solve_front.h"
#include "blas_block.h"
#include "pelkodata_shared_rows.h"
#include "kernel.h"
#include "thread_pool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelkodata_kernel {

using gateway::finite;

// Kernel values between the variables' points, for the callbacks of one
// call. Whatever it takes from the heap it takes inside the solve, where
// the front end catches a failure, and gives back when the front end is
// done with it; the index is the host's memory, which the host reclaims
// whatever happens.
class DataKernel {
public:
    // blas: blocks of rows through the host's matrix product (BlasBlock)
    // where the data allows; the row fill's values otherwise.
    // points_in_rows: X is full and its rows are the points.
    DataKernel(const mxArray *X, const mxArray *code, const mxArray *p, const mxArray *index,
               int n, ThreadPool &pool, bool blas = false, bool points_in_rows = false)
        : kernel_(gateway::solver_kernel_code_of(code), mxGetPr(p)), X_(X), sparse_(mxIsSparse(X_)),
          blas_(blas && !sparse_), n_(n), pool_(pool)
    {
        if (sparse_)
            sparse_data_ = gateway::sparse_data_of(X_);
        else
            full_data_ = gateway::full_data_of(X_, points_in_rows);
        if (index != nullptr) {
            const double *column = mxGetPr(index);
            index_ = static_cast<int *>(mxMalloc(std::size_t(n) * sizeof(int) + 1));
            for (int i = 0; i < n; ++i)
                index_[i] = int(column[i]) - 1;
        }
    }
    ~DataKernel() { release(); }
    DataKernel(const DataKernel &) = delete;
    DataKernel &operator=(const DataKernel &) = delete;

    // Per variable, the column of X it stands for; null: variable i is
    // column i.
    const int *kernel_index() const { return index_; }
    int size() const { return n_; }
    int column_of(int variable) const { return index_ ? index_[variable] : variable; }

    void release_tables()
    {
        rows_.reset();
        blas_block_.reset();
        shared_scratch_ = pelkodata_shared::SharedRows::Scratch();
        std::vector<double>().swap(column_);
        std::vector<int>().swap(every_);
    }

    void release()
    {
        release_tables();
        if (index_ != nullptr)
            mxFree(index_);
        index_ = nullptr;
        leave_shared_rows();
    }

    // Rows and blocks from the segments shared with the other problems of
    // the call, as problem `problem` of `shared`; the last kernel to leave
    // deletes it. Only the host thread joins and leaves, before and after
    // the solves.
    void share_rows(pelkodata_shared::SharedRows *shared, int problem)
    {
        shared->join();
        shared_ = shared;
        shared_problem_ = problem;
    }

    // The solver's callbacks take kernel indices, i.e. columns of X. An
    // entry is refused as the row cache would hold it, in single precision.
    double entry(int i, int j) const
    {
        const double v = value(std::size_t(i), std::size_t(j));
        if (!single_precision::fits(v))
            throw_not_finite(i, j, v);
        return v;
    }

    // The fill's floats are the entries' values rounded, so an infinity or
    // NaN among them is an entry refused; the rare bad row is searched
    // again to name its first one, with its value in double.
    void fill(int k, const int *kernel_index, int from, int to, float *out)
    {
        if (shared_ != nullptr)
            shared_->fill_row(shared_problem_, rows(), shared_scratch_, k, kernel_index, from, to, n_,
                              out);
        else
            rows().fill(k, kernel_index, from, to, out);
        if (!single_precision::any_not_finite(out, std::size_t(to > from ? to - from : 0)))
            return;
        for (int q = from; q < to; ++q)
            if (!(out[q - from] - out[q - from] == 0.0f))
                throw_not_finite(kernel_index[q], k,
                                 value(std::size_t(kernel_index[q]), std::size_t(k)));
    }

    // The same refusal for a block of rows: out[r * n + q] is entry
    // (row_index[r], kernel_index[q]).
    void fill_block(const int *row_index, int count, const int *kernel_index, int n, float *out)
    {
        if (shared_ != nullptr)
            shared_->fill_block(shared_problem_, rows(), shared_scratch_, row_index, count,
                                kernel_index, n, out);
        else if (blas_ && blas_block().usable())
            blas_block().fill(row_index, count, kernel_index, n, out);
        else
            rows().fill_block(row_index, count, kernel_index, n, out);
        if (!single_precision::any_not_finite(out, std::size_t(count) * std::size_t(n)))
            return;
        for (int r = 0; r < count; ++r)
            for (int q = 0; q < n; ++q) {
                const float f = out[std::size_t(r) * std::size_t(n) + std::size_t(q)];
                if (!(f - f == 0.0f))
                    throw_not_finite(kernel_index[q], row_index[r],
                                     value(std::size_t(kernel_index[q]),
                                           std::size_t(row_index[r])));
            }
    }

    int64_t bad_diagonal(int n) const
    {
        for (int i = 0; i < n; ++i) {
            const std::size_t c = std::size_t(column_of(i));
            if (!finite(value(c, c)))
                return i;
        }
        return -1;
    }

    // g[i] -= K(i, j) * xj for every variable i, in double, split over the
    // pool: each variable's sum is its own, so the split changes nothing.
    //
    // Over full columns the row fill gives the same values, K being
    // symmetric bit for bit (the same products and squares in row order),
    // at several entries side by side: column j as row j, then the update.
    void subtract_column(int j, double xj, double *g)
    {
        const std::size_t cj = std::size_t(column_of(j));
        if (column_.empty()) {
            column_.resize(std::size_t(n_));
            if (index_ == nullptr) {
                every_.resize(std::size_t(n_));
                for (int i = 0; i < n_; ++i)
                    every_[std::size_t(i)] = i;
            }
        }
        const int *columns = index_ != nullptr ? index_ : every_.data();
        if (rows().fill_double(int(cj), columns, 0, n_, column_.data())) {
            for (int i = 0; i < n_; ++i)
                g[i] -= column_[std::size_t(i)] * xj;
            return;
        }
        const int parts = std::max(1, std::min(pool_.size(), n_ / min_part));
        pool_.run(parts, [&](int part) {
            const int first = int(int64_t(n_) * part / parts);
            const int end = int(int64_t(n_) * (part + 1) / parts);
            for (int i = first; i < end; ++i)
                g[i] -= value(std::size_t(column_of(i)), cj) * xj;
        });
    }

private:
    // Variables per part of a split column: fewer do not pay for the hand-off.
    static constexpr int min_part = 512;

    // One entry as the kernel unit defines it, taking nothing from the heap.
    double value(std::size_t i, std::size_t j) const
    {
        if (sparse_)
            return kernel::merge_value(kernel_, sparse_data_.column(i), sparse_data_.column(j));
        return kernel::full_value(kernel_, full_data_, i, j);
    }

    // The row fills' tables (a full copy of a sparse X with half its
    // entries stored, a scatter table for the dot products), made at the
    // first fill.
    kernel::KernelRows &rows()
    {
        if (!rows_) {
            if (sparse_)
                rows_.emplace(kernel_, sparse_data_);
            else
                rows_.emplace(kernel_, full_data_);
            rows_->set_pool(&pool_);
        }
        return *rows_;
    }

    void leave_shared_rows()
    {
        if (shared_ != nullptr && shared_->leave())
            delete shared_;
        shared_ = nullptr;
    }

    kernel::BlasBlock &blas_block()
    {
        if (!blas_block_) {
            blas_block_.emplace(kernel_, rows().column_data());
            blas_block_->set_pool(&pool_);
        }
        return *blas_block_;
    }

    // Named by variables when there is an index: the solver's matrix is
    // then K(index, index).
    [[noreturn]] void throw_not_finite(int column_i, int column_j, double v) const
    {
        throw single_precision::refusal(variable_of(column_i), variable_of(column_j), v);
    }
    int64_t variable_of(int column) const
    {
        if (index_ == nullptr)
            return column;
        return std::find(index_, index_ + n_, column) - index_;
    }

    const kernel::Parameters kernel_;
    const mxArray *X_;
    const bool sparse_;
    const bool blas_;
    kernel::SparseData sparse_data_;
    kernel::FullData full_data_;
    const int n_;
    ThreadPool &pool_;
    int *index_ = nullptr;            // from the host's heap, n entries
    std::optional<kernel::KernelRows> rows_;
    std::optional<kernel::BlasBlock> blas_block_;
    pelkodata_shared::SharedRows *shared_ = nullptr;
    int shared_problem_ = 0;
    pelkodata_shared::SharedRows::Scratch shared_scratch_;
    // The true gap's: one column of K in double, and the variables' columns
    // of X when there is no index.
    std::vector<double> column_;
    std::vector<int> every_;
};

// The solver's access to K: its callbacks, its index, and its release
// after the solve (release_tables: null).
solve_front::Kernel access_of(DataKernel &K);

// The same with release_tables too, for a problem of many solved on a
// thread of its own.
solve_front::Kernel access_on_worker_of(DataKernel &K);

} // namespace pelkodata_kernel

#endif
