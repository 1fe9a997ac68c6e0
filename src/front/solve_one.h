// One solve with a PELKO, on the host thread or on a worker of a
// multi-problem call: the solver configured from the problem, its options
// and kernel, then run, the outputs copied, the bias taken and, on demand,
// the true gap measured from the caller's kernel. Nothing here touches the
// MEX API beyond reading x0, so that any thread may run it.
#ifndef PELKO_SOLVE_ONE_H
#define PELKO_SOLVE_ONE_H

#include "front/solve_front.h"

class ThreadPool;

namespace solve_front {

// Where the results go; null for outputs the caller did not request.
struct Outputs {
    double *x;
    double *bias;
    double *f;
    double *status;
};

enum class BiasSide { both, rising_only, falling_only, none };

// What a solve leaves to report, copied out before the solver goes.
struct Summary {
    int result = 0;
    bool limit_reached = false;
    char message[256] = "";
    int iterations = 0;
    double gap = 0.0;
    double seconds = 0.0;
    int64_t cache_peak_bytes = 0;
    int shrinks = 0;
    int active_size = 0;
    BiasSide bias_side = BiasSide::both;
    int bias_group = 0;  // the group (from 1, by rank) bias_side speaks of; 0: no groups
    bool unbounded = false;
    // The solver's objective and NaN, until measure_true_gap measures both
    // from the caller's matrix:
    double true_gap = 0.0;
    double objective = 0.0;
};

enum class Ending { solved, out_of_memory, not_finite, interrupted, kernel_failed };

// How a solve polls and which pool its sweeps use: the host's poll and the
// module's pool for a solve on the host thread, a worker's own for one of
// many solved at once.
struct Runner {
    PELKO::PollFunction poll;
    void *poll_closure;
    ThreadPool *pool;
};

// What a worker's poll throws once the host has asked every solve to stop.
struct Cancelled {
};

// Runs the solver and fills out and s; bad names the entry when the
// ending is not_finite.
Ending solve(const Problem &p, const Options &o, const Kernel &k, int verbosity,
             const Runner &r, const Outputs &out, Summary &s, NotFinite &bad);

// info.true_gap and info.objective of the solution x, from the kernel in
// double, when o.true_gap asks for them and the time max_seconds leaves
// after the solve allows (else s keeps the NaN and the solver's objective).
Ending measure_true_gap(const Problem &p, const Options &o, const Kernel &k, const Runner &r,
                        const double *x, Summary &s);

// The first variable whose diagonal entry is not finite, or -1.
int64_t bad_diagonal_of(const Problem &p, const Kernel &k);

// The solves of a module call leave the heap trimming to this, called once
// every solve of the call has ended: trimming locks every arena, so one
// trim per solve would stall the solves still running.
void release_free_heap();

} // namespace solve_front

#endif
