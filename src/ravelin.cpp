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
// Every kernel value is, by definition, one merge of the two columns' stored
// entries, read straight from the compressed column storage, so X1 and X2 may
// have different row counts: rows missing from one matrix count as zeros.
// The fast paths below reproduce those merges value for value.
#include "mex.h"

// Every value must come out as the merge's additions give it: no multiply-add
// fused into one rounding, whatever the compiler's default.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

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

// ---- fast paths ----
//
// Both compute exactly the values of the merges above, in the same order of
// additions (row indices ascend strictly in every column: checked on entry).

std::size_t stored(const SparseMatrix &X)
{
    return static_cast<std::size_t>(X.jc[X.columns]);
}

// X1 read by rows: for each row r, the columns holding it in ascending
// order, with their values and the squares the merge would add for them.
struct RowView {
    std::vector<std::size_t> start;  // row r's entries: start[r] .. start[r+1]-1
    std::vector<std::size_t> column;
    std::vector<double> value;
    std::vector<double> square;
    // Rows held by at least a quarter of the columns, also as full arrays
    // over the columns (0 where absent), at dense_at[r]; no_dense otherwise.
    // They take at most four times the stored entries.
    static constexpr std::size_t no_dense = static_cast<std::size_t>(-1);
    std::vector<std::size_t> dense_at;
    std::vector<double> dense;

    RowView(const SparseMatrix &X, std::size_t rows, bool with_squares)
        : start(rows + 1, 0), column(stored(X)), value(stored(X))
    {
        for (std::size_t e = 0; e < stored(X); ++e)
            ++start[static_cast<std::size_t>(X.ir[e]) + 1];
        for (std::size_t r = 0; r < rows; ++r)
            start[r + 1] += start[r];
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t c = 0; c < X.columns; ++c) {
            const SparseColumn u = X.column(c);
            for (std::size_t t = 0; t < u.length; ++t) {
                const std::size_t slot = next[static_cast<std::size_t>(u.index[t])]++;
                column[slot] = c;
                value[slot] = u.value[t];
            }
        }
        if (with_squares) {
            square.resize(value.size());
            for (std::size_t e = 0; e < value.size(); ++e)
                square[e] = value[e] * value[e];
            keep_heavy_rows_dense(rows, X.columns);
        }
    }

    void keep_heavy_rows_dense(std::size_t rows, std::size_t columns)
    {
        dense_at.assign(rows, no_dense);
        std::size_t heavy = 0;
        for (std::size_t r = 0; r < rows; ++r)
            heavy += 4 * count(r) >= columns && count(r) > 0;
        dense.assign(heavy * columns, 0.0);
        std::size_t next = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            if (!(4 * count(r) >= columns && count(r) > 0))
                continue;
            dense_at[r] = next;
            for (std::size_t e = start[r]; e < start[r + 1]; ++e)
                dense[next + column[e]] = value[e];
            next += columns;
        }
    }

    std::size_t count(std::size_t r) const { return start[r + 1] - start[r]; }
};

// Dot products feature by feature: for column k of X2 and each of its
// entries (r, v) in ascending r, every column of X1 holding row r gets
// u * v added. Each K(i, k) thus receives its matched products in ascending
// row order, starting from the zero of the new matrix: the merge's sum.
// The cost is that of a sparse product, not one merge per pair.
void fill_dot_products(const SparseMatrix &X1, std::size_t M1, const SparseMatrix &X2,
                       double *out)
{
    const RowView rows(X1, M1, false);
    const std::size_t N1 = X1.columns;
    for (std::size_t k = 0; k < X2.columns; ++k) {
        const SparseColumn v = X2.column(k);
        double *out_column = out + k * N1;
        for (std::size_t t = 0; t < v.length; ++t) {
            const std::size_t r = static_cast<std::size_t>(v.index[t]);
            if (r >= M1)
                continue;  // no column of X1 holds this row
            const double vr = v.value[t];
            for (std::size_t e = rows.start[r]; e < rows.start[r + 1]; ++e)
                out_column[rows.column[e]] += rows.value[e] * vr;
        }
    }
}

// The sweep's passes over all columns of X1 dominate a Gaussian matrix;
// wider vectors pay where the machine has them.
#if defined(__GNUC__) && defined(__ELF__) && (defined(__x86_64__) || defined(__i386__))
#define RAVELIN_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define RAVELIN_VECTOR_CLONES
#endif

RAVELIN_VECTOR_CLONES
void add_constant(double *__restrict sum, std::size_t n, double c)
{
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += c;
}

RAVELIN_VECTOR_CLONES
void add_squared_differences(double *__restrict sum, const double *__restrict u,
                             std::size_t n, double v)
{
    for (std::size_t i = 0; i < n; ++i) {
        const double d = u[i] - v;
        sum[i] += d * d;
    }
}

