// pelkodata: the support-vector dual QP of a kernel matrix that is never
// formed.
//
//   [x, bias, f, status] = pelkodata(X, code, p, b, cmin, cmax, verbosity, options)
//
// solves what pelkomex(ravelin(X, X, code, p), b, cmin, cmax, verbosity)
// solves, with the solver asking for kernel rows and each row computed from
// the columns of X as it is asked for. Memory: X, the row cache budget and
// O(n). options.index maps variable i to column index(i) of X, so that
// several variables can share a point (and its cached row).
#include "mex.h"

#include "pelko.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// ---- module settings ----

const int cache_size = 1024;   // row cache budget, MB
const double epsgr = 0.001;    // gradient-gap stopping tolerance
const int use_b0 = 1;          // hold sum(x) at its start value 0

// ---- argument slots and error reporting ----

enum Slot {
    X_SLOT, CODE_SLOT, PARAM_SLOT, B_SLOT, CMIN_SLOT, CMAX_SLOT, VERBOSITY_SLOT,
    OPTIONS_SLOT, INPUT_COUNT
};
const int required_inputs = OPTIONS_SLOT;
const char *const slot_name[INPUT_COUNT] = {
    "data matrix X", "kernel code", "parameter vector p", "b", "cmin", "cmax",
    "verbosity", "options"};
const int max_outputs = 4;

// Raises "pelkodata:<reason>"; the host never returns from it. Declared
// bool so that validators can write `return fail(...)`.
bool fail(const char *reason, const char *format, ...)
{
    char id[64];
    std::snprintf(id, sizeof id, "pelkodata:%s", reason);
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    mexErrMsgIdAndTxt(id, "%s", message);
    return false;
}

// Class and complexity first, so every later message can rely on them.
bool check_real_double(const mxArray *a, const char *name)
{
    if (!mxIsDouble(a))
        return fail("notDouble", "%s must be of class double", name);
    if (mxIsComplex(a))
        return fail("notReal", "%s must be real", name);
    return true;
}

bool check_real_double_full(const mxArray *a, const char *name)
{
    if (!check_real_double(a, name))
        return false;
    if (mxIsSparse(a))
        return fail("sparse", "%s must be a full (not sparse) array", name);
    return true;
}

// ---- the data matrix ----

// Column counts become kernel indices, which the solver holds as ints.
bool check_data_shape(const mxArray *X)
{
    if (mxGetNumberOfDimensions(X) != 2)
        return fail("notMatrix", "%s must be a 2-D matrix", slot_name[X_SLOT]);
    if (mxGetN(X) > static_cast<std::size_t>(INT_MAX))
        return fail("tooLarge", "%s has more than %d columns", slot_name[X_SLOT],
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
        return fail("badSparse", "%s has malformed sparse storage: column starts "
                    "do not begin at 0", name);
    for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t first = jc[c];
        const std::size_t end = jc[c + 1];
        if (end < first || end > capacity)
            return fail("badSparse", "%s has malformed sparse storage: bad extent "
                        "of column %lu", name, static_cast<unsigned long>(c + 1));
        for (std::size_t k = first; k < end; ++k) {
            const bool in_range = static_cast<std::size_t>(ir[k]) < rows;
            if (!in_range || (k > first && ir[k] <= ir[k - 1]))
                return fail("badSparse", "%s has malformed sparse storage: row "
                            "indices of column %lu not ascending below %lu",
                            name, static_cast<unsigned long>(c + 1),
                            static_cast<unsigned long>(rows));
        }
    }
    return true;
}

