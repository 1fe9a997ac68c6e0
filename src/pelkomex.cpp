// pelkomex: the support-vector dual QP from MATLAB or Octave.
//
//   [x, bias, f, status] = pelkomex(A, b, cmin, cmax, verbosity)
//
// maximises b'x - x'Ax/2 subject to cmin <= x <= cmax and sum(x) = 0, with
// A a dense symmetric matrix read in place by the solver's kernel callback.
// f is A x + bias; status is the solver's result (iterations, or negative
// after an error, which also raises the warning pelkomex:solveFailed).
#include "mex.h"

#include "pelko.h"
#include "pelkomex_kernel.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace {

// ---- module settings ----

const int cache_size = 1024;   // row cache budget, MB
const double epsgr = 0.001;    // gradient-gap stopping tolerance
const int use_b0 = 1;          // hold sum(x) at its start value 0

// The kernel callback reads the current call's matrix through these, so the
// module serves one call at a time.
struct KernelParameters {
};
KernelParameters kparam;
const double *A = nullptr;
int64_t n = 0;

double kernel(int i, int j, void *)
{
    return pelkomex_kernel::entry(A, n, i, j);
}

void kernel_row(int k, const int *kernel_index, int from, int to, float *out,
                void *)
{
    pelkomex_kernel::fill_row(A, n, k, kernel_index, from, to, out);
}

// ---- argument slots and error reporting ----

enum Slot { A_SLOT, B_SLOT, CMIN_SLOT, CMAX_SLOT, VERBOSITY_SLOT, INPUT_COUNT };
const char *const slot_name[INPUT_COUNT] = {"kernel matrix A", "b", "cmin",
                                            "cmax", "verbosity"};
const int max_outputs = 4;

// Raises "pelkomex:<reason>"; the host never returns from it. Declared bool
// so that validators can write `return fail(...)`.
bool fail(const char *reason, const char *format, ...)
{
    char id[64];
    std::snprintf(id, sizeof id, "pelkomex:%s", reason);
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    mexErrMsgIdAndTxt(id, "%s", message);
    return false;
}

// A real double full array: the only kind whose data the solver can read.
bool check_real_double_full(const mxArray *const in[], Slot s)
{
    if (!mxIsDouble(in[s]))
        return fail("notDouble", "%s must be of class double", slot_name[s]);
    if (mxIsComplex(in[s]))
        return fail("notReal", "%s must be real", slot_name[s]);
    if (mxIsSparse(in[s]))
        return fail("sparse", "%s must be a full (not sparse) array",
                    slot_name[s]);
    return true;
}

bool check_square(const mxArray *const in[], Slot s)
{
    if (mxGetNumberOfDimensions(in[s]) != 2 || mxGetM(in[s]) != mxGetN(in[s]))
        return fail("notSquare", "%s must be a square matrix", slot_name[s]);
    if (mxGetM(in[s]) > static_cast<std::size_t>(INT_MAX))
        return fail("tooLarge", "%s has more than %d rows", slot_name[s],
                    INT_MAX);
    return true;
}

bool check_length(const mxArray *const in[], Slot s, std::size_t needed)
{
    if (mxGetNumberOfElements(in[s]) < needed)
        return fail("tooShort", "%s must have at least %lu elements (the order of A)",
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
    if (nrhs != INPUT_COUNT)
        return fail("nargin",
                    "needs 5 inputs (A, b, cmin, cmax, verbosity), got %d", nrhs);
    if (nlhs > max_outputs)
        return fail("nargout", "returns at most %d outputs, %d requested",
                    max_outputs, nlhs);
    for (int s = 0; s < INPUT_COUNT; ++s)
        if (!check_real_double_full(in, Slot(s)))
            return false;
    if (!check_square(in, A_SLOT))
        return false;
    const std::size_t order = mxGetM(in[A_SLOT]);
    return check_length(in, B_SLOT, order) && check_length(in, CMIN_SLOT, order) &&
           check_length(in, CMAX_SLOT, order) && check_scalar(in, VERBOSITY_SLOT);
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
    // Lets the host show the marks of a long solve as they come.
    if (flush)
        mexEvalString("drawnow;");
}

// Routes the solver's text to the host for the lifetime of one call.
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

// Where the results go; null for outputs the caller did not request.
struct Outputs {
    double *x;
    double *bias;
    double *f;
    double *status;
};

void configure(PELKO &solver, const double *b, const double *cmin,
               const double *cmax, int verbosity)
{
    solver.verbosity = verbosity;
    solver.kernel_fn = kernel;
    solver.kernel_closure = &kparam;
    solver.row_fill = kernel_row;
    solver.maxcachesize = int64_t(cache_size) << 20;
    solver.sum_constraint = use_b0 != 0;
    solver.epsgr = epsgr;
    for (int i = 0; i < solver.n; ++i) {
        solver.kernel_index[i] = i;
        solver.b[i] = b[i];
        solver.cmin[i] = cmin[i];
        solver.cmax[i] = cmax[i];
    }
}

// A failed solve still yields outputs: x, g, g_lo and g_hi as the solver
// holds them (zero when it failed before computing a gradient).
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

// Runs one solve and fills the outputs; false when memory ran out. result
// is the solver's, last_error its message after a failure.
bool solve(const mxArray *const in[], const Outputs &out, int &result,
           const char *&last_error)
{
    try {
        std::unique_ptr<PELKO> solver(new PELKO(int(n)));
        configure(*solver, mxGetPr(in[B_SLOT]), mxGetPr(in[CMIN_SLOT]),
                  mxGetPr(in[CMAX_SLOT]),
                  verbosity_of(*mxGetPr(in[VERBOSITY_SLOT])));
        result = solver->run(true, true);
        last_error = solver->last_error;
        copy_results(*solver, result, out);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// The array of a requested output (slot 0 always: the host's ans); null
// for the others.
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
    if (!inputs_valid(nlhs, nrhs, prhs))
        return;
    A = mxGetPr(prhs[A_SLOT]);
    n = int64_t(mxGetM(prhs[A_SLOT]));

    // Host arrays first: the host reclaims them if anything below fails.
    // They reach the output slots only at the end, so that a call that
    // fails hands out nothing.
    const mwSize order = mwSize(n);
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
        solved = solve(prhs, out, result, last_error);
    }
    // Raised only once nothing is held, in case the caller turned them into
    // errors.
    if (!solved)
        fail("outOfMemory", "not enough memory for a problem of order %ld",
             static_cast<long>(n));
    else if (result < 0)
        mexWarnMsgIdAndTxt("pelkomex:solveFailed", "solve failed (%d): %s",
                           result, last_error ? last_error : "unknown error");
    for (int slot = 0; slot < max_outputs; ++slot)
        if (created[slot] != nullptr)
            plhs[slot] = created[slot];
}
