// Solve driver: checks the start, owns the cache for the solve, alternates
// iteration phases with shrinking and full-gradient passes until converged,
// and watches the caller's limits, the host's poll and the progress guard.
#include "strict_fp.h"
#include "pelko.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

double gap_of(double hi, double lo)
{
    const double d = hi - lo;
    return d > 0.0 ? d : 0.0;
}

int64_t now_ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Entries touched between two clock reads: a read costs about as much as
// 50 entries of a gradient pass, so this keeps it below 0.5 % of the work
// while the read still comes every few microseconds.
constexpr int64_t work_per_clock_read = 16384;
// What a step costs beyond its passes over the active set.
constexpr int64_t work_per_step = 64;

int64_t seconds_to_ns(double seconds)
{
    if (!(seconds > 0.0))
        return 0;
    return int64_t(std::min(seconds, 1e9) * 1e9);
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

// ---- the clock, the poll and the caller's limits ----------------------------

void PELKO::start_clock()
{
    clock_start_ns = now_ns();
    next_poll_ns = clock_start_ns + seconds_to_ns(poll_interval);
    work_since_clock = 0;
    time_up = false;
}

bool PELKO::tick(int64_t work)
{
    work_since_clock += work;
    if (work_since_clock < work_per_clock_read)
        return !time_up;
    work_since_clock = 0;
    const int64_t now = now_ns();
    if (poll_fn != nullptr && now >= next_poll_ns) {
        next_poll_ns = now + seconds_to_ns(poll_interval);
        poll_fn(poll_closure);
    }
    if (max_seconds > 0.0 && double(now - clock_start_ns) * 1e-9 >= max_seconds)
        time_up = true;
    return !time_up;
}

// ---- the progress guard ---------------------------------------------------------

// Far above the few steps per variable that real solves take: a solve that
// reaches a checkpoint is long, and a check costs at most the square of the
// nonzero x in kernel calls, small against the steps in between.
int PELKO::checkpoint_interval() const
{
    const int64_t interval = std::max<int64_t>(1000000, int64_t(1000) * n);
    return int(std::min<int64_t>(interval, INT_MAX));
}

// b'x - x'Ax/2 in double over the nonzero x, with A's entries from
// kernel_fn rounded to single precision as the rows hold them: the steps
// maximise that function, while the objective of the double matrix can
// fall over a long stretch of a converging solve at large C. Visited in the
// caller's order, so that the same point gives the same value whatever the
// positions. stopped: max_seconds passed meanwhile.
double PELKO::exact_objective(bool &stopped)
{
    stopped = false;
    std::vector<int> position_of(size_t(std::max(n, 0)));
    for (int p = 0; p < n; ++p)
        position_of[size_t(orig_index[p])] = p;
    std::vector<int> support;
    for (int i = 0; i < n; ++i) {
        const int p = position_of[size_t(i)];
        if (x[p] != 0.0)
            support.push_back(p);
    }
    const size_t m = support.size();
    // With a block fill the entries come a block of rows at a time, over
    // every position as the batch method's do, the same floats: a host that
    // computes them pays per call, not per entry. A block is at most the
    // batch method's set, and about 16 MB.
    const size_t length = size_t(std::max(n, 1));
    const size_t block_rows =
        std::max<size_t>(1, std::min<size_t>(size_t(std::max(batch_size, 1)),
                                             (size_t(1) << 22) / length));
    std::vector<int> block_index;
    std::vector<float> block;
    if (block_fill != nullptr)
        block.resize(std::min(block_rows, m) * length);
    double f = 0.0;
    for (size_t a = 0; a < m; ++a) {
        const int p = support[a];
        const float *row = nullptr;
        if (block_fill != nullptr) {
            const size_t r = a % block_rows;
            if (r == 0) {
                block_index.clear();
                for (size_t t = a; t < std::min(m, a + block_rows); ++t)
                    block_index.push_back(kernel_index[support[t]]);
                block_fill(block_index.data(), int(block_index.size()), kernel_index, n,
                           block.data(), kernel_closure);
            }
            row = block.data() + r * length;
        }
        double row_times_x = 0.0;
        for (const int q : support) {
            const float entry = row != nullptr
                                    ? row[q]
                                    : float(kernel_fn(kernel_index[p], kernel_index[q],
                                                      kernel_closure));
            row_times_x += double(entry) * x[q];
        }
        f += x[p] * (b[p] - 0.5 * row_times_x);
        if (!tick(int64_t(m))) {
            stopped = true;
            return 0.0;
        }
    }
    return f;
}

// The objective is taken half an interval before each checkpoint and
// compared at the checkpoint.
int PELKO::check_progress()
{
    const int64_t half = checkpoint_interval() / 2;
    next_checkpoint += half;
    const bool compare = checkpoint_reference_known;
    checkpoint_reference_known = !compare;
    if (!progress_check)
        return 0;
    bool stopped = false;
    const double f = exact_objective(stopped);
    if (stopped)
        return stop_at_limit("Time limit reached");
    if (!compare) {
        checkpoint_objective = f;
        return 0;
    }
    // Less than one unit of double rounding of the objective per step, on
    // average over the half interval: steps the objective cannot record (a
    // solve stuck below what single-precision rows resolve creeps up by
    // about 1e-18 per step). NaN: no progress.
    const double per_step = DBL_EPSILON * std::max(std::fabs(checkpoint_objective), 1.0);
    if (!(f - checkpoint_objective > double(half) * per_step))
        return error("No progress: the objective did not increase over the last "
                     "max(5e5, 500 n) steps");
    return 0;
}

// Only once a step is chosen: a solve that converges in exactly
// max_iterations steps has not reached the limit.
int PELKO::before_move()
{
    if (max_iterations > 0 && iterations >= max_iterations)
        return stop_at_limit("Iteration limit reached");
    if (iterations == INT_MAX)
        return error("Step count at the end of its range (INT_MAX)");
    return 0;
}

int PELKO::before_step()
{
    if (!tick(active_size + work_per_step))
        return stop_at_limit("Time limit reached");
    if (iterations >= next_checkpoint)
        return check_progress();
    return 0;
}

// ---- outer and inner cycles -----------------------------------------------

// Returns 0 when converged, or the negative result of a failed iteration.
int PELKO::solve_cycles(double &pass_gap)
{
    for (;;) {
        if (!unshrink(true))
            return stop_at_limit("Time limit reached");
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
    limit_reached = false;
    shrinks = 0;
    cache_peak_bytes = cache_bytes;
    if (!start_in_box())
        return error("Initial x[] does not satisfy inequality constraint");
    if (!initialize && finalize) {
        cache_fini();
        unswap();
        return 0;
    }
    if (!(epsgr > 0.0))
        return error("epsgr must be a positive number");
    if (method != Method::pairs && method != Method::batch)
        return error("method must be pairs or batch");
    if (method == Method::batch && batch_size < 2)
        return error("batch_size must be at least 2");
    if (group != nullptr && (!sum_constraint || method != Method::pairs))
        return error("groups need the sum constraint and the pair method");
    for (int p = 0; group != nullptr && p < n; ++p)
        if (group[p] < 0 || group[p] >= group_count)
            return error("group number out of range");
    if (initialize || lru == nullptr)
        cache_init();
    cache_peak_bytes = cache_bytes;

    checkpoint_reference_known = false;
    next_checkpoint = checkpoint_interval() / 2;
    start_clock();

    marks_on_line = 0;
    iterations = 0;
    active_size = 0;
    gbar_current = false;
    double pass_gap = 0.0;
    int result;
    if (method == Method::batch)
        result = solve_batch(pass_gap);
    else if (!unshrink(false))
        result = stop_at_limit("Time limit reached");
    else
        result = solve_cycles(pass_gap);
    if (result < 0)
        complete_gradient();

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
