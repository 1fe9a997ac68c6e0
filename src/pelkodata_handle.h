// Kernel access for pelkodata when the kernel is the caller's function
// handle: f(U, V) is the kernel matrix between the rows of U and of V, the
// points of the data as rows. The solver asks for whole blocks of rows
// (the batch method), so that the host is called once per block, never per
// entry: a block of rows against every point the variables stand for, the
// diagonal by blocks before the solve, the progress guard's objective and
// the true gap by blocks too.
//
// Every call of the handle goes through the host, so it must come from the
// host thread: a single solve runs there, and its fills are called by the
// solver on its own thread, never on the pool. A failure inside the
// function is trapped (mexCallMATLABWithTrap), so that the host raises
// nothing through the solver; the access keeps its text and throws
// solve_front::KernelFailed, and the front end raises kernelFailed once
// nothing is held.
#ifndef PELKODATA_HANDLE_H
#define PELKODATA_HANDLE_H

#include "mex.h"

#include "front/solve_front.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelkodata_handle {

class HandleKernel {
public:
    // f: the handle; X: the data, a point per column (full or sparse real
    // double, checked); index: per variable, its column number (1-based),
    // or null for column i; n: the variables.
    HandleKernel(const mxArray *f, const mxArray *X, const mxArray *index, int n);
    ~HandleKernel() { release(); }
    HandleKernel(const HandleKernel &) = delete;
    HandleKernel &operator=(const HandleKernel &) = delete;

    const int *kernel_index() const { return index_; }
    const char *failure() const { return failure_; }

    // The solver's callbacks, by kernel indices (columns of X).
    double entry(int i, int j);
    void fill(int k, const int *kernel_index, int from, int to, float *out);
    void fill_block(const int *row_index, int count, const int *kernel_index, int n, float *out);
    // The diagonal, by blocks of points; the first variable whose entry is
    // not finite, or -1.
    int64_t bad_diagonal(int n);
    // g[i] -= sum over t of K(i, j[t]) * xj[t], the terms in t order.
    void subtract_columns(const int *j, const double *xj, int count, double *g);

    void release();

private:
    int column_of(int variable) const { return index_ ? index_[variable] : variable; }
    int64_t variable_of(int column) const;
    void ensure_points();
    void ensure_diagonal();
    // X(:, columns)' as a new host array, full or sparse as X is.
    mxArray *rows_of(const int *columns, int count) const;
    // f(U, V), checked to be a real double matrix of rows by columns; U is
    // destroyed (unless it is V). The result is the caller's to destroy.
    mxArray *call(mxArray *U, mxArray *V, std::size_t rows, std::size_t columns);
    [[noreturn]] void fail_with(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The entries of a checked result, column-major, as doubles.
    void read_values(const mxArray *K, std::size_t rows, std::size_t columns);

    const mxArray *f_;
    const mxArray *X_;
    const int n_;
    int *index_ = nullptr;            // from the host's heap, n entries
    // The points the variables stand for, once each, and each column's
    // place among them (-1: no variable's).
    std::vector<int> points_;
    std::vector<int> slot_of_;
    mxArray *V_ = nullptr;            // X(:, points_)'
    std::vector<double> diagonal_;    // per point
    bool diagonal_known_ = false;
    std::vector<double> values_;      // the last result, column-major
    char failure_[512] = "";
};

// The solver's access: the callbacks, the index, the block forms of the
// true gap, and the release; failure points to the access's text.
solve_front::Kernel access_of(HandleKernel &K);

} // namespace pelkodata_handle

#endif
