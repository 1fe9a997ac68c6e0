// The front end shared by the solver modules (pelkomex, which reads a
// kernel matrix, and modules that compute kernel rows from data): errors,
// the options struct, the host poll and console, one solve with a PELKO,
// the bias, the info report and the warnings. A module validates its own
// inputs, describes its kernel access (Kernel below) and calls solve_call.
//
// Only the host thread calls anything here, and everything here may call
// the MEX API.
#ifndef SOLVE_FRONT_H
#define SOLVE_FRONT_H

#include "mex.h"
#include "pelko.h"

#include <cstdint>

class ThreadPool;

namespace solve_front {

// ---- errors and argument predicates ----

// Raises "<module>:<reason>"; the host never returns from it. Declared bool
// so that validators can write `return fail(...)`.
bool fail(const char *module, const char *reason, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Set while a module checks problem number fail_problem (from 1) of a
// multi-problem call: fail then names it, and sets it back to 0.
extern int fail_problem;

// Real, of class double and not sparse: an array whose data we can read.
bool is_real_double_full(const mxArray *a);

// Truncation toward zero, clamped so that NaN or huge values cannot
// overflow the int: everything not above 0 is silent.
int verbosity_of(double value);

// ---- options ----

// The module settings, which the options of a call override.
constexpr double default_cache_mb = 1024;  // row cache budget, MB
constexpr double default_epsgr = 0.001;    // gradient-gap stopping tolerance
constexpr bool default_use_b0 = true;      // hold sum(x) at its start value

// Seconds between two host polls while the solver works. Tests shorten it.
extern double poll_interval;

struct Options {
    double epsgr = default_epsgr;
    int64_t cache_bytes = int64_t(default_cache_mb) << 20;
    bool use_b0 = default_use_b0;
    const mxArray *x0 = nullptr;  // starting point; null: x = 0
    int64_t max_iterations = 0;   // 0: none
    double max_seconds = 0.0;     // 0: none
    int threads = 1;              // read_options sets the machine's count
};

// A field a module takes beyond the shared ones; read_options stores its
// value (null when the field is absent or []), the module checks it.
struct ExtraField {
    const char *name;
    const mxArray *value;
};

// Reads an options struct over the module settings. Absent (null), any
// empty array and a struct without fields leave the settings; a field whose
// value is [] is as absent. An unknown field (not shared, not in extra) or
// a value of the wrong kind raises <module>:badOption naming the field.
// x0 is only stored here: check_start checks it against the problem.
bool read_options(const char *module, const mxArray *options, Options &out,
                  ExtraField *extra = nullptr, int extra_count = 0);

// The module's pool for `threads` threads (the calling one counting as one):
// kept from call to call, rebuilt when another size is asked for, joined
// when the host unloads the module. threads <= 1, or threads that cannot
// be had: a pool that runs everything inline, with the same results.
ThreadPool &module_pool(int threads);

// ---- the problem ----

// The caller's data of one solve, read in place; b, cmin and cmax have at
// least n elements.
struct Problem {
    int n;
    const double *b;
    const double *cmin;
    const double *cmax;
};

// NaN in b, cmin or cmax raises <module>:notFinite naming the element.
// Infinite bounds are legal (a free variable), and so is an infinite b,
// which the solver reports itself.
bool check_no_nan(const char *module, const Problem &p);

// x0, when given: real double, n elements, finite, inside the box to the
// solver's tolerance; else <module>:badOption.
bool check_start(const char *module, const Options &o, const Problem &p);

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
};

// ---- the call ----

// Creates the outputs, solves, reports: the whole call after validation.
// outputs: x (n-by-1), bias, f (n-by-1), status, info (the last only when
// nlhs is 5). Raises <module>:notFinite for a non-finite diagonal or entry
// met on the way, <module>:outOfMemory when the solver's O(n) part cannot
// be had, <module>:interrupted for a Ctrl-C seen by a MATLAB build (an
// Octave interrupt passes through as the host's own exception); then
// nothing is held and no output is handed out. Warnings:
// <module>:limitReached, <module>:solveFailed, <module>:unbounded,
// <module>:biasUndetermined.
void solve_call(const char *module, int nlhs, mxArray *plhs[], const Problem &p,
                const Options &o, const Kernel &k, int verbosity);

// One problem of a multi-problem call: its own data, start (options.x0)
// and kernel access; the other options are the call's.
struct Job {
    Problem problem;
    Options options;
    Kernel kernel;
};

// Solves count problems concurrently, one per thread of the module's pool
// for `threads` threads, each on a single thread (its own PELKO, no pool
// for its sweeps or row fills: the kernel accesses must not use one), so
// that each result is bit for bit that of solve_call with the same job.
// The host thread only waits, polling for an interrupt; an interrupt stops
// every solve, waits for them and leaves as solve_call does. Each solve's
// row cache gets the budget divided by the number of solves running at
// once (min(count, threads)), so all together stay within it. The solver
// text of each problem is kept and printed in problem order once all have
// ended. Outputs: x, bias and f as count-by-1 cells, status count-by-1,
// info a count-by-1 struct array. Errors as solve_call's, naming the
// first problem (in order) that met one; warnings as solve_call's, each
// naming its problem, raised once all have ended.
void solve_many(const char *module, int nlhs, mxArray *plhs[], int count, const Job *jobs,
                int verbosity, int threads);

// Most outputs a module built on solve_call returns.
constexpr int max_outputs = 5;

} // namespace solve_front

#endif
