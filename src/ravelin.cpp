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

#include "front/gateway_checks.h"
#include "front/kernel_arguments.h"
#include "front/module_options.h"
#include "host_memory.h"
#include "host_threads.h"
#include "kernel.h"
#include "thread_pool.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

const char module[] = "ravelin";

// ---- argument slots and validation ----

enum Slot { X1_SLOT, X2_SLOT, CODE_SLOT, PARAM_SLOT, OPTIONS_SLOT, SLOTS };
const char *const slot_name[SLOTS] = {"X1", "X2", "kernel code", "parameter vector p",
                                      "options"};

using gateway::fail;

const gateway::Option module_options[] = {gateway::Option::threads};

bool inputs_valid(const gateway::Context &c, int nlhs, int nrhs, const mxArray *const in[],
                  gateway::OptionValues &options)
{
    if (!gateway::check_call(c, nlhs, nrhs, OPTIONS_SLOT, SLOTS, 1, "X1, X2, kernel code, p"))
        return false;
    for (Slot s : {X1_SLOT, X2_SLOT})
        if (!gateway::check_real_double_sparse(c, in[s], slot_name[s]))
            return false;
    for (Slot s : {X1_SLOT, X2_SLOT})
        if (!gateway::check_sparse_storage(c, in[s], slot_name[s]))
            return false;
    if (!gateway::check_real_double_full(c, in[CODE_SLOT], slot_name[CODE_SLOT]) ||
        !gateway::check_real_double_full(c, in[PARAM_SLOT], slot_name[PARAM_SLOT]) ||
        !gateway::check_kernel_code(c, in[CODE_SLOT], slot_name[CODE_SLOT]) ||
        !gateway::check_kernel_parameters(c, in[CODE_SLOT], gateway::kernel_code_of(in[CODE_SLOT]),
                                          in[PARAM_SLOT], slot_name[PARAM_SLOT]))
        return false;
    return gateway::read_options(c, nrhs > OPTIONS_SLOT ? in[OPTIONS_SLOT] : nullptr,
                                 module_options, 1, options);
}

// ---- the output's size ----

// A need beyond the memory still available would not fail but have the
// process killed once the pages are touched; the fill's tables come on top
// of the output and its copy.
bool output_size_valid(std::size_t rows, std::size_t columns, std::size_t tables)
{
    const bool countable = columns == 0 || rows <= SIZE_MAX / sizeof(double) / columns;
    const std::size_t output = countable ? rows * columns * sizeof(double) : SIZE_MAX;
    char what[80];
    std::snprintf(what, sizeof what, "the %lu-by-%lu output", static_cast<unsigned long>(rows),
                  static_cast<unsigned long>(columns));
    return gateway::check_memory(gateway::Context{module}, host_memory::need_of(output, tables),
                                 what);
}

// ---- the matrix ----

// Seconds between two looks for a pending Ctrl-C.
const double poll_seconds = 0.1;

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
    const gateway::Context c{module};
    gateway::OptionValues options;
    if (!inputs_valid(c, nlhs, nrhs, prhs, options))
        return;
    const kernel::SparseData X1 = gateway::sparse_data_of(prhs[X1_SLOT]);
    const kernel::SparseData X2 = gateway::sparse_data_of(prhs[X2_SLOT]);
    const double code = *mxGetPr(prhs[CODE_SLOT]);
    const kernel::Parameters k(gateway::kernel_code_of(prhs[CODE_SLOT]), mxGetPr(prhs[PARAM_SLOT]));
    const int threads = gateway::threads_of(options);
    if (!output_size_valid(X1.columns, X2.columns,
                           kernel::MatrixFill::working_bytes(k, X1, X2, threads)))
        return;
    if (k.code == kernel::Code::none)
        gateway::warn(c, "unknownKernel", "kernel code %g is not 0, 1 or 2; returning zeros",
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
        fail(c, "interrupted", "interrupted by the user");
    plhs[0] = K;
}
