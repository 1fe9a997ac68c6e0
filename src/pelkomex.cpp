// pelkomex: the support-vector dual QP from MATLAB or Octave.
//
//   [x, bias, f, status, info] = pelkomex(A, b, cmin, cmax, verbosity, options)
//
// maximises b'x - x'Ax/2 subject to cmin <= x <= cmax and sum(x) = sum(x0),
// with A a dense symmetric matrix read in place by the solver's kernel
// callbacks. Validation and the kernel access live here; the options, the
// solve and the report are the shared front end's (solve_front.h).
#include "mex.h"

#include "pelko.h"
#include "pelkomex_kernel.h"
#include "single_precision.h"
#include "solve_front.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

const char module[] = "pelkomex";

// ---- kernel access ----

// The caller's matrix, for the callbacks of the current call (the module
// serves one call at a time).
struct Matrix {
    const double *A;
    int64_t n;
};
Matrix matrix = {nullptr, 0};

bool finite(double v)
{
    return v - v == 0.0;
}

// Entries are refused as the solver would hold them, in single precision.
double kernel(int i, int j, void *closure)
{
    const Matrix &m = *static_cast<const Matrix *>(closure);
    const double v = pelkomex_kernel::entry(m.A, m.n, i, j);
    if (!single_precision::fits(v))
        throw single_precision::refusal(i, j, v);
    return v;
}

// The fill tells only whether the row was clean; the rare bad row is read
// again to name its first bad entry.
void kernel_row(int k, const int *kernel_index, int from, int to, float *out,
                void *closure)
{
    const Matrix &m = *static_cast<const Matrix *>(closure);
    if (pelkomex_kernel::fill_row(m.A, m.n, k, kernel_index, from, to, out))
        return;
    for (int q = from; q < to; ++q) {
        const double v = pelkomex_kernel::entry(m.A, m.n, kernel_index[q], k);
        if (!single_precision::fits(v))
            throw single_precision::refusal(kernel_index[q], k, v);
    }
}

int64_t bad_diagonal(int n, void *closure)
{
    const Matrix &m = *static_cast<const Matrix *>(closure);
    for (int i = 0; i < n; ++i)
        if (!finite(pelkomex_kernel::entry(m.A, m.n, i, i)))
            return i;
    return -1;
}

void subtract_column(int j, double xj, double *g, void *closure)
{
    const Matrix &m = *static_cast<const Matrix *>(closure);
    const double *column = m.A + int64_t(j) * m.n;
    for (int64_t i = 0; i < m.n; ++i)
        g[i] -= column[i] * xj;
}

// ---- argument slots and validation ----

enum Slot { A_SLOT, B_SLOT, CMIN_SLOT, CMAX_SLOT, VERBOSITY_SLOT, OPTIONS_SLOT, SLOTS };
const char *const slot_name[SLOTS] = {"kernel matrix A", "b", "cmin", "cmax", "verbosity",
                                      "options"};
const int required_inputs = 5;

bool fail(const char *reason, const char *format, const char *name)
{
    return solve_front::fail(module, reason, format, name);
}

// A real double full array: the only kind whose data the solver can read.
bool check_real_double_full(const mxArray *const in[], Slot s)
{
    if (!mxIsDouble(in[s]))
        return fail("notDouble", "%s must be of class double", slot_name[s]);
    if (mxIsComplex(in[s]))
        return fail("notReal", "%s must be real", slot_name[s]);
    if (mxIsSparse(in[s]))
        return fail("sparse", "%s must be a full (not sparse) array", slot_name[s]);
    return true;
}

bool check_square(const mxArray *const in[], Slot s)
{
    if (mxGetNumberOfDimensions(in[s]) != 2 || mxGetM(in[s]) != mxGetN(in[s]))
        return fail("notSquare", "%s must be a square matrix", slot_name[s]);
    if (mxGetM(in[s]) > static_cast<std::size_t>(INT_MAX))
        return solve_front::fail(module, "tooLarge", "%s has more than %d rows",
                                 slot_name[s], INT_MAX);
    return true;
}

bool check_length(const mxArray *const in[], Slot s, std::size_t needed)
{
    if (mxGetNumberOfElements(in[s]) < needed)
        return solve_front::fail(module, "tooShort",
                                 "%s must have at least %lu elements (the order of A)",
                                 slot_name[s], static_cast<unsigned long>(needed));
    return true;
}

bool check_scalar(const mxArray *const in[], Slot s)
{
    if (mxGetNumberOfElements(in[s]) != 1)
        return fail("notScalar", "%s must be a scalar", slot_name[s]);
    return true;
}

bool inputs_valid(int nlhs, int nrhs, const mxArray *const in[])
{
    if (nrhs != required_inputs && nrhs != SLOTS)
        return solve_front::fail(module, "nargin",
                                 "needs 5 inputs (A, b, cmin, cmax, verbosity) and "
                                 "optionally options, got %d",
                                 nrhs);
    if (nlhs > solve_front::max_outputs)
        return solve_front::fail(module, "nargout",
                                 "returns at most %d outputs, %d requested",
                                 solve_front::max_outputs, nlhs);
    for (int s = 0; s < required_inputs; ++s)
        if (!check_real_double_full(in, Slot(s)))
            return false;
    if (!check_square(in, A_SLOT))
        return false;
    const std::size_t order = mxGetM(in[A_SLOT]);
    return check_length(in, B_SLOT, order) && check_length(in, CMIN_SLOT, order) &&
           check_length(in, CMAX_SLOT, order) && check_scalar(in, VERBOSITY_SLOT);
}

} // namespace

// ---- entry point ----

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (!inputs_valid(nlhs, nrhs, prhs))
        return;
    const solve_front::Problem problem = {int(mxGetM(prhs[A_SLOT])), mxGetPr(prhs[B_SLOT]),
                                          mxGetPr(prhs[CMIN_SLOT]), mxGetPr(prhs[CMAX_SLOT])};
    solve_front::Options options;
    if (!solve_front::check_no_nan(module, problem) ||
        !solve_front::read_options(module, nrhs > OPTIONS_SLOT ? prhs[OPTIONS_SLOT] : nullptr,
                                   options) ||
        !solve_front::check_start(module, options, problem))
        return;

    matrix = {mxGetPr(prhs[A_SLOT]), int64_t(problem.n)};
    const solve_front::Kernel access = {"A",     kernel,       kernel_row,
                                        &matrix, nullptr,      bad_diagonal,
                                        subtract_column};
    solve_front::solve_call(module, nlhs, plhs, problem, options, access,
                            solve_front::verbosity_of(*mxGetPr(prhs[VERBOSITY_SLOT])));
}