// A NaN or an infinity in a point makes every kernel value with it
// meaningless; refused here rather than found entry by entry in the rows.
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
                return fail("notFinite", "%s holds %g at row %lu, column %lu",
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

// ---- kernel selection ----

enum class Kernel { linear, polynomial, gaussian, none };

// Truncation toward zero, done in double so that NaN or huge codes simply
// select no kernel instead of overflowing an int conversion.
Kernel kernel_of_code(double code)
{
    const double t = std::trunc(code);
    if (t == 0.0)
        return Kernel::linear;
    if (t == 1.0)
        return Kernel::polynomial;
    if (t == 2.0)
        return Kernel::gaussian;
    return Kernel::none;
}

std::size_t parameters_needed(Kernel k)
{
    switch (k) {
    case Kernel::polynomial: return 3;
    case Kernel::gaussian: return 1;
    default: return 0;
    }
}

// A solve on the all-zero matrix that an unknown code stands for is never
// what was meant, so unlike a matrix it is refused.
bool kernel_valid(const mxArray *const in[])
{
    if (!check_real_double_full(in[CODE_SLOT], slot_name[CODE_SLOT]) ||
        !check_real_double_full(in[PARAM_SLOT], slot_name[PARAM_SLOT]))
        return false;
    if (mxGetNumberOfElements(in[CODE_SLOT]) != 1)
        return fail("notScalar", "%s must be a scalar", slot_name[CODE_SLOT]);
    const double code = *mxGetPr(in[CODE_SLOT]);
    const Kernel k = kernel_of_code(code);
    if (k == Kernel::none)
        return fail("unknownKernel", "kernel code %g is not 0, 1 or 2", code);
    const std::size_t needed = parameters_needed(k);
    if (mxGetNumberOfElements(in[PARAM_SLOT]) < needed)
        return fail("tooShort", "%s needs at least %d elements for kernel code %d",
                    slot_name[PARAM_SLOT], static_cast<int>(needed),
                    static_cast<int>(std::trunc(code)));
    return true;
}

// ---- options ----

// The column of X behind each variable; absent, variable i is column i.
struct Options {
    const double *index = nullptr;
    std::size_t index_count = 0;
};

bool option_fail(const char *field, const char *requirement)
{
    return fail("badOption", "option '%s' must be %s", field, requirement);
}

// A real double full vector of column numbers 1 .. columns; empty stands
// for no index, as for every option.
bool parse_index(const mxArray *value, std::size_t columns, Options &options)
{
    const std::size_t count = mxGetNumberOfElements(value);
    if (mxIsDouble(value) && count == 0)
        return true;
    if (!mxIsDouble(value) || mxIsComplex(value) || mxIsSparse(value) ||
        mxGetNumberOfDimensions(value) != 2 || (mxGetM(value) != 1 && mxGetN(value) != 1))
        return option_fail("index", "a real double vector of column numbers of X");
    if (count > static_cast<std::size_t>(INT_MAX))
        return fail("tooLarge", "option 'index' has more than %d elements", INT_MAX);
    const double *column = mxGetPr(value);
    for (std::size_t i = 0; i < count; ++i)
        if (!(column[i] >= 1.0 && column[i] <= double(columns) &&
              column[i] == std::trunc(column[i])))
            return fail("badOption", "option 'index' element %lu is %g, not a "
                        "column number of X (1 to %lu)",
                        static_cast<unsigned long>(i + 1), column[i],
                        static_cast<unsigned long>(columns));
    options.index = column;
    options.index_count = count;
    return true;
}

bool parse_options(const mxArray *in, std::size_t columns, Options &options)
{
    if (mxIsDouble(in) && mxGetNumberOfElements(in) == 0)
        return true;  // [] stands for no options
    if (!mxIsStruct(in) || mxGetNumberOfElements(in) != 1)
        return fail("badOption", "%s must be a scalar struct", slot_name[OPTIONS_SLOT]);
    const int fields = mxGetNumberOfFields(in);
    for (int f = 0; f < fields; ++f) {
        const char *name = mxGetFieldNameByNumber(in, f);
        const mxArray *value = mxGetField(in, 0, name);
        if (std::strcmp(name, "index") == 0) {
            if (value != nullptr && !parse_index(value, columns, options))
                return false;
        } else {
            return fail("badOption", "unknown option '%s'", name);
        }
    }
    return true;
}

// ---- the problem vectors ----

bool check_length(const mxArray *const in[], Slot s, std::size_t needed)
{
    if (mxGetNumberOfElements(in[s]) < needed)
        return fail("tooShort", "%s must have at least %lu elements (one per variable)",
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
        return fail("notScalar", "%s must be a scalar", slot_name[VERBOSITY_SLOT]);
    return true;
}

bool inputs_valid(int nlhs, int nrhs, const mxArray *const in[], Options &options)
{
    if (nrhs != required_inputs && nrhs != INPUT_COUNT)
        return fail("nargin", "needs 7 or 8 inputs (X, code, p, b, cmin, cmax, "
                    "verbosity[, options]), got %d", nrhs);
    if (nlhs > max_outputs)
        return fail("nargout", "returns at most %d outputs, %d requested",
                    max_outputs, nlhs);
    if (!data_valid(in[X_SLOT]) || !kernel_valid(in))
        return false;
    const std::size_t columns = mxGetN(in[X_SLOT]);
    if (nrhs == INPUT_COUNT && !parse_options(in[OPTIONS_SLOT], columns, options))
        return false;
    return problem_valid(in, options.index ? options.index_count : columns);
}

// Truncation toward zero, clamped so that NaN or huge values cannot
// overflow the int: everything not above 0 is silent, as are negatives.
int verbosity_of(double value)
{
    const double t = std::trunc(value);
    if (!(t > 0.0))
        return 0;
    if (t >= double(INT_MAX))
        return INT_MAX;
    return int(t);
}

// ---- kernel values from the data ----

// One column of compressed-column storage, in place.
struct SparseColumn {
    const mwIndex *index;  // row indices, ascending
    const double *value;   // matching values
    std::size_t length;    // number of stored entries
};

// X's columns as compressed-column storage. A full X is taken as
// sparse(X): its nonzeros, in ascending rows.
class DataColumns {
public:
    explicit DataColumns(const mxArray *X)
    {
        if (mxIsSparse(X)) {
            ir_ = mxGetIr(X);
            jc_ = mxGetJc(X);
            pr_ = mxGetPr(X);
            return;
        }
        const std::size_t rows = mxGetM(X), columns = mxGetN(X);
        const double *full = mxGetPr(X);
        own_jc_.assign(columns + 1, 0);
        for (std::size_t c = 0; c < columns; ++c) {
            for (std::size_t r = 0; r < rows; ++r) {
                const double v = full[r + c * rows];
                if (v != 0.0) {
                    own_ir_.push_back(r);
                    own_pr_.push_back(v);
                }
            }
            own_jc_[c + 1] = own_ir_.size();
        }
        ir_ = own_ir_.data();
        jc_ = own_jc_.data();
        pr_ = own_pr_.data();
    }

    SparseColumn column(std::size_t c) const
    {
        const std::size_t first = std::size_t(jc_[c]);
        return {ir_ + first, pr_ + first, std::size_t(jc_[c + 1]) - first};
    }

private:
    const mwIndex *ir_ = nullptr;
    const mwIndex *jc_ = nullptr;
    const double *pr_ = nullptr;
    std::vector<mwIndex> own_ir_, own_jc_;
    std::vector<double> own_pr_;
};

double linear_distance(const SparseColumn &u, const SparseColumn &v)
{
    std::size_t a = 0, c = 0;
    double sum = 0.0;
    while (a < u.length && c < v.length) {
        if (u.index[a] == v.index[c]) {
            sum += u.value[a] * v.value[c];
            ++a;
            ++c;
        } else if (u.index[a] < v.index[c]) {
            ++a;
        } else {
            ++c;
        }
    }
    return sum;
}

double Euclid_distance(const SparseColumn &u, const SparseColumn &v)
{
    std::size_t a = 0, c = 0;
    double sum = 0.0;
    while (a < u.length && c < v.length) {
        if (u.index[a] == v.index[c]) {
            const double d = u.value[a] - v.value[c];
            sum += d * d;
            ++a;
            ++c;
        } else if (u.index[a] < v.index[c]) {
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

struct DataKernel {
    DataColumns X;
    Kernel kind;
    const double *p;

    double operator()(int i, int j) const
    {
        const SparseColumn u = X.column(std::size_t(i)), v = X.column(std::size_t(j));
        switch (kind) {
        case Kernel::linear: return linear_distance(u, v);
        case Kernel::polynomial:
            return std::pow(linear_distance(u, v) * p[0] + p[1], p[2]);
        case Kernel::gaussian: return std::exp(Euclid_distance(u, v) * (-p[0]));
        default: return 0.0;
        }
    }
};

double kernel(int i, int j, void *closure)
{
    return (*static_cast<const DataKernel *>(closure))(i, j);
}

void kernel_row(int k, const int *kernel_index, int from, int to, float *out,
                void *closure)
{
    const DataKernel &K = *static_cast<const DataKernel *>(closure);
    for (int q = from; q < to; ++q)
        out[q - from] = float(K(k, kernel_index[q]));
}

// ---- solver output on the host console ----

void host_print(bool flush, const char *format, va_list args)
{
    char text[512];
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(text, sizeof text, format, measure);
    va_end(measure);
    if (length < 0)
        return;
    if (std::size_t(length) < sizeof text) {
        mexPrintf("%s", text);
    } else {
        std::vector<char> long_text(std::size_t(length) + 1);
        std::vsnprintf(long_text.data(), long_text.size(), format, args);
        mexPrintf("%s", long_text.data());
    }
    if (flush)
        mexEvalString("drawnow;");
}

class HostPrintScope {
public:
    HostPrintScope() : saved_(pelko_print) { pelko_print = host_print; }
    ~HostPrintScope() { pelko_print = saved_; }
    HostPrintScope(const HostPrintScope &) = delete;
    HostPrintScope &operator=(const HostPrintScope &) = delete;

private:
    PrintFunction saved_;
};

// ---- the solve ----

struct Outputs {
    double *x;
    double *bias;
    double *f;
    double *status;
};

void configure(PELKO &solver, DataKernel &K, const Options &options,
               const mxArray *const in[])
{
    const double *b = mxGetPr(in[B_SLOT]);
    const double *cmin = mxGetPr(in[CMIN_SLOT]);
    const double *cmax = mxGetPr(in[CMAX_SLOT]);
    solver.verbosity = verbosity_of(*mxGetPr(in[VERBOSITY_SLOT]));
    solver.kernel_fn = kernel;
    solver.kernel_closure = &K;
    solver.row_fill = kernel_row;
    solver.maxcachesize = int64_t(cache_size) << 20;
    solver.sum_constraint = use_b0 != 0;
    solver.epsgr = epsgr;
    for (int i = 0; i < solver.n; ++i) {
        solver.kernel_index[i] = options.index ? int(options.index[i]) - 1 : i;
        solver.b[i] = b[i];
        solver.cmin[i] = cmin[i];
        solver.cmax[i] = cmax[i];
    }
}

void copy_results(const PELKO &solver, int result, const Outputs &out)
{
    const int order = solver.n;
    for (int p = 0; p < order; ++p)
        out.x[p] = solver.x[p];
    const double bias = (solver.g_lo + solver.g_hi) * 0.5;
    if (out.bias)
        *out.bias = bias;
    if (out.f) {
        std::vector<int> position_of(std::size_t(order), 0);
        for (int p = 0; p < order; ++p)
            position_of[std::size_t(solver.orig_index[p])] = p;
        for (int i = 0; i < order; ++i) {
            const int p = position_of[std::size_t(i)];
            out.f[i] = (solver.b[p] - solver.g[p]) + bias;
        }
    }
    if (out.status)
        *out.status = result;
}

bool solve(const mxArray *const in[], const Options &options, int variables,
           const Outputs &out, int &result, const char *&last_error)
{
    try {
        const Kernel kind = kernel_of_code(*mxGetPr(in[CODE_SLOT]));
        DataKernel K{DataColumns(in[X_SLOT]), kind, mxGetPr(in[PARAM_SLOT])};
        std::unique_ptr<PELKO> solver(new PELKO(variables));
        configure(*solver, K, options, in);
        result = solver->run(true, true);
        last_error = solver->last_error;
        copy_results(*solver, result, out);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

mxArray *new_output(int slot, int nlhs, mwSize rows)
{
    if (slot > 0 && slot >= nlhs)
        return nullptr;
    return mxCreateDoubleMatrix(rows, 1, mxREAL);
}

double *data_of(mxArray *output)
{
    return output != nullptr ? mxGetPr(output) : nullptr;
}

} // namespace

// ---- entry point ----

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    Options options;
    if (!inputs_valid(nlhs, nrhs, prhs, options))
        return;
    const int variables =
        int(options.index ? options.index_count : mxGetN(prhs[X_SLOT]));

    const mwSize order = mwSize(variables);
    mxArray *const created[max_outputs] = {
        new_output(0, nlhs, order), new_output(1, nlhs, 1),
        new_output(2, nlhs, order), new_output(3, nlhs, 1)};
    const Outputs out = {data_of(created[0]), data_of(created[1]),
                         data_of(created[2]), data_of(created[3])};

    int result = 0;
    const char *last_error = nullptr;
    bool solved;
    {
        HostPrintScope print_scope;
        solved = solve(prhs, options, variables, out, result, last_error);
    }
    if (!solved)
        fail("outOfMemory", "not enough memory for a problem of %d variables",
             variables);
    else if (result < 0)
        mexWarnMsgIdAndTxt("pelkodata:solveFailed", "solve failed (%d): %s",
                           result, last_error ? last_error : "unknown error");
    for (int slot = 0; slot < max_outputs; ++slot)
        if (created[slot] != nullptr)
            plhs[slot] = created[slot];
}
