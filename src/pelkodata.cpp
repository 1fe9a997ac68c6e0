// pelkodata: the support-vector dual QP of a kernel matrix that is never
// formed.
//
//   [x, bias, f, status, info] = pelkodata(X, code, p, b, cmin, cmax, verbosity, options)
//
// solves what pelkomex(ravelin(X, X, code, p), b, cmin, cmax, verbosity,
// options) solves, with the solver asking for kernel rows and each row
// computed from the columns of X as it is asked for, split over the
// module's threads. The kernel values are the kernel unit's (kernel.h), the
// ones ravelin returns, so the solve is the same step for step (but with
// the option block_product 'blas', whose blocks of rows come from the
// host's sgemm: pelko/blas_block.h). Memory: X,
// the row cache budget and O(n). options.index maps variable i to column
// index(i) of X, so that several variables can share a point and its
// cached row. With b, cmin and cmax cells of k vectors (p, index and x0
// per problem or shared) the call solves k problems over the same X, one
// per thread, each exactly as alone (solve_front::solve_many). Validation
// lives here, the kernel access in pelkodata_kernel.h; the options, the
// solve and the report are the shared front end's (front/solve_front.h).
#include "mex.h"

#include "front/kernel_arguments.h"
#include "front/solve_front.h"
#include "kernel.h"
#include "pelkodata_kernel.h"
#include "pelkodata_handle.h"
#include "thread_pool.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace {

using pelkodata_kernel::DataKernel;

const char module[] = "pelkodata";

using gateway::Context;
using gateway::fail;

// ---- argument slots and validation ----

enum Slot {
    X_SLOT, CODE_SLOT, PARAM_SLOT, B_SLOT, CMIN_SLOT, CMAX_SLOT, VERBOSITY_SLOT,
    OPTIONS_SLOT, SLOTS
};
const char *const slot_name[SLOTS] = {
    "data matrix X", "kernel code", "parameter vector p", "b", "cmin", "cmax",
    "verbosity", "options"};

// The solver's options and this module's own.
const gateway::Option module_options[] = {
    gateway::Option::epsgr,          gateway::Option::cache_size, gateway::Option::use_b0,
    gateway::Option::x0,             gateway::Option::max_iterations,
    gateway::Option::max_seconds,    gateway::Option::threads,    gateway::Option::index,
    gateway::Option::progress_label, gateway::Option::solver,     gateway::Option::batch_size,
    gateway::Option::true_gap,       gateway::Option::group,
    gateway::Option::indefinite,     gateway::Option::block_product,
    gateway::Option::points_in_rows, gateway::Option::packed_outputs,
    gateway::Option::shared_rows};
const int module_option_count = int(sizeof module_options / sizeof module_options[0]);

// ---- the data matrix ----

// Column numbers become kernel indices, which the solver holds as ints.
bool check_data_shape(const Context &c, const mxArray *X)
{
    if (mxGetNumberOfDimensions(X) != 2)
        return fail(c, "notMatrix", "%s must be a 2-D matrix", slot_name[X_SLOT]);
    if (mxGetN(X) > static_cast<std::size_t>(INT_MAX))
        return fail(c, "tooLarge", "%s has more than %d columns", slot_name[X_SLOT], INT_MAX);
    return true;
}

// A NaN or an infinity in a point makes its kernel values meaningless;
// refused here rather than found entry by entry in the rows.
bool check_data_finite(const Context &c, const mxArray *X)
{
    const double *value = mxGetPr(X);
    const std::size_t rows = mxGetM(X);
    const std::size_t columns = mxGetN(X);
    const bool sparse = mxIsSparse(X);
    const mwIndex *jc = sparse ? mxGetJc(X) : nullptr;
    const mwIndex *ir = sparse ? mxGetIr(X) : nullptr;
    for (std::size_t column = 0; column < columns; ++column) {
        const std::size_t first = sparse ? std::size_t(jc[column]) : column * rows;
        const std::size_t end = sparse ? std::size_t(jc[column + 1]) : first + rows;
        for (std::size_t e = first; e < end; ++e)
            if (!std::isfinite(value[e]))
                return fail(c, "notFinite", "%s holds %g at row %lu, column %lu",
                            slot_name[X_SLOT], value[e],
                            static_cast<unsigned long>((sparse ? ir[e] : e - first) + 1),
                            static_cast<unsigned long>(column + 1));
    }
    return true;
}

