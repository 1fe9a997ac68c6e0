// pelkodata: the support-vector dual QP of a kernel matrix that is never
// formed.
//
//   [x, bias, f, status, info] = pelkodata(X, code, p, b, cmin, cmax, verbosity, options)
//
// solves what pelkomex(ravelin(X, X, code, p), b, cmin, cmax, verbosity,
// options) solves, with the solver asking for kernel rows and each row
// computed from the columns of X as it is asked for, split over the
// module's threads. The kernel values are the kernel unit's (kernel.h), the
// ones ravelin returns, so the solve is the same step for step. Memory: X,
// the row cache budget and O(n). options.index maps variable i to column
// index(i) of X, so that several variables can share a point and its
// cached row. With b, cmin and cmax cells of k vectors (p, index and x0
// per problem or shared) the call solves k problems over the same X, one
// per thread, each exactly as alone (solve_front::solve_many). Validation
// and the kernel access live here; the options, the solve and the report
// are the shared front end's (solve_front.h).
#include "mex.h"

#include "kernel.h"
#include "pelko.h"
#include "single_precision.h"
#include "solve_front.h"
#include "thread_pool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char module[] = "pelkodata";

// ---- argument slots and validation ----

enum Slot {
    X_SLOT, CODE_SLOT, PARAM_SLOT, B_SLOT, CMIN_SLOT, CMAX_SLOT, VERBOSITY_SLOT,
    OPTIONS_SLOT, SLOTS
};
const char *const slot_name[SLOTS] = {
    "data matrix X", "kernel code", "parameter vector p", "b", "cmin", "cmax",
    "verbosity", "options"};
const int required_inputs = OPTIONS_SLOT;

using solve_front::fail;

// Class and complexity first, so every later message can rely on them.
bool check_real_double(const mxArray *a, const char *name)
{
    if (!mxIsDouble(a))
        return fail(module, "notDouble", "%s must be of class double", name);
    if (mxIsComplex(a))
        return fail(module, "notReal", "%s must be real", name);
    return true;
}

bool check_real_double_full(const mxArray *a, const char *name)
{
    if (!check_real_double(a, name))
        return false;
    if (mxIsSparse(a))
        return fail(module, "sparse", "%s must be a full (not sparse) array", name);
    return true;
}

// ---- the data matrix ----

// Column numbers become kernel indices, which the solver holds as ints.
bool check_data_shape(const mxArray *X)
{
    if (mxGetNumberOfDimensions(X) != 2)
        return fail(module, "notMatrix", "%s must be a 2-D matrix", slot_name[X_SLOT]);
    if (mxGetN(X) > static_cast<std::size_t>(INT_MAX))
        return fail(module, "tooLarge", "%s has more than %d columns", slot_name[X_SLOT],
                    INT_MAX);
    return true;
}

// Storage that the merges can walk without leaving the host's arrays, and
// that means what it says: column starts from 0, never decreasing, within
// the allocated entries, and in every column row indices strictly ascending
// below the row count.
bool check_sparse_storage(const mxArray *X)
{
    const mwIndex *jc = mxGetJc(X);
    const mwIndex *ir = mxGetIr(X);
    const std::size_t columns = mxGetN(X);
    const std::size_t rows = mxGetM(X);
    const std::size_t capacity = mxGetNzmax(X);
    const char *name = slot_name[X_SLOT];
    if (jc[0] != 0)
        return fail(module, "badSparse", "%s has malformed sparse storage: column starts "
                    "do not begin at 0", name);
    for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t first = jc[c];
        const std::size_t end = jc[c + 1];
        if (end < first || end > capacity)
            return fail(module, "badSparse", "%s has malformed sparse storage: bad extent "
                        "of column %lu", name, static_cast<unsigned long>(c + 1));
        for (std::size_t k = first; k < end; ++k) {
            const bool in_range = static_cast<std::size_t>(ir[k]) < rows;
            if (!in_range || (k > first && ir[k] <= ir[k - 1]))
                return fail(module, "badSparse", "%s has malformed sparse storage: row "
                            "indices of column %lu not ascending below %lu",
                            name, static_cast<unsigned long>(c + 1),
                            static_cast<unsigned long>(rows));
        }
    }
    return true;
}

