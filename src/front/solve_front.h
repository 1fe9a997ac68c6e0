// The front end shared by the solver modules (pelkomex, which reads a
// kernel matrix, and pelkodata, which computes kernel rows from data): the
// solver settings from the options, the checks of one problem, and the
// solve of one problem (solve_call) or of many at once (solve_many), with
// the bias, the info report and the warnings. A module validates its own
// inputs, describes its kernel access (Kernel below) and calls one of them.
//
// The units: module_options (the options table), host_console (console
// and poll), solve_one (one solve, bias, true gap), solve_report (info
// struct, warnings, how a solve ended as an error), solve_many (the
// threading of the many-problem form).
//
// Only the host thread calls anything here, and everything here may call
// the MEX API.
#ifndef SOLVE_FRONT_H
#define SOLVE_FRONT_H

#include "mex.h"
#include "pelko.h"

#include "front/gateway_checks.h"
#include "front/host_console.h"
#include "front/module_options.h"

#include <cstdint>
#include <vector>

namespace solve_front {

using gateway::Context;

// ---- options ----

// The solver options every solver module takes, in the order its help
// lists them.
extern const gateway::Option solver_options[];
extern const int solver_option_count;

struct Options {
    double epsgr = gateway::default_epsgr;
    int64_t cache_bytes = int64_t(gateway::default_cache_mb) << 20;
    bool use_b0 = true;           // hold sum(x) at its start value
    const mxArray *x0 = nullptr;  // starting point; null: x = 0
    int64_t max_iterations = 0;   // 0: none
    double max_seconds = 0.0;     // 0: none
    int threads = 1;
    PELKO::Method method = PELKO::Method::pairs;
    int batch_size = 0;           // 0: the solver's default
    bool true_gap = true;         // info.true_gap measured from the caller's matrix
    // Per variable, its group's number (a positive whole number): the sum of
    // x within each group is held instead of one sum over all; null: one.
    const mxArray *group = nullptr;
    bool indefinite = false;      // curvature at or below zero stepped as tiny
};

// The solver settings of the options read. x0 is only stored here:
// check_start checks it against the problem.
Options options_of(const gateway::OptionValues &v);

// ---- the problem ----

// The caller's data of one solve, read in place; b, cmin and cmax have at
// least n elements.
struct Problem {
    int n;
    const double *b;
    const double *cmin;
    const double *cmax;
    int groups = 1;  // of the option group, once check_groups has counted them
};

// NaN in b, cmin or cmax raises <module>:notFinite naming the element.
// Infinite bounds are legal (a free variable), and so is an infinite b,
// which the solver reports itself.
bool check_no_nan(const Context &c, const Problem &p);

// x0, when given: real double, n elements, finite, inside the box to the
// solver's tolerance; else <module>:badOption.
bool check_start(const Context &c, const mxArray *x0, const Problem &p);

// The option group, when given: a real double full vector of n positive
// whole numbers (at most INT_MAX), with use_b0 true and the pair method;
// else <module>:badOption. Sets p.groups to the number of distinct values.
bool check_groups(const Context &c, const Options &o, Problem &p);

// Each variable's rank among the distinct values of a valid group option,
// from 0 in increasing order.
void group_ranks(const mxArray *group, int n, std::vector<int> &rank);

// ---- kernel access ----

// What the kernel callbacks throw on a NaN or infinite entry they read, or
// on one beyond single precision (single_precision.h): its row and column,
// 0-based, in the numbering the caller's matrix uses.
struct NotFinite {
    int64_t row;
    int64_t column;
    double value = 0.0;
    bool beyond_single = false;  // finite, but infinite in the row cache
};

// What a kernel access throws when the host's function that computes its
// values failed or returned something unusable; the access's failure text
// (Kernel::failure) says what.
struct KernelFailed {
};

// How the solver reaches one module's kernel. entry and row_fill are the
// solver's callbacks (they may throw NotFinite); the rest serve the front
// end.
struct Kernel {
    const char *matrix_name;  // names the matrix in messages ("A")
    KernelFunction entry;
    RowFillFunction row_fill;  // null: entry by entry
    void *closure;             // handed to every callback
    const int *kernel_index;   // per variable; null: variable i is index i
    // The first variable whose diagonal entry is NaN or infinite, or -1;
    // null: nothing to check.
    int64_t (*bad_diagonal)(int n, void *closure);
    // g[i] -= xj * A(i, j) for every variable i, in double: the gradient
    // b - A x as the caller's matrix gives it, for info.true_gap.
    void (*subtract_column)(int j, double xj, double *g, void *closure);
    // Called once the kernel is needed no more, before anything is raised
    // or handed out, so that a module can free what its access holds
    // before the host unwinds; null: nothing to free.
    void (*release)(void *closure) = nullptr;
    // Called on the thread that solved, once its solve and report need the
    // kernel no more, for what can be freed without the MEX API (the
    // tables of a row fill); null: nothing to free there.
    void (*release_tables)(void *closure) = nullptr;
    // The batch method's block of rows in one call (may throw NotFinite as
    // row_fill does); null: row by row.
    BlockFillFunction block_fill = nullptr;
    // g[i] -= sum over t of A(i, j[t]) * xj[t] for every variable i, the
    // terms in t order, as count calls of subtract_column would do: for an
    // access whose values come by blocks; null: column by column.
    void (*subtract_columns)(const int *j, const double *xj, int count, double *g,
                             void *closure) = nullptr;
    // What failed, once a callback has thrown KernelFailed.
    const char *failure = nullptr;
};

// ---- the call ----

// Most outputs a module built on solve_call returns.
constexpr int max_outputs = 5;

// Creates the outputs, solves, reports: the whole call after validation.
// outputs: x (n-by-1), bias (one per group, in increasing group number),
// f (n-by-1), status, info (the last only when
// nlhs is 5). Raises <module>:notFinite for a non-finite diagonal or entry
// met on the way, <module>:outOfMemory when the solver's O(n) part cannot
// be had, <module>:interrupted for a Ctrl-C seen by a MATLAB build (an
// Octave interrupt passes through as the host's own exception); then
// nothing is held and no output is handed out. Warnings:
// <module>:limitReached, <module>:solveFailed, <module>:unbounded,
// <module>:biasUndetermined.
void solve_call(const char *module, int nlhs, mxArray *plhs[], const Problem &p,
                const Options &o, const Kernel &k, int verbosity);

// One problem of a multi-problem call: its own data, start (options.x0),
// kernel access and share of the threads; the other options are the call's.
struct Job {
    Problem problem;
    Options options;
    Kernel kernel;
    // Its share_pool, for the solver's sweeps; null: one thread. The kernel
    // access uses this pool or none.
    ThreadPool *pool = nullptr;
};

// How a multi-problem call is run and reported.
struct ManySettings {
    int verbosity;
    int threads;
    const char *label;  // names a problem in the progress lines ("problem")
    // The outputs as arrays, not one element per problem: x, bias and the
    // gradient of every problem end to end in one column each, status a
    // column, info one struct of columns (message a cell). Making an
    // array per problem costs the host more than a small problem's solve.
    bool packed = false;
};

// Solves count problems concurrently, one per thread of the module's pool
// for `threads` threads, each with its own PELKO on that thread and its
// job's share of the threads (a call of fewer problems than threads keeps
// every thread busy), so that each result is bit for bit that of
// solve_call with the same job, whatever the share.
// The host thread only waits, polling for an interrupt, and at verbosity
// >= 1 prints one line as each problem ends ("<label> j of count: ...").
// An interrupt stops every solve, waits for them and leaves as solve_call
// does. Each solve's row cache gets the budget divided by the number of
// solves running at once (min(count, threads)), so all together stay
// within it. The solver text of each problem is kept and printed in
// problem order once all have ended. Outputs: x, bias and f as count-by-1
// cells, status count-by-1, info a count-by-1 struct array. Errors as
// solve_call's, naming the first problem (in order) that met one; warnings
// as solve_call's, each naming its problem, raised once all have ended.
void solve_many(const char *module, int nlhs, mxArray *plhs[], int count, const Job *jobs,
                const ManySettings &settings);

} // namespace solve_front

#endif