bool data_valid(const Context &c, const mxArray *X)
{
    if (!gateway::check_real_double(c, X, slot_name[X_SLOT]) || !check_data_shape(c, X))
        return false;
    if (mxIsSparse(X) && !gateway::check_sparse_storage(c, X, slot_name[X_SLOT]))
        return false;
    return check_data_finite(c, X);
}

bool points_in_rows(const gateway::OptionValues &options)
{
    return options.of(gateway::Option::points_in_rows) != 0.0;
}

// The points: the columns of X, or its rows with the option points_in_rows.
std::size_t points_of(const mxArray *X, const gateway::OptionValues &options)
{
    return points_in_rows(options) ? mxGetM(X) : mxGetN(X);
}

// The caller's kernel function in place of a code.
bool is_handle(const mxArray *code)
{
    return mxGetClassID(code) == mxFUNCTION_CLASS;
}

// Observations in the rows of a full X are read in place, which saves the
// caller a transposed copy; sparse X and a kernel function take points in
// columns only.
bool layout_valid(const Context &c, const mxArray *X, const mxArray *code,
                  const gateway::OptionValues &options)
{
    if (!points_in_rows(options))
        return true;
    if (mxIsSparse(X))
        return fail(c, "badOption", "option points_in_rows needs a full %s", slot_name[X_SLOT]);
    if (is_handle(code))
        return fail(c, "badOption", "option points_in_rows does not apply to a kernel function");
    if (mxGetM(X) > static_cast<std::size_t>(INT_MAX))
        return fail(c, "tooLarge", "%s has more than %d rows", slot_name[X_SLOT], INT_MAX);
    return true;
}

// The codes ravelin takes, and 3 (sigmoid), which ravelin does not. A solve
// on the all-zero matrix that ravelin returns for an unknown code is never
// what was meant, so here that code is refused.
bool code_valid(const Context &c, const mxArray *code)
{
    if (is_handle(code))
        return true;
    if (!gateway::check_kernel_code(c, code, slot_name[CODE_SLOT]))
        return false;
    if (gateway::solver_kernel_code_of(code) == kernel::Code::none)
        return fail(c, "unknownKernel", "kernel code %g is not 0, 1, 2 or 3", *mxGetPr(code));
    return true;
}

// The option index: a real double vector of point numbers 1 .. points,
// which name columns of X, or rows with points_in_rows (the options reader
// passes no empty value on).
bool index_valid(const Context &c, const mxArray *index, std::size_t points, bool rows)
{
    const char *point = rows ? "row" : "column";
    if (!gateway::is_real_double_full(index) || mxGetNumberOfDimensions(index) != 2 ||
        (mxGetM(index) != 1 && mxGetN(index) != 1))
        return fail(c, "badOption",
                    "option index must be a real double vector of %s numbers of X", point);
    const std::size_t count = mxGetNumberOfElements(index);
    if (count > static_cast<std::size_t>(INT_MAX))
        return fail(c, "tooLarge", "option index has more than %d elements", INT_MAX);
    const double *number = mxGetPr(index);
    for (std::size_t i = 0; i < count; ++i)
        if (!(number[i] >= 1.0 && number[i] <= double(points) &&
              number[i] == std::trunc(number[i])))
            return fail(c, "badOption", "option index(%lu) is %g, not a %s number of X (1 to %lu)",
                        static_cast<unsigned long>(i + 1), number[i], point,
                        static_cast<unsigned long>(points));
    return true;
}