// A NaN or an infinity in a point makes its kernel values meaningless;
// refused here rather than found entry by entry in the rows.
bool check_data_finite(const mxArray *X)
{
    const double *value = mxGetPr(X);
    const std::size_t rows = mxGetM(X);
    const std::size_t columns = mxGetN(X);
    const bool sparse = mxIsSparse(X);
    const mwIndex *jc = sparse ? mxGetJc(X) : nullptr;
    const mwIndex *ir = sparse ? mxGetIr(X) : nullptr;
    for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t first = sparse ? std::size_t(jc[c]) : c * rows;
        const std::size_t end = sparse ? std::size_t(jc[c + 1]) : first + rows;
        for (std::size_t e = first; e < end; ++e)
            if (!std::isfinite(value[e]))
                return fail(module, "notFinite", "%s holds %g at row %lu, column %lu",
                            slot_name[X_SLOT], value[e],
                            static_cast<unsigned long>((sparse ? ir[e] : e - first) + 1),
                            static_cast<unsigned long>(c + 1));
    }
    return true;
}

bool data_valid(const mxArray *X)
{
    if (!check_real_double(X, slot_name[X_SLOT]) || !check_data_shape(X))
        return false;
    if (mxIsSparse(X) && !check_sparse_storage(X))
        return false;
    return check_data_finite(X);
}

// The codes and parameters ravelin takes. A solve on the all-zero matrix
// that ravelin returns for an unknown code is never what was meant, so here
// that code is refused.
bool code_valid(const mxArray *code)
{
    if (!check_real_double_full(code, slot_name[CODE_SLOT]))
        return false;
    if (mxGetNumberOfElements(code) != 1)
        return fail(module, "notScalar", "%s must be a scalar", slot_name[CODE_SLOT]);
    if (kernel::code_of(*mxGetPr(code)) == kernel::Code::none)
        return fail(module, "unknownKernel", "kernel code %g is not 0, 1 or 2", *mxGetPr(code));
    return true;
}

bool parameters_valid(const mxArray *code, const mxArray *p)
{
    if (!check_real_double_full(p, slot_name[PARAM_SLOT]))
        return false;
    const double c = *mxGetPr(code);
    const std::size_t needed = kernel::parameters_needed(kernel::code_of(c));
    if (mxGetNumberOfElements(p) < needed)
        return fail(module, "tooShort", "%s needs at least %d elements for kernel code %d",
                    slot_name[PARAM_SLOT], static_cast<int>(needed),
                    static_cast<int>(std::trunc(c)));
    return true;
}

bool kernel_valid(const mxArray *const in[])
{
    if (!check_real_double_full(in[CODE_SLOT], slot_name[CODE_SLOT]) ||
        !check_real_double_full(in[PARAM_SLOT], slot_name[PARAM_SLOT]))
        return false;
    return code_valid(in[CODE_SLOT]) && parameters_valid(in[CODE_SLOT], in[PARAM_SLOT]);
}

// The option this module adds to the shared ones: a real double vector of
// column numbers 1 .. columns (the front end passes no empty value on).
bool index_valid(const mxArray *index, std::size_t columns)
{
    if (!mxIsDouble(index) || mxIsComplex(index) || mxIsSparse(index) ||
        mxGetNumberOfDimensions(index) != 2 || (mxGetM(index) != 1 && mxGetN(index) != 1))
        return fail(module, "badOption",
                    "option index must be a real double vector of column numbers of X");
    const std::size_t count = mxGetNumberOfElements(index);
    if (count > static_cast<std::size_t>(INT_MAX))
        return fail(module, "tooLarge", "option index has more than %d elements", INT_MAX);
    const double *column = mxGetPr(index);
    for (std::size_t i = 0; i < count; ++i)
        if (!(column[i] >= 1.0 && column[i] <= double(columns) &&
              column[i] == std::trunc(column[i])))
            return fail(module, "badOption",
                        "option index(%lu) is %g, not a column number of X (1 to %lu)",
                        static_cast<unsigned long>(i + 1), column[i],
                        static_cast<unsigned long>(columns));
    return true;
}

