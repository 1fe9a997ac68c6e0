/*
 * Computes kernel values by calling a host function on blocks of points, and adapts that to the
 * solver's plain function pointers. Each request turns column numbers into an array of point rows,
 * passes it through one trapped host call, checks the result's shape and class, and copies it into
 * a shared buffer that the next request overwrites. Distinct points and the diagonal are worked
 * out on first use and kept until release. Failures leave as exceptions, after their text is
 * stored in the object where it outlives the release.
 */
#include "pelkodata_handle.h"

#include "front/single_precision.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pelkodata_handle {

namespace {

// Points per call of the diagonal's blocks (each call computes a square of
// them, of which the diagonal is kept) and of the true gap's columns.
constexpr int points_per_block = 256;

const char *class_name_of(const mxArray *a)
{
    // Sparsity is tested first because the class ID gives only the element type: a sparse matrix
    // of doubles would otherwise be named "double".
    if (mxIsSparse(a))
        return "sparse";
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: return mxIsComplex(a) ? "complex" : "double";
    case mxSINGLE_CLASS: return "single";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    default: return "non-double";
    }
}

// The text of a field or property of a trapped error, "" without one.
void text_of(const mxArray *e, const char *name, char *out, std::size_t size)
{
    // Terminating the buffer first means a missing or non-char text still leaves a valid empty
    // string.
    out[0] = '\0';
    const mxArray *t = nullptr;
    mxArray *property = nullptr;
    // mxGetField lends a pointer into the struct, while mxGetProperty returns a copy, so only the
    // second is remembered for destruction.
    if (mxIsStruct(e))
        t = mxGetField(e, 0, name);
    else
        t = property = mxGetProperty(e, 0, name);
    if (t != nullptr && mxIsChar(t))
        mxGetString(t, out, mwSize(size));
    if (property != nullptr)
        mxDestroyArray(property);
}

} // namespace

// The function and the data are borrowed and must outlive this object. No host function is called
// here; points and diagonal wait for the first request.
HandleKernel::HandleKernel(const mxArray *f, const mxArray *X, const mxArray *index, int n)
    : f_(f), X_(X), n_(n)
{
    if (index != nullptr) {
        const double *column = mxGetPr(index);
        // The extra byte keeps the request above zero when n is 0.
        index_ = static_cast<int *>(mxMalloc(std::size_t(n) * sizeof(int) + 1));
        for (int i = 0; i < n; ++i)
            index_[i] = int(column[i]) - 1;
    }
}

// Runs from the solver's release callback and again from the destructor, so each pointer is nulled
// and a second pass finds nothing to free. Once the index is gone column_of returns its argument
// unchanged, so variables can no longer be mapped through it.
void HandleKernel::release()
{
    if (V_ != nullptr)
        mxDestroyArray(V_);
    V_ = nullptr;
    if (index_ != nullptr)
        mxFree(index_);
    index_ = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<int>().swap(points_);
    std::vector<int>().swap(slot_of_);
    std::vector<double>().swap(diagonal_);
    std::vector<double>().swap(values_);
    diagonal_known_ = false;
}

// Finds the first variable standing for the column by linear search, which is used here only to
// word refusals. With index_ {4, 2, 4}, column 4 gives 0, not 2; a column no variable uses gives
// n_.
int64_t HandleKernel::variable_of(int column) const
{
    if (index_ == nullptr)
        return column;
    return std::find(index_, index_ + n_, column) - index_;
}

void HandleKernel::fail_with(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // A longer text is cut to fit the member array and stays terminated.
    std::vsnprintf(failure_, sizeof failure_, format, args);
    va_end(args);
    throw solve_front::KernelFailed();
}

// Variables of one point share it: V holds each point once.
void HandleKernel::ensure_points()
{
    if (V_ != nullptr)
        return;
    slot_of_.assign(mxGetN(X_), -1);
    // With columns {4, 2, 4} this gives points_ {4, 2}, slot_of_[4] = 0 and slot_of_[2] = 1; the
    // third variable finds its slot taken and adds nothing.
    for (int i = 0; i < n_; ++i) {
        int &slot = slot_of_[std::size_t(column_of(i))];
        if (slot < 0) {
            slot = int(points_.size());
            points_.push_back(column_of(i));
        }
    }
    V_ = rows_of(points_.data(), int(points_.size()));
}