// The inputs of one problem, read in place: the call's own for a call of
// one problem, the cells' elements for one of many.
struct Part {
    const mxArray *p;      // parameter vector
    const mxArray *index;  // null: every column of X
    const mxArray *x0;     // null: x = 0
    const mxArray *b, *cmin, *cmax;
    int n;                 // set by part_valid
    const mxArray *group = nullptr;  // null: one sum over all variables
    int groups = 1;                  // set by part_valid
};

bool vector_valid(const Context &c, const mxArray *a, const char *name, std::size_t needed)
{
    if (a == nullptr)
        return fail(c, "tooShort", "%s must have at least %lu elements (one per variable)",
                    name, static_cast<unsigned long>(needed));
    return gateway::check_real_double_full(c, a, name) &&
           gateway::check_length(c, a, name, needed, "one per variable");
}

solve_front::Problem problem_of(const Part &part)
{
    return {part.n, mxGetPr(part.b), mxGetPr(part.cmin), mxGetPr(part.cmax), part.groups};
}

// Everything about one problem, its errors named by the context.
bool part_valid(const Context &c, const mxArray *X, const mxArray *code,
                const gateway::OptionValues &values, Part &part)
{
    if (!is_handle(code) && part.p == nullptr)
        return fail(c, "tooShort", "%s is empty", slot_name[PARAM_SLOT]);
    if (!is_handle(code) &&
        !gateway::check_kernel_parameters(c, code, gateway::solver_kernel_code_of(code), part.p,
                                          slot_name[PARAM_SLOT]))
        return false;
    const std::size_t points = points_of(X, values);
    if (part.index != nullptr && !index_valid(c, part.index, points, points_in_rows(values)))
        return false;
    const std::size_t n = part.index != nullptr ? mxGetNumberOfElements(part.index) : points;
    part.n = int(n);
    if (!vector_valid(c, part.b, slot_name[B_SLOT], n) ||
        !vector_valid(c, part.cmin, slot_name[CMIN_SLOT], n) ||
        !vector_valid(c, part.cmax, slot_name[CMAX_SLOT], n))
        return false;
    solve_front::Problem problem = problem_of(part);
    solve_front::Options options = solve_front::options_of(values);
    options.group = part.group;
    if (!solve_front::check_no_nan(c, problem) ||
        !solve_front::check_start(c, part.x0, problem) ||
        !solve_front::check_groups(c, options, problem))
        return false;
    part.groups = problem.groups;
    return true;
}

// A kernel function is called from the host thread only, and once per block
// of rows: one problem per call, solved by the batch method.
bool handle_call_valid(const Context &c, int nrhs, const mxArray *const in[],
                       const gateway::OptionValues &options)
{
    if (nrhs > B_SLOT && mxIsCell(in[B_SLOT]))
        return fail(c, "badCell", "with a kernel function b, cmin and cmax must be vectors: "
                    "one problem per call");
    if (options.given[int(gateway::Option::solver)] &&
        std::strcmp(options.text_of(gateway::Option::solver), "batch") != 0)
        return fail(c, "badOption", "option solver must be 'batch' with a kernel function");
    return true;
}

// What every call is checked for first: the inputs the problems share,
// the options and the verbosity.
bool call_valid(const Context &c, int nlhs, int nrhs, const mxArray *const in[],
                gateway::OptionValues &options)
{
    if (!gateway::check_call(c, nlhs, nrhs, OPTIONS_SLOT, SLOTS, solve_front::max_outputs,
                             "X, code, p, b, cmin, cmax, verbosity"))
        return false;
    if (!data_valid(c, in[X_SLOT]) || !code_valid(c, in[CODE_SLOT]))
        return false;
    if (!gateway::read_options(c, nrhs > OPTIONS_SLOT ? in[OPTIONS_SLOT] : nullptr,
                               module_options, module_option_count, options) ||
        !gateway::check_verbosity(c, in[VERBOSITY_SLOT], slot_name[VERBOSITY_SLOT]) ||
        !layout_valid(c, in[X_SLOT], in[CODE_SLOT], options))
        return false;
    return !is_handle(in[CODE_SLOT]) || handle_call_valid(c, nrhs, in, options);
}