bool check_length(const mxArray *const in[], Slot s, std::size_t needed)
{
    if (mxGetNumberOfElements(in[s]) < needed)
        return fail(module, "tooShort", "%s must have at least %lu elements (one per variable)",
                    slot_name[s], static_cast<unsigned long>(needed));
    return true;
}

bool problem_valid(const mxArray *const in[], std::size_t variables)
{
    for (Slot s : {B_SLOT, CMIN_SLOT, CMAX_SLOT, VERBOSITY_SLOT})
        if (!check_real_double_full(in[s], slot_name[s]))
            return false;
    if (!check_length(in, B_SLOT, variables) || !check_length(in, CMIN_SLOT, variables) ||
        !check_length(in, CMAX_SLOT, variables))
        return false;
    if (mxGetNumberOfElements(in[VERBOSITY_SLOT]) != 1)
        return fail(module, "notScalar", "%s must be a scalar", slot_name[VERBOSITY_SLOT]);
    return true;
}

// Everything about the call, before anything is allocated. index is the
// option's array, null without one.
bool inputs_valid(int nlhs, int nrhs, const mxArray *const in[],
                  solve_front::Options &options, const mxArray *&index)
{
    if (nrhs != required_inputs && nrhs != SLOTS)
        return fail(module, "nargin", "needs 7 inputs (X, code, p, b, cmin, cmax, "
                    "verbosity) and optionally options, got %d", nrhs);
    if (nlhs > solve_front::max_outputs)
        return fail(module, "nargout", "returns at most %d outputs, %d requested",
                    solve_front::max_outputs, nlhs);
    if (!data_valid(in[X_SLOT]) || !kernel_valid(in))
        return false;
    solve_front::ExtraField extra[] = {{"index", nullptr}};
    if (!solve_front::read_options(module, nrhs > OPTIONS_SLOT ? in[OPTIONS_SLOT] : nullptr,
                                   options, extra, 1))
        return false;
    index = extra[0].value;
    const std::size_t columns = mxGetN(in[X_SLOT]);
    if (index != nullptr && !index_valid(index, columns))
        return false;
    return problem_valid(in, index != nullptr ? mxGetNumberOfElements(index) : columns);
}

// ---- the multi-problem form ----

// b a cell: k problems over the same X and kernel code, each with its own
// b, cmin, cmax and, optionally, parameters, index and start.
bool is_many(int nrhs, const mxArray *const in[])
{
    return nrhs > B_SLOT && mxIsCell(in[B_SLOT]);
}

// Entry j of a cell, null for an empty one (MATLAB leaves a cell element it
// never set null).
const mxArray *entry_of(const mxArray *cell, std::size_t j)
{
    const mxArray *e = mxGetCell(cell, mwIndex(j));
    return e != nullptr && !mxIsEmpty(e) ? e : nullptr;
}

bool check_cell(const mxArray *a, const char *name, std::size_t count)
{
    if (!mxIsCell(a) || mxGetNumberOfElements(a) != count)
        return fail(module, "badCell", "%s must be a cell of %lu elements, one per problem, "
                    "as b is", name, static_cast<unsigned long>(count));
    return true;
}

// The inputs of one problem of the form, read in place.
struct Part {
    const mxArray *p;      // parameter vector
    const mxArray *index;  // null: every column of X
    const mxArray *x0;     // null: x = 0
    const mxArray *b, *cmin, *cmax;
    int n;
};