mxArray *HandleKernel::rows_of(const int *columns, int count) const
{
    const std::size_t d = mxGetM(X_);
    const std::size_t m = std::size_t(count);
    if (!mxIsSparse(X_)) {
        mxArray *U = mxCreateDoubleMatrix(m, d, mxREAL);
        double *u = mxGetPr(U);
        const double *x = mxGetPr(X_);
        // Each point is contiguous in X but becomes a row of U, so its features are written m
        // apart.
        for (std::size_t r = 0; r < m; ++r) {
            const double *point = x + std::size_t(columns[r]) * d;
            for (std::size_t f = 0; f < d; ++f)
                u[r + f * m] = point[f];
        }
        return U;
    }
    // The transpose of the chosen columns: entries counted per feature, then
    // placed point by point, so that each feature's rows ascend.
    const mwIndex *jc = mxGetJc(X_);
    const mwIndex *ir = mxGetIr(X_);
    const double *x = mxGetPr(X_);
    // Counts go one place to the right so that the running sum turns them into column starts. If
    // point 0 has features 0 and 1 and point 1 has feature 0, the counts {0, 2, 1} become starts
    // {0, 2, 3}.
    std::vector<std::size_t> start(d + 1, 0);
    for (std::size_t r = 0; r < m; ++r)
        for (mwIndex e = jc[columns[r]]; e < jc[columns[r] + 1]; ++e)
            ++start[std::size_t(ir[e]) + 1];
    for (std::size_t f = 0; f < d; ++f)
        start[f + 1] += start[f];
    // Room for at least one entry is requested even when the chosen points are all zero.
    mxArray *U = mxCreateSparse(m, d, mwSize(std::max<std::size_t>(start[d], 1)), mxREAL);
    mwIndex *ujc = mxGetJc(U);
    mwIndex *uir = mxGetIr(U);
    double *u = mxGetPr(U);
    // The starts must be copied before the next loop, which advances them as write positions.
    for (std::size_t f = 0; f <= d; ++f)
        ujc[f] = mwIndex(start[f]);
    for (std::size_t r = 0; r < m; ++r)
        for (mwIndex e = jc[columns[r]]; e < jc[columns[r] + 1]; ++e) {
            const std::size_t at = start[std::size_t(ir[e])]++;
            uir[at] = mwIndex(r);
            u[at] = x[e];
        }
    return U;
}

// Ownership of U passes in here, and it is freed before the outcome is examined, so success and
// failure need no separate handling. Passing the same array twice leaves it with the caller.
mxArray *HandleKernel::call(mxArray *U, mxArray *V, std::size_t rows, std::size_t columns)
{
    mxArray *in[3] = {const_cast<mxArray *>(f_), U, V};
    mxArray *out[1] = {nullptr};
    mxArray *trapped = mexCallMATLABWithTrap(1, out, 3, in, "feval");
    if (U != V)
        mxDestroyArray(U);
    if (trapped != nullptr) {
        // The texts are copied to local buffers because the trapped error is destroyed before
        // fail_with throws.
        char id[128], message[320];
        text_of(trapped, "identifier", id, sizeof id);
        text_of(trapped, "message", message, sizeof message);
        mxDestroyArray(trapped);
        fail_with("the kernel function failed on a block of %lu by %lu points (%s%s%s)",
                  static_cast<unsigned long>(rows), static_cast<unsigned long>(columns), id,
                  id[0] != '\0' ? ": " : "", message);
    }
    mxArray *K = out[0];
    if (K == nullptr)
        fail_with("the kernel function returned nothing for a block of %lu by %lu points",
                  static_cast<unsigned long>(rows), static_cast<unsigned long>(columns));
    // A sparse double matrix passes this check; read_values and entry both handle that form.
    if (mxGetClassID(K) != mxDOUBLE_CLASS || mxIsComplex(K) ||
        mxGetNumberOfDimensions(K) != 2 || mxGetM(K) != rows || mxGetN(K) != columns) {
        // Columns are counted as elements over rows, which folds higher dimensions: a 3-by-4-by-2
        // array is reported as 3-by-8. The floor of 1 avoids dividing by zero for an array without
        // rows.
        const std::size_t m = mxGetM(K), c = mxGetNumberOfElements(K) / std::max<std::size_t>(m, 1);
        // The name is a string literal, so it stays valid after K is destroyed.
        const char *what = class_name_of(K);
        mxDestroyArray(K);
        fail_with("the kernel function returned a %s %lu-by-%lu array for %lu by %lu points: "
                  "it must return a real double matrix of one row per row of U and one "
                  "column per row of V",
                  what, static_cast<unsigned long>(m), static_cast<unsigned long>(c),
                  static_cast<unsigned long>(rows), static_cast<unsigned long>(columns));
    }
    return K;
}

