// Solve driver: checks the start, owns the cache for the solve, alternates
// iteration phases with shrinking and full-gradient passes until converged.
#include "strict_fp.h"
#include "pelko.h"

#include <algorithm>
#include <climits>

namespace {

double gap_of(double hi, double lo)
{
    const double d = hi - lo;
    return d > 0.0 ? d : 0.0;
}

} // namespace

bool PELKO::start_in_box() const
{
    for (int i = 0; i < n; ++i) {
        if (x[i] - cmin[i] < -eps_small || x[i] - cmax[i] > eps_small)
            return false;
    }
    return true;
}

// Far above the few steps per variable that real solves take; reached only
// when the steps cycle (a matrix that is not symmetric, or an epsgr below
// what rounding allows), so that such a solve still ends.
int PELKO::iteration_limit() const
{
    const int64_t limit = std::max<int64_t>(1000000, int64_t(1000) * n);
    return int(std::min<int64_t>(limit, INT_MAX));
}

// ---- outer and inner cycles -----------------------------------------------

// Returns 0 when converged, or the negative result of a failed iteration.
int PELKO::solve_cycles(double &pass_gap)
{
    for (;;) {
        unshrink(true);
        pass_gap = gap_of(g_hi, g_lo);
        info("*", "* it:%d l:%d |g|:%f w:%f\n", iterations, active_size, pass_gap, w);
        if (pass_gap < epsgr)
            return 0;
        for (;;) {
            const bool all_active = active_size == n;
            const int steps_before = iterations;
            const int r = sum_constraint ? iterate_gs2() : iterate_gs1();
            if (r < 0)
                return r;
            if (r == 0) {
                // The full pass saw a gap the iteration cannot select from:
                // a gradient at or beyond inf_bound. Repeating would never end.
                if (all_active && iterations == steps_before)
                    return error("Gradient is infinite or exceeds inf_bound");
                break;
            }
            const int old_size = active_size;
            shrink();
            const double gap = gap_of(g_hi, g_lo);
            if (active_size < old_size)
                info(".", ". it:%d l:%d |g|:%f\n", iterations, active_size, gap);
            else if (verbosity >= 3)
                info("!", "! it:%d l:%d |g|:%f\n", iterations, active_size, gap);
        }
    }
}

// ---- driver ---------------------------------------------------------------

int PELKO::run(bool initialize, bool finalize)
{
    if (!start_in_box())
        return error("Initial x[] does not satisfy inequality constraint");
    if (!initialize && finalize) {
        cache_fini();
        unswap();
        return 0;
    }
    if (!(epsgr > 0.0))
        return error("epsgr must be a positive number");
    if (initialize || lru == nullptr)
        cache_init();

    marks_on_line = 0;
    iterations = 0;
    active_size = 0;
    unshrink(false);

    double pass_gap = 0.0;
    const int result = solve_cycles(pass_gap);

    if (initialize && finalize) {
        cache_fini();  // first, so the restoring exchanges move no rows
        unswap();
    }
    if (result < 0)
        return result;
    if (marks_on_line > 0)
        info(nullptr, " it:%d l:%d |g|:%f w:%f\n", iterations, active_size, pass_gap, w);
    return iterations;
}