bool vector_valid(const mxArray *a, const char *name, std::size_t needed)
{
    if (a == nullptr)
        return fail(module, "tooShort", "%s must have at least %lu elements (one per variable)",
                    name, static_cast<unsigned long>(needed));
    if (!check_real_double_full(a, name))
        return false;
    if (mxGetNumberOfElements(a) < needed)
        return fail(module, "tooShort", "%s must have at least %lu elements (one per variable)",
                    name, static_cast<unsigned long>(needed));
    return true;
}

bool part_valid(const mxArray *X, const mxArray *code, const solve_front::Options &options,
                Part &part)
{
    if (!parameters_valid(code, part.p))
        return false;
    const std::size_t columns = mxGetN(X);
    if (part.index != nullptr && !index_valid(part.index, columns))
        return false;
    const std::size_t n = part.index != nullptr ? mxGetNumberOfElements(part.index) : columns;
    part.n = int(n);
    if (!vector_valid(part.b, slot_name[B_SLOT], n) ||
        !vector_valid(part.cmin, slot_name[CMIN_SLOT], n) ||
        !vector_valid(part.cmax, slot_name[CMAX_SLOT], n))
        return false;
    const solve_front::Problem problem = {part.n, mxGetPr(part.b), mxGetPr(part.cmin),
                                          mxGetPr(part.cmax)};
    solve_front::Options own = options;
    own.x0 = part.x0;
    return solve_front::check_no_nan(module, problem) &&
           solve_front::check_start(module, own, problem);
}

// Everything about a call of the form, before anything is allocated: the
// shared arguments, then each problem in turn, named in its errors.
// The cells of a call of the form, checked against b's count.
struct Many {
    int count;
    const mxArray *index;  // the option's cell, or null
    const mxArray *x0;     // likewise
};

// Problem j's inputs, read in place; n is set by part_valid.
Part part_of(const mxArray *const in[], const Many &many, std::size_t j)
{
    Part part;
    part.p = mxIsCell(in[PARAM_SLOT]) ? mxGetCell(in[PARAM_SLOT], mwIndex(j)) : in[PARAM_SLOT];
    part.index = many.index != nullptr ? entry_of(many.index, j) : nullptr;
    part.x0 = many.x0 != nullptr ? entry_of(many.x0, j) : nullptr;
    part.b = mxGetCell(in[B_SLOT], mwIndex(j));
    part.cmin = mxGetCell(in[CMIN_SLOT], mwIndex(j));
    part.cmax = mxGetCell(in[CMAX_SLOT], mwIndex(j));
    part.n = 0;
    return part;
}

bool many_valid(int nlhs, int nrhs, const mxArray *const in[], solve_front::Options &options,
                Many &many)
{
    if (nrhs != required_inputs && nrhs != SLOTS)
        return fail(module, "nargin", "needs 7 inputs (X, code, p, b, cmin, cmax, "
                    "verbosity) and optionally options, got %d", nrhs);
    if (nlhs > solve_front::max_outputs)
        return fail(module, "nargout", "returns at most %d outputs, %d requested",
                    solve_front::max_outputs, nlhs);
    if (!data_valid(in[X_SLOT]) || !code_valid(in[CODE_SLOT]))
        return false;
    solve_front::ExtraField extra[] = {{"index", nullptr}};
    if (!solve_front::read_options(module, nrhs > OPTIONS_SLOT ? in[OPTIONS_SLOT] : nullptr,
                                   options, extra, 1))
        return false;
    const std::size_t count = mxGetNumberOfElements(in[B_SLOT]);
    if (count > static_cast<std::size_t>(INT_MAX))
        return fail(module, "tooLarge", "b holds more than %d problems", INT_MAX);
    const mxArray *index = extra[0].value;
    const bool many_p = mxIsCell(in[PARAM_SLOT]);
    if (!check_cell(in[CMIN_SLOT], slot_name[CMIN_SLOT], count) ||
        !check_cell(in[CMAX_SLOT], slot_name[CMAX_SLOT], count) ||
        (many_p && !check_cell(in[PARAM_SLOT], slot_name[PARAM_SLOT], count)) ||
        (index != nullptr && !check_cell(index, "option index", count)) ||
        (options.x0 != nullptr && !check_cell(options.x0, "option x0", count)))
        return false;
    if (!check_real_double_full(in[VERBOSITY_SLOT], slot_name[VERBOSITY_SLOT]))
        return false;
    if (mxGetNumberOfElements(in[VERBOSITY_SLOT]) != 1)
        return fail(module, "notScalar", "%s must be a scalar", slot_name[VERBOSITY_SLOT]);
    many = {int(count), index, options.x0};
    for (std::size_t j = 0; j < count; ++j) {
        Part part = part_of(in, many, j);
        solve_front::fail_problem = int(j) + 1;
        if (part.p == nullptr)
            return fail(module, "tooShort", "%s is empty", slot_name[PARAM_SLOT]);
        if (!part_valid(in[X_SLOT], in[CODE_SLOT], options, part))
            return false;
        solve_front::fail_problem = 0;
    }
    options.x0 = nullptr;
    return true;
}

