// ravelin: kernel matrices between the columns of two sparse data matrices.
//
//   K = ravelin(X1, X2, code, p)
//   K = ravelin(X1, X2, code, p, options)
//
// Columns are data points, rows are features. K(i, k) is the kernel value
// between column i of X1 and column k of X2: code 0 linear dot(u, v),
// 1 polynomial pow(dot(u, v)*p(1) + p(2), p(3)), 2 Gaussian
// exp(-p(1)*|u - v|^2). Any other code (after truncation toward zero)
// yields zeros and a warning. The values are defined in kernel.h (one merge
// of the two columns' stored entries), which the solver's rows share.
//
// The gateway validates, sizes the output, and hands the columns to the
// kernel unit on a thread pool the module keeps from call to call; only
// this thread touches the host's interface.
#include "mex.h"

#include "kernel.h"
#include "host_memory.h"
#include "host_threads.h"
#include "thread_pool.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

namespace {

// ---- argument slots and error reporting ----

enum Slot { X1_SLOT, X2_SLOT, CODE_SLOT, PARAM_SLOT, OPTIONS_SLOT, INPUT_LIMIT };
const int required_inputs = 4;
const char *const slot_name[INPUT_LIMIT] = {"X1", "X2", "kernel code",
                                            "parameter vector p", "options"};

// Raises "ravelin:<reason>"; the host never returns from it. Declared bool
// so that validators can write `return fail(...)`.
bool fail(const char *reason, const char *format, ...)
{
    char id[64];
    std::snprintf(id, sizeof id, "ravelin:%s", reason);
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    mexErrMsgIdAndTxt(id, "%s", message);
    return false;
}

// ---- predicates and validators ----

// Class and complexity first, so every later message can rely on them.
bool check_real_double(const mxArray *const in[], Slot s)
{
    if (!mxIsDouble(in[s]))
        return fail("notDouble", "%s must be of class double", slot_name[s]);
    if (mxIsComplex(in[s]))
        return fail("notReal", "%s must be real", slot_name[s]);
    return true;
}

bool check_sparse_data(const mxArray *const in[], Slot s)
{
    if (!check_real_double(in, s))
        return false;
    if (!mxIsSparse(in[s]))
        return fail("notSparse", "%s must be a sparse matrix", slot_name[s]);
    return true;
}

// Storage that the merges can walk without leaving the host's arrays, and
// that means what it says: column starts from 0, never decreasing, within
// the allocated entries, and in every column row indices strictly ascending
// below the row count. One linear pass, small beside the kernel work.
bool check_sparse_storage(const mxArray *const in[], Slot s)
{
    const mwIndex *jc = mxGetJc(in[s]);
    const mwIndex *ir = mxGetIr(in[s]);
    const std::size_t columns = mxGetN(in[s]);
    const std::size_t rows = mxGetM(in[s]);
    const std::size_t capacity = mxGetNzmax(in[s]);
    if (jc[0] != 0)
        return fail("badSparse", "%s has malformed sparse storage: column starts "
                    "do not begin at 0", slot_name[s]);
    for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t first = jc[c];
        const std::size_t end = jc[c + 1];
        if (end < first || end > capacity)
            return fail("badSparse", "%s has malformed sparse storage: bad extent "
                        "of column %lu", slot_name[s], static_cast<unsigned long>(c + 1));
        for (std::size_t k = first; k < end; ++k) {
            const bool in_range = static_cast<std::size_t>(ir[k]) < rows;
            if (!in_range || (k > first && ir[k] <= ir[k - 1]))
                return fail("badSparse", "%s has malformed sparse storage: row "
                            "indices of column %lu not ascending below %lu",
                            slot_name[s], static_cast<unsigned long>(c + 1),
                            static_cast<unsigned long>(rows));
        }
    }
    return true;
}

bool check_full_real_double(const mxArray *const in[], Slot s)
{
    if (!check_real_double(in, s))
        return false;
    if (mxIsSparse(in[s]))
        return fail("sparse", "%s must be a full (not sparse) array",
                    slot_name[s]);
    return true;
}

// ---- options ----

// Thread counts beyond this are taken as this: results do not depend on it.
const int max_threads = 256;

struct Options {
    int threads = 0;  // 0: the machine's hardware threads
};