// The call's one problem.
Part single_part(const mxArray *const in[], const gateway::OptionValues &options)
{
    return {in[PARAM_SLOT],
            options.array_of(gateway::Option::index),
            options.array_of(gateway::Option::x0),
            in[B_SLOT],
            in[CMIN_SLOT],
            in[CMAX_SLOT],
            0,
            options.array_of(gateway::Option::group)};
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

bool check_cell(const Context &c, const mxArray *a, const char *name, std::size_t count)
{
    if (!mxIsCell(a) || mxGetNumberOfElements(a) != count)
        return fail(c, "badCell", "%s must be a cell of %lu elements, one per problem, "
                    "as b is", name, static_cast<unsigned long>(count));
    return true;
}

// Problem j's inputs, read in place; n is set by part_valid.
Part part_of(const mxArray *const in[], const gateway::OptionValues &options, std::size_t j)
{
    const mxArray *index = options.array_of(gateway::Option::index);
    const mxArray *x0 = options.array_of(gateway::Option::x0);
    Part part;
    part.p = mxIsCell(in[PARAM_SLOT]) ? mxGetCell(in[PARAM_SLOT], mwIndex(j)) : in[PARAM_SLOT];
    part.index = index != nullptr ? entry_of(index, j) : nullptr;
    part.x0 = x0 != nullptr ? entry_of(x0, j) : nullptr;
    const mxArray *group = options.array_of(gateway::Option::group);
    part.group = group != nullptr ? entry_of(group, j) : nullptr;
    part.b = mxGetCell(in[B_SLOT], mwIndex(j));
    part.cmin = mxGetCell(in[CMIN_SLOT], mwIndex(j));
    part.cmax = mxGetCell(in[CMAX_SLOT], mwIndex(j));
    part.n = 0;
    return part;
}

// The cells against b's count, then each problem in turn, named in its
// errors. Returns each problem's number of sums, in host memory, or null.
int *many_valid(const Context &c, const mxArray *const in[], const gateway::OptionValues &options)
{
    const std::size_t count = mxGetNumberOfElements(in[B_SLOT]);
    if (count > static_cast<std::size_t>(INT_MAX)) {
        fail(c, "tooLarge", "b holds more than %d problems", INT_MAX);
        return nullptr;
    }
    const mxArray *index = options.array_of(gateway::Option::index);
    const mxArray *x0 = options.array_of(gateway::Option::x0);
    if (!check_cell(c, in[CMIN_SLOT], slot_name[CMIN_SLOT], count) ||
        !check_cell(c, in[CMAX_SLOT], slot_name[CMAX_SLOT], count) ||
        (mxIsCell(in[PARAM_SLOT]) &&
         !check_cell(c, in[PARAM_SLOT], slot_name[PARAM_SLOT], count)) ||
        (index != nullptr && !check_cell(c, index, "option index", count)) ||
        (x0 != nullptr && !check_cell(c, x0, "option x0", count)))
        return nullptr;
    const mxArray *group = options.array_of(gateway::Option::group);
    if (group != nullptr && !check_cell(c, group, "option group", count))
        return nullptr;
    // An int per problem, which the host reclaims if a later one fails.
    int *groups = static_cast<int *>(mxMalloc((count > 0 ? count : 1) * sizeof(int)));
    for (std::size_t j = 0; j < count; ++j) {
        Part part = part_of(in, options, j);
        if (!part_valid(Context{module, int(j) + 1}, in[X_SLOT], in[CODE_SLOT], options, part))
            return nullptr;
        groups[j] = part.groups;
    }
    return groups;
}

} // namespace

// ---- entry point ----