void HandleKernel::read_values(const mxArray *K, std::size_t rows, std::size_t columns)
{
    // Zeroing first matters for a sparse result, whose unstored entries are never written below.
    values_.assign(rows * columns, 0.0);
    const double *v = mxGetPr(K);
    if (!mxIsSparse(K)) {
        std::copy(v, v + rows * columns, values_.begin());
        return;
    }
    const mwIndex *jc = mxGetJc(K);
    const mwIndex *ir = mxGetIr(K);
    for (std::size_t c = 0; c < columns; ++c)
        for (mwIndex e = jc[c]; e < jc[c + 1]; ++e)
            values_[c * rows + std::size_t(ir[e])] = v[e];
}

void HandleKernel::ensure_diagonal()
{
    if (diagonal_known_)
        return;
    ensure_points();
    const int count = int(points_.size());
    diagonal_.assign(std::size_t(count), 0.0);
    // For 600 points the blocks hold 256, 256 and 88.
    for (int first = 0; first < count; first += points_per_block) {
        const int size = std::min(points_per_block, count - first);
        mxArray *U = rows_of(points_.data() + first, size);
        mxArray *K = call(U, U, std::size_t(size), std::size_t(size));
        mxDestroyArray(U);
        read_values(K, std::size_t(size), std::size_t(size));
        mxDestroyArray(K);
        // Entry (r, r) of a column-major square lies at r * size + r, so with size 256 and r = 3
        // it is element 771.
        for (int r = 0; r < size; ++r)
            diagonal_[std::size_t(first + r)] = values_[std::size_t(r) * std::size_t(size + 1)];
    }
    // Set last, so a call that throws midway leaves the diagonal to be computed again.
    diagonal_known_ = true;
}

// Goes from variable to column to slot to value, so variables sharing a point read one stored
// entry. The test is the one entry and fill_block apply.
int64_t HandleKernel::bad_diagonal(int n)
{
    ensure_diagonal();
    for (int i = 0; i < n; ++i)
        if (!single_precision::fits(diagonal_[std::size_t(slot_of_[std::size_t(column_of(i))])]))
            return i;
    return -1;
}

// Takes columns of X, not variables. For i == j the column must belong to some variable, since
// otherwise its slot is -1.
double HandleKernel::entry(int i, int j)
{
    ensure_diagonal();
    double v;
    if (i == j) {
        v = diagonal_[std::size_t(slot_of_[std::size_t(i)])];
    } else {
        // Not asked for by the batch method, whose entries come by blocks.
        mxArray *U = rows_of(&i, 1);
        mxArray *W = rows_of(&j, 1);
        mxArray *K = nullptr;
        // W is passed as V, which call never frees, so it has to be destroyed here on a throw as
        // well.
        try {
            K = call(U, W, 1, 1);
        } catch (...) {
            mxDestroyArray(W);
            throw;
        }
        mxDestroyArray(W);
        v = *mxGetPr(K);
        // A sparse 1-by-1 result with no stored entry means zero, and its value array then holds
        // nothing meaningful.
        if (mxIsSparse(K) && mxGetJc(K)[1] == 0)
            v = 0.0;
        mxDestroyArray(K);
    }
    if (!single_precision::fits(v))
        throw single_precision::refusal(variable_of(i), variable_of(j), v);
    return v;
}