bool is_positive_integer_scalar(const mxArray *a)
{
    if (!mxIsNumeric(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1)
        return false;
    const double v = mxGetScalar(a);
    return std::isfinite(v) && v >= 1.0 && v == std::floor(v);
}

// [], an empty struct array and a struct without fields mean no options.
bool read_options(const mxArray *a, Options &options)
{
    if (mxIsEmpty(a) && (mxIsStruct(a) || mxIsDouble(a)))
        return true;
    if (!mxIsStruct(a) || mxGetNumberOfElements(a) != 1)
        return fail("badOption", "options must be a struct (one element) or []");
    const int fields = mxGetNumberOfFields(a);
    for (int f = 0; f < fields; ++f) {
        const char *name = mxGetFieldNameByNumber(a, f);
        const mxArray *value = mxGetField(a, 0, name);
        if (std::strcmp(name, "threads") != 0)
            return fail("badOption", "unknown option '%s' (known: threads)", name);
        if (value == nullptr || !is_positive_integer_scalar(value))
            return fail("badOption", "option 'threads' must be a positive integer");
        const double v = mxGetScalar(value);
        options.threads = v > max_threads ? max_threads : static_cast<int>(v);
    }
    return true;
}

bool inputs_valid(int nlhs, int nrhs, const mxArray *const in[], Options &options)
{
    if (nrhs != required_inputs && nrhs != INPUT_LIMIT)
        return fail("nargin", "needs 4 inputs (X1, X2, kernel code, p) and an optional "
                    "options struct, got %d", nrhs);
    if (nlhs > 1)
        return fail("nargout", "returns 1 output, %d requested", nlhs);
    if (!check_sparse_data(in, X1_SLOT) || !check_sparse_data(in, X2_SLOT))
        return false;
    if (!check_sparse_storage(in, X1_SLOT) || !check_sparse_storage(in, X2_SLOT))
        return false;
    if (!check_full_real_double(in, CODE_SLOT) ||
        !check_full_real_double(in, PARAM_SLOT))
        return false;
    if (mxGetNumberOfElements(in[CODE_SLOT]) != 1)
        return fail("notScalar", "%s must be a scalar", slot_name[CODE_SLOT]);
    const kernel::Code code = kernel::code_of(*mxGetPr(in[CODE_SLOT]));
    const std::size_t needed = kernel::parameters_needed(code);
    if (mxGetNumberOfElements(in[PARAM_SLOT]) < needed)
        return fail("tooShort", "%s needs at least %d elements for kernel code %d",
                    slot_name[PARAM_SLOT], static_cast<int>(needed),
                    static_cast<int>(std::trunc(*mxGetPr(in[CODE_SLOT]))));
    return nrhs < INPUT_LIMIT || read_options(in[OPTIONS_SLOT], options);
}

// ---- the output's size ----

// Octave copies a module's output once more on its return, so a call
// peaks at twice the output, with the fill's tables on top; a need beyond
// the memory still available would not fail but have the process killed.
// Small needs skip the look at the machine: the host's own error covers
// them.
bool output_size_valid(std::size_t rows, std::size_t columns, std::size_t tables)
{
    const std::size_t worth_a_look = std::size_t(64) << 20;
    const bool fits = columns == 0 || rows <= SIZE_MAX / 2 / sizeof(double) / columns;
    const std::size_t output = fits ? rows * columns * sizeof(double) : SIZE_MAX;
    const std::size_t need = fits && tables <= SIZE_MAX - 2 * output ? 2 * output + tables
                                                                     : SIZE_MAX;
    if (need < worth_a_look)
        return true;
    const std::size_t available = host_memory::available_bytes();
    if (need <= available)
        return true;
    const double gib = 1024.0 * 1024.0 * 1024.0;
    return fail("outOfMemory", "the %lu-by-%lu output needs %.3g GiB with the host's copy of "
                "it, more than the %.3g GiB of memory available",
                static_cast<unsigned long>(rows), static_cast<unsigned long>(columns),
                double(need) / gib, double(available) / gib);
}

// ---- the matrix ----

// Seconds between two looks for a pending Ctrl-C.
const double poll_seconds = 0.1;

kernel::SparseData sparse_data(const mxArray *a)
{
    static_assert(sizeof(mwIndex) == sizeof(std::size_t), "64-bit sparse indices");
    kernel::SparseData X;
    X.rows = mxGetM(a);
    X.columns = mxGetN(a);
    // mwIndex is the host's unsigned or signed 64-bit index: the same
    // object representation for the values that checked storage holds.
    X.start = reinterpret_cast<const std::size_t *>(mxGetJc(a));
    X.row = reinterpret_cast<const std::size_t *>(mxGetIr(a));
    X.value = mxGetPr(a);
    return X;
}

void fill_matrix(const kernel::Parameters &k, const kernel::SparseData &X1,
                 const kernel::SparseData &X2, int threads, double *out)
{
    ThreadPool &pool = host::module_pool(threads);
    kernel::MatrixFill fill(k, X1, X2, pool.size());
    fill.fill(pool, out, host::poll_interrupt, poll_seconds);
}

} // namespace

// ---- entry point ----

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    Options options;
    if (!inputs_valid(nlhs, nrhs, prhs, options))
        return;
    const kernel::SparseData X1 = sparse_data(prhs[X1_SLOT]);
    const kernel::SparseData X2 = sparse_data(prhs[X2_SLOT]);
    const double code = *mxGetPr(prhs[CODE_SLOT]);
    const kernel::Parameters k(kernel::code_of(code), mxGetPr(prhs[PARAM_SLOT]));
    const int threads = options.threads > 0 ? options.threads : hardware_threads();
    if (!output_size_valid(X1.columns, X2.columns,
                           kernel::MatrixFill::working_bytes(k, X1, X2, threads)))
        return;
    if (k.code == kernel::Code::none)
        mexWarnMsgIdAndTxt("ravelin:unknownKernel",
                           "kernel code %g is not 0, 1 or 2; returning zeros",
                           code);
    // Every element is written by the thread that computes it.
    mxArray *K = mxCreateUninitNumericMatrix(X1.columns, X2.columns, mxDOUBLE_CLASS, mxREAL);
    bool interrupted = false;
    try {
        fill_matrix(k, X1, X2, threads, mxGetPr(K));
    } catch (const host::Interrupted &) {
        interrupted = true;
    }
    if (interrupted)
        fail("interrupted", "interrupted by the user");
    plhs[0] = K;
}
