// pelkomex: the support-vector dual QP from MATLAB or Octave.
//
//   [x, bias, f, status, info] = pelkomex(A, b, cmin, cmax, verbosity, options)
//
// maximises b'x - x'Ax/2 subject to cmin <= x <= cmax and sum(x) = sum(x0),
// with A a dense symmetric matrix read in place by the solver's kernel
// callbacks. Validation and the kernel access live here; the options, the
// solve and the report are the shared front end's (front/solve_front.h).
#include "mex.h"

#include "pelko.h"
#include "pelkomex_kernel.h"
#include "front/solve_front.h"
#include "front/single_precision.h"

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

using gateway::finite;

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

bool check_square(const gateway::Context &c, const mxArray *A, const char *name)
{
    if (mxGetNumberOfDimensions(A) != 2 || mxGetM(A) != mxGetN(A))
        return gateway::fail(c, "notSquare", "%s must be a square matrix", name);
    if (mxGetM(A) > static_cast<std::size_t>(INT_MAX))
        return gateway::fail(c, "tooLarge", "%s has more than %d rows", name, INT_MAX);
    return true;
}

bool inputs_valid(const gateway::Context &c, int nlhs, int nrhs, const mxArray *const in[])
{
    if (!gateway::check_call(c, nlhs, nrhs, OPTIONS_SLOT, SLOTS, solve_front::max_outputs,
                             "A, b, cmin, cmax, verbosity"))
        return false;
    for (int s = 0; s <= VERBOSITY_SLOT; ++s)
        if (!gateway::check_real_double_full(c, in[s], slot_name[s]))
            return false;
    if (!check_square(c, in[A_SLOT], slot_name[A_SLOT]))
        return false;
    const std::size_t order = mxGetM(in[A_SLOT]);
    for (Slot s : {B_SLOT, CMIN_SLOT, CMAX_SLOT})
        if (!gateway::check_length(c, in[s], slot_name[s], order, "the order of A"))
            return false;
    return gateway::check_verbosity(c, in[VERBOSITY_SLOT], slot_name[VERBOSITY_SLOT]);
}

} // namespace

// ---- entry point ----

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    const gateway::Context c{module};
    if (!inputs_valid(c, nlhs, nrhs, prhs))
        return;
    solve_front::Problem problem = {int(mxGetM(prhs[A_SLOT])), mxGetPr(prhs[B_SLOT]),
                                          mxGetPr(prhs[CMIN_SLOT]), mxGetPr(prhs[CMAX_SLOT])};
    gateway::OptionValues values;
    if (!solve_front::check_no_nan(c, problem) ||
        !gateway::read_options(c, nrhs > OPTIONS_SLOT ? prhs[OPTIONS_SLOT] : nullptr,
                               solve_front::solver_options, solve_front::solver_option_count,
                               values))
        return;
    const solve_front::Options options = solve_front::options_of(values);
    if (!solve_front::check_start(c, options.x0, problem) ||
        !solve_front::check_groups(c, options, problem))
        return;

    matrix = {mxGetPr(prhs[A_SLOT]), int64_t(problem.n)};
    const solve_front::Kernel access = {"A",     kernel,       kernel_row,
                                        &matrix, nullptr,      bad_diagonal,
                                        subtract_column};
    solve_front::solve_call(module, nlhs, plhs, problem, options, access,
                            gateway::verbosity_of(prhs[VERBOSITY_SLOT]));
}