// The result is column-major by point and the output row-major by requested row. With 2 rows and n
// = 5, row 1 and q = 4 at slot 3 reads values_[7] and writes out[9]. Each column in kernel_index
// must be some variable's.
void HandleKernel::fill_block(const int *row_index, int count, const int *kernel_index, int n,
                              float *out)
{
    ensure_points();
    const std::size_t rows = std::size_t(count), points = points_.size();
    mxArray *K = call(rows_of(row_index, count), V_, rows, points);
    read_values(K, rows, points);
    mxDestroyArray(K);
    for (std::size_t r = 0; r < rows; ++r)
        for (int q = 0; q < n; ++q) {
            const int column = kernel_index[q];
            const double v = values_[std::size_t(slot_of_[std::size_t(column)]) * rows + r];
            // Tested in double before narrowing, so the refusal can carry the original value.
            if (!single_precision::fits(v))
                throw single_precision::refusal(variable_of(column), variable_of(row_index[r]),
                                                v);
            out[r * std::size_t(n) + std::size_t(q)] = float(v);
        }
}

// Computes the row from position 0 and drops the start: from = 2 and to = 5 copy three floats to
// out[0..2]. An unfit value before from therefore still throws.
void HandleKernel::fill(int k, const int *kernel_index, int from, int to, float *out)
{
    std::vector<float> row(static_cast<std::size_t>(to));
    fill_block(&k, 1, kernel_index, to, row.data());
    std::copy(row.begin() + from, row.end(), out);
}

// Here j holds variables, so they are mapped to columns first. The host returns K(j[t], i), which
// is used as K(i, j[t]) and so relies on a symmetric kernel. A failed call throws before g is
// touched.
void HandleKernel::subtract_columns(const int *j, const double *xj, int count, double *g)
{
    ensure_points();
    std::vector<int> columns(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t)
        columns[std::size_t(t)] = column_of(j[t]);
    const std::size_t rows = std::size_t(count), points = points_.size();
    mxArray *K = call(rows_of(columns.data(), count), V_, rows, points);
    read_values(K, rows, points);
    mxDestroyArray(K);
    for (int i = 0; i < n_; ++i) {
        // The count values for one point are contiguous, so k[t] walks the terms. With g[i] = 10,
        // k = {2, 1} and xj = {3, 4} the result is 10 - 6 - 4 = 0.
        const double *k = values_.data() + std::size_t(slot_of_[std::size_t(column_of(i))]) * rows;
        double gi = g[i];
        for (std::size_t t = 0; t < rows; ++t)
            gi -= k[t] * xj[t];
        g[i] = gi;
    }
}

namespace {

// The closure must be the address stored by access_of, as the cast checks nothing.
HandleKernel &handle_kernel(void *closure)
{
    return *static_cast<HandleKernel *>(closure);
}

double kernel_entry(int i, int j, void *closure)
{
    return handle_kernel(closure).entry(i, j);
}

void kernel_row(int k, const int *kernel_index, int from, int to, float *out, void *closure)
{
    handle_kernel(closure).fill(k, kernel_index, from, to, out);
}

void kernel_block(const int *rows, int count, const int *kernel_index, int n, float *out,
                  void *closure)
{
    handle_kernel(closure).fill_block(rows, count, kernel_index, n, out);
}

int64_t bad_diagonal(int n, void *closure)
{
    return handle_kernel(closure).bad_diagonal(n);
}

// A batch of one, which still costs a full host call against all points.
void subtract_column(int j, double xj, double *g, void *closure)
{
    handle_kernel(closure).subtract_columns(&j, &xj, 1, g);
}

void subtract_columns(const int *j, const double *xj, int count, double *g, void *closure)
{
    handle_kernel(closure).subtract_columns(j, xj, count, g);
}

void release(void *closure)
{
    handle_kernel(closure).release();
}

} // namespace

// The access borrows K, which must outlive it and stay at the same address. The index pointer is
// copied now and dangles once release has run.
solve_front::Kernel access_of(HandleKernel &K)
{
    solve_front::Kernel access = {"K",     kernel_entry,       kernel_row,   &K,
                                  K.kernel_index(), bad_diagonal, subtract_column};
    access.release = release;
    access.block_fill = kernel_block;
    access.subtract_columns = subtract_columns;
    // This points at the member array, so text written by a later failure is visible through it.
    access.failure = K.failure();
    return access;
}

} // namespace pelkodata_handle
