// ravelin: kernel matrices between the columns of two sparse data matrices.
//
//   K = ravelin(X1, X2, code, p)
//
// Columns are data points, rows are features. K(i, k) is the kernel value
// between column i of X1 and column k of X2: code 0 linear dot(u, v),
// 1 polynomial pow(dot(u, v)*p(1) + p(2), p(3)), 2 Gaussian
// exp(-p(1)*|u - v|^2). Any other code (after truncation toward zero)
// yields zeros and a warning.
//
// Every kernel value is one merge of the two columns' stored entries, read
// straight from the compressed column storage, so X1 and X2 may have
// different row counts: rows missing from one matrix count as zeros.
#include "mex.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace {

// ---- argument slots and error reporting ----

enum Slot { X1_SLOT, X2_SLOT, CODE_SLOT, PARAM_SLOT, INPUT_COUNT };
const char *const slot_name[INPUT_COUNT] = {"X1", "X2", "kernel code",
                                            "parameter vector p"};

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

// ---- sparse columns and the two merges ----

// One column of a compressed-column matrix, in place.
struct SparseColumn {
    const mwIndex *index;  // row indices, ascending
    const double *value;   // matching values
    std::size_t length;    // number of stored entries
};

// A sparse matrix's storage, fetched from the host once per call.
struct SparseMatrix {
    const mwIndex *ir;
    const mwIndex *jc;
    const double *pr;
    std::size_t columns;

    explicit SparseMatrix(const mxArray *a)
        : ir(mxGetIr(a)), jc(mxGetJc(a)), pr(mxGetPr(a)), columns(mxGetN(a))
    {
    }

    SparseColumn column(std::size_t c) const
    {
        const std::size_t first = static_cast<std::size_t>(jc[c]);
        const std::size_t end = static_cast<std::size_t>(jc[c + 1]);
        return {ir + first, pr + first, end - first};
    }
};

// Entries without a partner contribute nothing to the dot product.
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

// Squared Euclidean distance: unpartnered entries count against zero.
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

double kernel_value(Kernel k, const double *p, const SparseColumn &u,
                    const SparseColumn &v)
{
    switch (k) {
    case Kernel::linear: return linear_distance(u, v);
    case Kernel::polynomial:
        return std::pow(linear_distance(u, v) * p[0] + p[1], p[2]);
    case Kernel::gaussian: return std::exp(Euclid_distance(u, v) * (-p[0]));
    default: return 0.0;
    }
}

// ---- the matrix ----

// Column by column of the output, so that writes are contiguous.
void fill_kernel_matrix(Kernel k, const double *p, const SparseMatrix &X1,
                        const SparseMatrix &X2, double *out)
{
    const std::size_t N1 = X1.columns;
    for (std::size_t c = 0; c < X2.columns; ++c) {
        const SparseColumn v = X2.column(c);
        double *out_column = out + c * N1;
        for (std::size_t i = 0; i < N1; ++i)
            out_column[i] = kernel_value(k, p, X1.column(i), v);
    }
}

bool inputs_valid(int nlhs, int nrhs, const mxArray *const in[])
{
    if (nrhs != INPUT_COUNT)
        return fail("nargin", "needs 4 inputs (X1, X2, kernel code, p), got %d",
                    nrhs);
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
    const Kernel k = kernel_of_code(*mxGetPr(in[CODE_SLOT]));
    const std::size_t needed = parameters_needed(k);
    if (mxGetNumberOfElements(in[PARAM_SLOT]) < needed)
        return fail("tooShort", "%s needs at least %d elements for kernel code %d",
                    slot_name[PARAM_SLOT], static_cast<int>(needed),
                    static_cast<int>(std::trunc(*mxGetPr(in[CODE_SLOT]))));
    return true;
}

} // namespace

// ---- entry point ----

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (!inputs_valid(nlhs, nrhs, prhs))
        return;
    const double code = *mxGetPr(prhs[CODE_SLOT]);
    const Kernel k = kernel_of_code(code);
    if (k == Kernel::none)
        mexWarnMsgIdAndTxt("ravelin:unknownKernel",
                           "kernel code %g is not 0, 1 or 2; returning zeros",
                           code);
    const SparseMatrix X1(prhs[X1_SLOT]);
    const SparseMatrix X2(prhs[X2_SLOT]);
    plhs[0] = mxCreateDoubleMatrix(X1.columns, X2.columns, mxREAL);
    if (k != Kernel::none)
        fill_kernel_matrix(k, mxGetPr(prhs[PARAM_SLOT]), X1, X2,
                           mxGetPr(plhs[0]));
}