// Squared distances of every column of X1 to a block of columns of X2,
// swept over the rows in ascending order: each row adds to a pair's sum the
// term the merge adds there, (u - v)^2, u^2 or v^2, so every sum sees its
// terms in the merge's order. A row of v reaches every column of X1 (v^2
// where X1 holds nothing, which is (0 - v)^2 bit for bit); the rows of X1
// that v lacks reach only the columns that hold them. Between two rows
// that some column of the block holds, X1's entries form one run of the
// row view, read once for the whole block.
class GaussianSweep {
public:
    static constexpr std::size_t block = 8;

    GaussianSweep(const SparseMatrix &X1, std::size_t M1)
        : rows_(X1, M1, true), M1_(M1), N1_(X1.columns), sum_(block * N1_), saved_(N1_)
    {
    }

    // Columns first .. first+count-1 of the output, rows 0 .. rows-1 of it.
    void columns(const SparseMatrix &X2, std::size_t first, std::size_t count, std::size_t rows,
                 double gamma, double *out)
    {
        limit_ = rows;
        std::fill(sum_.begin(), sum_.end(), 0.0);
        SparseColumn v[block];
        std::size_t next[block];  // next entry of each column of the block
        for (std::size_t b = 0; b < count; ++b) {
            v[b] = X2.column(first + b);
            next[b] = 0;
        }
        std::size_t done = 0;  // rows of X1 added so far
        for (;;) {
            std::size_t r = static_cast<std::size_t>(-1);
            for (std::size_t b = 0; b < count; ++b)
                if (next[b] < v[b].length)
                    r = std::min(r, static_cast<std::size_t>(v[b].index[next[b]]));
            if (r == static_cast<std::size_t>(-1))
                break;
            add_rows(done, std::min(r, M1_), count);
            for (std::size_t b = 0; b < count; ++b) {
                double *sum = sum_.data() + b * N1_;
                if (next[b] < v[b].length && static_cast<std::size_t>(v[b].index[next[b]]) == r) {
                    add_row_of_v(sum, r, v[b].value[next[b]]);
                    ++next[b];
                } else if (r < M1_) {
                    add_squares(sum, r);
                }
            }
            done = std::min(r + 1, M1_);
        }
        add_rows(done, M1_, count);
        for (std::size_t b = 0; b < count; ++b) {
            const double *sum = sum_.data() + b * N1_;
            double *out_column = out + (first + b) * N1_;
            for (std::size_t i = 0; i < limit_; ++i)
                out_column[i] = std::exp(sum[i] * (-gamma));
        }
    }

private:
    // The squares of row r of X1 into one sum (output rows below limit_).
    void add_squares(double *sum, std::size_t r) const
    {
        const std::size_t *column = rows_.column.data();
        const double *square = rows_.square.data();
        for (std::size_t e = rows_.start[r]; e < rows_.start[r + 1] && column[e] < limit_; ++e)
            sum[column[e]] += square[e];
    }

    // Rows from .. to-1 of X1 into every sum of the block, each entry read
    // once; a column occurs once per row, so within the rows the additions
    // to one sum stay in row order.
    void add_rows(std::size_t from, std::size_t to, std::size_t count)
    {
        const std::size_t *column = rows_.column.data();
        const double *square = rows_.square.data();
        double *sum = sum_.data();
        const std::size_t stride = N1_;
        if (limit_ == N1_ && count == block) {
            for (std::size_t e = rows_.start[from]; e < rows_.start[to]; ++e) {
                double *at = sum + column[e];
                const double q = square[e];
                for (std::size_t b = 0; b < block; ++b)
                    at[b * stride] += q;
            }
            return;
        }
        for (std::size_t r = from; r < to; ++r) {
            const std::size_t end = rows_.start[r + 1];
            std::size_t e = rows_.start[r];
            if (count == block) {
                for (; e < end && column[e] < limit_; ++e) {
                    double *at = sum + column[e];
                    const double q = square[e];
                    for (std::size_t b = 0; b < block; ++b)
                        at[b * stride] += q;
                }
                continue;
            }
            for (; e < end && column[e] < limit_; ++e) {
                double *at = sum + column[e];
                const double q = square[e];
                for (std::size_t b = 0; b < count; ++b)
                    at[b * stride] += q;
            }
        }
    }