// ---- kernel access ----

bool finite(double v)
{
    return v - v == 0.0;
}

// Kernel values between the variables' points, for the callbacks of one
// call. Whatever it takes from the heap it takes inside the solve, where
// the front end catches a failure, and gives back when the front end is
// done with it; the index is the host's memory, which the host reclaims
// whatever happens.
class DataKernel {
public:
    DataKernel(const mxArray *X, const mxArray *code, const mxArray *p, const mxArray *index,
               int n, ThreadPool &pool)
        : kernel_(kernel::code_of(*mxGetPr(code)), mxGetPr(p)), X_(X), sparse_(mxIsSparse(X_)),
          n_(n), pool_(pool)
    {
        if (sparse_) {
            static_assert(sizeof(mwIndex) == sizeof(std::size_t), "64-bit sparse indices");
            sparse_data_.rows = mxGetM(X_);
            sparse_data_.columns = mxGetN(X_);
            // mwIndex is the host's unsigned or signed 64-bit index: the
            // same object representation for the values checked storage holds.
            sparse_data_.start = reinterpret_cast<const std::size_t *>(mxGetJc(X_));
            sparse_data_.row = reinterpret_cast<const std::size_t *>(mxGetIr(X_));
            sparse_data_.value = mxGetPr(X_);
        } else {
            full_data_.rows = mxGetM(X_);
            full_data_.columns = mxGetN(X_);
            full_data_.value = mxGetPr(X_);
        }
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
    int column_of(int variable) const { return index_ ? index_[variable] : variable; }

    void release_tables() { rows_.reset(); }

    void release()
    {
        rows_.reset();
        if (index_ != nullptr)
            mxFree(index_);
        index_ = nullptr;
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
        rows().fill(k, kernel_index, from, to, out);
        bool bad = false;
        for (int q = 0; q < to - from; ++q)
            bad |= !(out[q] - out[q] == 0.0f);
        if (!bad)
            return;
        for (int q = from; q < to; ++q)
            if (!(out[q - from] - out[q - from] == 0.0f))
                throw_not_finite(kernel_index[q], k,
                                 value(std::size_t(kernel_index[q]), std::size_t(k)));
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
    void subtract_column(int j, double xj, double *g)
    {
        const std::size_t cj = std::size_t(column_of(j));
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
        const double *u = full_data_.column(i), *v = full_data_.column(j);
        const std::size_t rows = full_data_.rows;
        return kernel_.finish(kernel_.uses_distance() ? kernel::squared_distance_full(u, v, rows)
                                                      : kernel::dot_full(u, v, rows));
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
    kernel::SparseData sparse_data_;
    kernel::FullData full_data_;
    const int n_;
    ThreadPool &pool_;
    int *index_ = nullptr;            // from the host's heap, n entries
    std::optional<kernel::KernelRows> rows_;
};

DataKernel &data_kernel(void *closure)
{
    return *static_cast<DataKernel *>(closure);
}

double kernel_entry(int i, int j, void *closure)
{
    return data_kernel(closure).entry(i, j);
}

void kernel_row(int k, const int *kernel_index, int from, int to, float *out, void *closure)
{
    data_kernel(closure).fill(k, kernel_index, from, to, out);
}

int64_t bad_diagonal(int n, void *closure)
{
    return data_kernel(closure).bad_diagonal(n);
}

void subtract_column(int j, double xj, double *g, void *closure)
{
    data_kernel(closure).subtract_column(j, xj, g);
}

void release(void *closure)
{
    data_kernel(closure).release();
}

void release_tables(void *closure)
{
    data_kernel(closure).release_tables();
}

} // namespace

// ---- entry point ----

namespace {

// Every problem's kernel on its own thread, with serial row fills (the pool
// runs the problems), all made before any solve starts. The records live on
// the host's heap, which the host reclaims however the call ends: the
// kernels hold nothing else once released.
void solve_many(int nlhs, mxArray *plhs[], const mxArray *const in[],
                const solve_front::Options &options, const Many &many)
{
    const int count = many.count;
    ThreadPool &serial = solve_front::module_pool(1);
    auto *kernels = static_cast<DataKernel *>(
        mxMalloc(std::size_t(count > 0 ? count : 1) * sizeof(DataKernel)));
    auto *jobs = static_cast<solve_front::Job *>(
        mxMalloc(std::size_t(count > 0 ? count : 1) * sizeof(solve_front::Job)));
    for (int j = 0; j < count; ++j) {
        Part part = part_of(in, many, std::size_t(j));
        part.n = int(part.index != nullptr ? mxGetNumberOfElements(part.index)
                                           : mxGetN(in[X_SLOT]));
        DataKernel *K = new (&kernels[j])
            DataKernel(in[X_SLOT], in[CODE_SLOT], part.p, part.index, part.n, serial);
        solve_front::Job &job = *new (&jobs[j]) solve_front::Job();
        job.problem = {part.n, mxGetPr(part.b), mxGetPr(part.cmin), mxGetPr(part.cmax)};
        job.options = options;
        job.options.x0 = part.x0;
        job.kernel = {"K",     kernel_entry,       kernel_row,   K,
                      K->kernel_index(), bad_diagonal, subtract_column};
        job.kernel.release = release;
        job.kernel.release_tables = release_tables;
    }
    solve_front::solve_many(module, nlhs, plhs, count, jobs,
                            solve_front::verbosity_of(*mxGetPr(in[VERBOSITY_SLOT])),
                            options.threads);
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (is_many(nrhs, prhs)) {
        solve_front::Options options;
        Many many = {0, nullptr, nullptr};
        if (many_valid(nlhs, nrhs, prhs, options, many))
            solve_many(nlhs, plhs, prhs, options, many);
        return;
    }
    solve_front::Options options;
    const mxArray *index = nullptr;
    if (!inputs_valid(nlhs, nrhs, prhs, options, index))
        return;
    const int n = int(index != nullptr ? mxGetNumberOfElements(index) : mxGetN(prhs[X_SLOT]));
    const solve_front::Problem problem = {n, mxGetPr(prhs[B_SLOT]), mxGetPr(prhs[CMIN_SLOT]),
                                          mxGetPr(prhs[CMAX_SLOT])};
    if (!solve_front::check_no_nan(module, problem) ||
        !solve_front::check_start(module, options, problem))
        return;

    DataKernel K(prhs[X_SLOT], prhs[CODE_SLOT], prhs[PARAM_SLOT], index, n,
                 solve_front::module_pool(options.threads));
    solve_front::Kernel access = {"K",     kernel_entry,       kernel_row,   &K,
                                  K.kernel_index(), bad_diagonal, subtract_column};
    access.release = release;
    solve_front::solve_call(module, nlhs, plhs, problem, options, access,
                            solve_front::verbosity_of(*mxGetPr(prhs[VERBOSITY_SLOT])));
}