namespace {

bool blas_blocks(const gateway::OptionValues &values)
{
    return std::strcmp(values.text_of(gateway::Option::block_product), "blas") == 0;
}

// The features an entry of the kernel costs: the rows of a full X (its
// columns with points_in_rows), the entries stored per point for a sparse
// X whose rows go by merges or tables (less than half stored).
double features_per_entry(const mxArray *X, const gateway::OptionValues &values)
{
    const double points = double(points_of(X, values));
    const double features = double(points_in_rows(values) ? mxGetN(X) : mxGetM(X));
    if (!mxIsSparse(X) || points <= 0.0)
        return features;
    const double stored = double(mxGetJc(X)[mxGetN(X)]);
    return stored < points * features / 2 ? stored / points : features;
}

// The problems of one kernel (the same P) share the rows of the points
// they have in common (pelkodata_shared_rows.h) where a copied entry saves
// enough: an entry of many features, and sets of points long enough that
// a segment is more than its bookkeeping. The shared segments take half
// of the budget, the solves' caches the other half: a row a solve lacks is
// then mostly a copy from a segment. Without an index a problem is every
// column, and shares nothing here.
void share_rows(DataKernel *kernels, solve_front::Job *jobs, int count, const mxArray *const in[],
                const gateway::OptionValues &values, const solve_front::Options &options)
{
    // Measured (bench/NOTES.md): 784 and 100 features gained, 16 lost on 15
    // threads; sets of 100 points gained, of 15 lost.
    const double min_features = 100.0;
    const double min_atom = 64.0;
    if (count < 2 || blas_blocks(values) ||
        values.of(gateway::Option::shared_rows) == 0.0 || options.cache_bytes <= 1 ||
        features_per_entry(in[X_SLOT], values) < min_features)
        return;
    std::map<std::vector<std::uint64_t>, std::vector<int>> by_parameters;
    for (int j = 0; j < count; ++j) {
        if (kernels[j].kernel_index() == nullptr)
            continue;
        const mxArray *p = mxIsCell(in[PARAM_SLOT]) ? mxGetCell(in[PARAM_SLOT], mwIndex(j))
                                                    : in[PARAM_SLOT];
        std::vector<std::uint64_t> key(mxGetNumberOfElements(p));
        if (!key.empty())
            std::memcpy(key.data(), mxGetPr(p), key.size() * sizeof(std::uint64_t));
        by_parameters[key].push_back(j);
    }
    std::size_t sharing = 0;
    for (const auto &group : by_parameters)
        sharing += group.second.size() > 1 ? 1 : 0;
    if (sharing == 0)
        return;
    const int64_t half = options.cache_bytes / 2;
    bool shared_any = false;
    for (const auto &group : by_parameters) {
        const std::vector<int> &problems = group.second;
        if (problems.size() < 2)
            continue;
        std::vector<const int *> members;
        std::vector<int> counts;
        for (const int j : problems) {
            members.push_back(kernels[j].kernel_index());
            counts.push_back(kernels[j].size());
        }
        std::unique_ptr<pelkodata_shared::SharedRows> shared;
        try {
            shared.reset(new pelkodata_shared::SharedRows(
                int(problems.size()), members.data(), counts.data(),
                points_of(in[X_SLOT], values), half / int64_t(sharing), min_atom));
        } catch (const std::bad_alloc &) {
            continue;  // these problems compute their own rows, as they would
        }
        if (!shared->worthwhile())
            continue;
        for (std::size_t t = 0; t < problems.size(); ++t)
            kernels[problems[t]].share_rows(shared.get(), int(t));
        shared.release();
        if (!shared_any)
            for (int j = 0; j < count; ++j)
                jobs[j].options.cache_bytes = options.cache_bytes - half;
        shared_any = true;
    }
}

// Every problem's kernel on its own thread, its row fills on its share of
// the threads (the module's pool runs the problems), all made before any
// solve starts. The records live on the host's heap, which the host
// reclaims however the call ends: the kernels hold nothing else once
// released.
void solve_many(int nlhs, mxArray *plhs[], const mxArray *const in[],
                const gateway::OptionValues &values, int *groups)
{
    const int count = int(mxGetNumberOfElements(in[B_SLOT]));
    const solve_front::Options options = solve_front::options_of(values);
    const int pool_size = solve_front::module_pool(options.threads).size();
    auto *kernels = static_cast<DataKernel *>(
        mxMalloc(std::size_t(count > 0 ? count : 1) * sizeof(DataKernel)));
    auto *jobs = static_cast<solve_front::Job *>(
        mxMalloc(std::size_t(count > 0 ? count : 1) * sizeof(solve_front::Job)));
    for (int j = 0; j < count; ++j) {
        Part part = part_of(in, values, std::size_t(j));
        part.n = int(part.index != nullptr ? mxGetNumberOfElements(part.index)
                                           : points_of(in[X_SLOT], values));
        ThreadPool &share = solve_front::share_pool(j, count, pool_size);
        DataKernel *K = new (&kernels[j])
            DataKernel(in[X_SLOT], in[CODE_SLOT], part.p, part.index, part.n, share,
                       blas_blocks(values), points_in_rows(values));
        solve_front::Job &job = *new (&jobs[j]) solve_front::Job();
        part.groups = groups[j];
        job.problem = problem_of(part);
        job.options = options;
        job.options.x0 = part.x0;
        job.options.group = part.group;
        job.kernel = pelkodata_kernel::access_on_worker_of(*K);
        job.pool = share.size() > 1 ? &share : nullptr;
    }
    mxFree(groups);
    try {
        share_rows(kernels, jobs, count, in, values, options);
    } catch (const std::bad_alloc &) {
        // The problems left out compute their own rows, as they would.
    }
    const solve_front::ManySettings settings = {
        gateway::verbosity_of(in[VERBOSITY_SLOT]), options.threads,
        values.text_of(gateway::Option::progress_label),
        values.of(gateway::Option::packed_outputs) != 0.0};
    solve_front::solve_many(module, nlhs, plhs, count, jobs, settings);
}

// The caller's function computes the kernel, a block of rows per call.
void solve_one_by_handle(int nlhs, mxArray *plhs[], const mxArray *const in[], const Part &part,
                         const gateway::OptionValues &values)
{
    solve_front::Options options = solve_front::options_of(values);
    options.method = PELKO::Method::batch;
    pelkodata_handle::HandleKernel K(in[CODE_SLOT], in[X_SLOT], part.index, part.n);
    const solve_front::Kernel access = pelkodata_handle::access_of(K);
    solve_front::solve_call(module, nlhs, plhs, problem_of(part), options, access,
                            gateway::verbosity_of(in[VERBOSITY_SLOT]));
}

void solve_one(int nlhs, mxArray *plhs[], const mxArray *const in[], const Part &part,
               const gateway::OptionValues &values)
{
    if (is_handle(in[CODE_SLOT])) {
        solve_one_by_handle(nlhs, plhs, in, part, values);
        return;
    }
    const solve_front::Options options = solve_front::options_of(values);
    DataKernel K(in[X_SLOT], in[CODE_SLOT], part.p, part.index, part.n,
                 solve_front::module_pool(options.threads), blas_blocks(values),
                 points_in_rows(values));
    const solve_front::Kernel access = pelkodata_kernel::access_of(K);
    solve_front::solve_call(module, nlhs, plhs, problem_of(part), options, access,
                            gateway::verbosity_of(in[VERBOSITY_SLOT]));
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    const Context c{module};
    gateway::OptionValues options;
    if (!call_valid(c, nlhs, nrhs, prhs, options))
        return;
    if (is_many(nrhs, prhs)) {
        if (int *groups = many_valid(c, prhs, options))
            solve_many(nlhs, plhs, prhs, options, groups);
        return;
    }
    Part part = single_part(prhs, options);
    if (part_valid(c, prhs[X_SLOT], prhs[CODE_SLOT], options, part))
        solve_one(nlhs, plhs, prhs, part, options);
}