    // Row r of v: (u - v)^2 where the column of X1 holds the row, v^2
    // elsewhere.
    void add_row_of_v(double *sum, std::size_t r, double v)
    {
        if (r < M1_ && rows_.dense_at[r] != RowView::no_dense) {
            add_squared_differences(sum, rows_.dense.data() + rows_.dense_at[r], limit_, v);
            return;
        }
        // v^2 for all, then the columns that hold the row get (u - v)^2
        // added to their sum as it stood before instead.
        const std::size_t first = r < M1_ ? rows_.start[r] : 0;
        const std::size_t *column = rows_.column.data() + first;
        const double *u = rows_.value.data() + first;
        std::size_t held = r < M1_ ? rows_.count(r) : 0;
        while (held > 0 && column[held - 1] >= limit_)
            --held;
        for (std::size_t e = 0; e < held; ++e)
            saved_[e] = sum[column[e]];
        add_constant(sum, limit_, v * v);
        for (std::size_t e = 0; e < held; ++e) {
            const double d = u[e] - v;
            sum[column[e]] = saved_[e] + d * d;
        }
    }

    RowView rows_;
    std::size_t M1_;
    std::size_t N1_;
    std::vector<double> sum_;  // block sums, one stretch of N1 per column
    std::vector<double> saved_;
    std::size_t limit_ = 0;    // output rows computed for the current block
};

// A data set against itself gives a symmetric matrix, bit for bit (the
// merge of u with v adds the same terms in the same order as that of v with
// u), so only the upper triangle is swept and the rest is mirrored.
void fill_gaussian(const SparseMatrix &X1, std::size_t M1, const SparseMatrix &X2,
                   bool same_data, double gamma, double *out)
{
    GaussianSweep sweep(X1, M1);
    const std::size_t N1 = X1.columns;
    for (std::size_t k = 0; k < X2.columns; k += GaussianSweep::block) {
        const std::size_t count = std::min(GaussianSweep::block, X2.columns - k);
        sweep.columns(X2, k, count, same_data ? k + count : N1, gamma, out);
    }
    if (!same_data)
        return;
    for (std::size_t k = 0; k < N1; ++k) {
        const std::size_t computed = std::min(N1, (k / GaussianSweep::block + 1) * GaussianSweep::block);
        for (std::size_t i = computed; i < N1; ++i)
            out[i + k * N1] = out[k + i * N1];
    }
}

// The same matrix in both slots, or two with identical storage.
bool same_data(const SparseMatrix &X1, std::size_t M1, const SparseMatrix &X2, std::size_t M2)
{
    if (X1.columns != X2.columns || M1 != M2)
        return false;
    const std::size_t entries = stored(X1);
    if (stored(X2) != entries)
        return false;
    if (X1.jc == X2.jc && X1.ir == X2.ir && X1.pr == X2.pr)
        return true;
    return std::equal(X1.jc, X1.jc + X1.columns + 1, X2.jc) &&
           std::equal(X1.ir, X1.ir + entries, X2.ir) &&
           (entries == 0 || std::memcmp(X1.pr, X2.pr, entries * sizeof(double)) == 0);
}

// ---- the matrix ----

// The plain merges, column by column of the output so that writes are
// contiguous.
void merge_kernel_matrix(Kernel k, const double *p, const SparseMatrix &X1,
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

// The storage was checked on entry, so the row view can rely on it. Its
// tables are sized by X1's row count, so a huge and mostly empty feature
// space (hashed features, say) takes the merges rather than tables larger
// than the output itself.
bool fast_path_applies(const SparseMatrix &X1, std::size_t M1, const SparseMatrix &X2)
{
    return M1 <= X1.columns * X2.columns + stored(X1);
}

void fill_kernel_matrix(Kernel k, const double *p, const SparseMatrix &X1, std::size_t M1,
                        const SparseMatrix &X2, std::size_t M2, double *out)
{
    if (fast_path_applies(X1, M1, X2)) {
        // Without room for the scratch copies the merges below give the
        // same values, only more slowly.
        try {
            if (k == Kernel::gaussian) {
                fill_gaussian(X1, M1, X2, same_data(X1, M1, X2, M2), p[0], out);
                return;
            }
            fill_dot_products(X1, M1, X2, out);
            if (k == Kernel::polynomial) {
                const std::size_t count = X1.columns * X2.columns;
                for (std::size_t e = 0; e < count; ++e)
                    out[e] = std::pow(out[e] * p[0] + p[1], p[2]);
            }
            return;
        } catch (const std::bad_alloc &) {
            std::fill(out, out + X1.columns * X2.columns, 0.0);
        }
    }
    merge_kernel_matrix(k, p, X1, X2, out);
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
        fill_kernel_matrix(k, mxGetPr(prhs[PARAM_SLOT]), X1, mxGetM(prhs[X1_SLOT]),
                           X2, mxGetM(prhs[X2_SLOT]), mxGetPr(plhs[0]));
}
