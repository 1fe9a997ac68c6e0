#include "front/solve_one.h"

#include "front/solve_report.h"
#include "host_threads.h"
#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace solve_front {

// ---- options ----

const gateway::Option solver_options[] = {
    gateway::Option::epsgr,          gateway::Option::cache_size, gateway::Option::use_b0,
    gateway::Option::x0,             gateway::Option::max_iterations,
    gateway::Option::max_seconds,    gateway::Option::threads,    gateway::Option::true_gap,
    gateway::Option::group,
    gateway::Option::indefinite};
const int solver_option_count = int(sizeof solver_options / sizeof solver_options[0]);

Options options_of(const gateway::OptionValues &v)
{
    using gateway::Option;
    Options o;
    o.epsgr = v.of(Option::epsgr);
    // Beyond 2^43 MB the bytes leave int64: as good as no budget.
    const double mb = v.of(Option::cache_size);
    o.cache_bytes = mb >= 8.0e12 ? INT64_MAX : int64_t(mb * 1048576.0);
    o.use_b0 = v.of(Option::use_b0) != 0.0;
    o.x0 = v.array_of(Option::x0);
    const double steps = v.of(Option::max_iterations);
    o.max_iterations = std::isinf(steps) ? 0 : steps >= 9.2e18 ? INT64_MAX : int64_t(steps);
    const double seconds = v.of(Option::max_seconds);
    o.max_seconds = std::isinf(seconds) ? 0.0 : seconds;
    o.threads = gateway::threads_of(v);
    if (std::strcmp(v.text_of(Option::solver), "batch") == 0)
        o.method = PELKO::Method::batch;
    o.batch_size = int(v.of(Option::batch_size));
    o.true_gap = v.of(Option::true_gap) != 0.0;
    o.group = v.array_of(Option::group);
    o.indefinite = v.of(Option::indefinite) != 0.0;
    return o;
}

// ---- the problem ----

namespace {

// The solver's own start test, with its tolerance.
constexpr double box_tolerance = 1e-20;

int64_t first_nan(const double *v, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::isnan(v[i]))
            return i;
    return -1;
}

} // namespace

bool check_no_nan(const Context &c, const Problem &p)
{
    const char *const names[] = {"b", "cmin", "cmax"};
    const double *const vectors[] = {p.b, p.cmin, p.cmax};
    for (int v = 0; v < 3; ++v) {
        const int64_t i = first_nan(vectors[v], p.n);
        if (i >= 0)
            return gateway::fail(c, "notFinite", "%s(%lld) is NaN", names[v],
                                 static_cast<long long>(i + 1));
    }
    return true;
}

bool check_start(const Context &c, const mxArray *x0_array, const Problem &p)
{
    if (x0_array == nullptr)
        return true;
    if (!gateway::is_real_double_full(x0_array) ||
        mxGetNumberOfElements(x0_array) != std::size_t(p.n))
        return gateway::fail(c, "badOption",
                             "option x0 must be a real double full vector of n elements");
    const double *x0 = mxGetPr(x0_array);
    for (int i = 0; i < p.n; ++i) {
        if (!std::isfinite(x0[i]))
            return gateway::fail(c, "badOption", "option x0 must be finite: x0(%d) is %g",
                                 i + 1, x0[i]);
        if (x0[i] - p.cmin[i] < -box_tolerance || x0[i] - p.cmax[i] > box_tolerance)
            return gateway::fail(
                c, "badOption",
                "option x0 must lie inside [cmin, cmax]: x0(%d) = %g is not in [%g, %g]", i + 1,
                x0[i], p.cmin[i], p.cmax[i]);
    }
    return true;
}

bool check_groups(const Context &c, const Options &o, Problem &p)
{
    p.groups = 1;
    const mxArray *group = o.group;
    if (group == nullptr)
        return true;
    if (!gateway::is_real_double_full(group) || mxGetNumberOfDimensions(group) != 2 ||
        (mxGetM(group) != 1 && mxGetN(group) != 1) ||
        mxGetNumberOfElements(group) != std::size_t(p.n))
        return gateway::fail(c, "badOption",
                             "option group must be a real double vector of n elements");
    const double *v = mxGetPr(group);
    for (int i = 0; i < p.n; ++i)
        if (!(v[i] >= 1.0 && v[i] <= double(INT_MAX) && v[i] == std::floor(v[i])))
            return gateway::fail(c, "badOption",
                                 "option group must hold positive whole numbers: group(%d) is %g",
                                 i + 1, v[i]);
    if (!o.use_b0)
        return gateway::fail(c, "badOption",
                             "option group holds the sum of each group: use_b0 must be true");
    if (o.method != PELKO::Method::pairs)
        return gateway::fail(c, "badOption",
                             "option group needs solver 'pairs': the batch method has one sum");
    try {
        std::vector<double> sorted(v, v + p.n);
        std::sort(sorted.begin(), sorted.end());
        p.groups = int(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    } catch (const std::bad_alloc &) {
        return gateway::fail(c, "outOfMemory", "not enough memory to count the groups");
    }
    if (p.groups == 0)
        p.groups = 1;  // no variables: the one bias of an empty problem
    return true;
}

void group_ranks(const mxArray *group, int n, std::vector<int> &rank)
{
    const double *v = mxGetPr(group);
    std::vector<double> values(v, v + n);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    rank.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        rank[std::size_t(i)] =
            int(std::lower_bound(values.begin(), values.end(), v[i]) - values.begin());
}

int64_t bad_diagonal_of(const Problem &p, const Kernel &k)
{
    return k.bad_diagonal != nullptr ? k.bad_diagonal(p.n, k.closure) : -1;
}

// ---- the solve ----

void release_free_heap()
{
    // Below this, what the rows left free is not worth the walk.
    const std::size_t worth_trimming = std::size_t(64) << 20;
    pelko_release_free_heap(worth_trimming);
}

namespace {

void configure(PELKO &solver, const Problem &p, const Options &o, const Kernel &k,
               int verbosity, const Runner &r)
{
    solver.verbosity = verbosity;
    solver.kernel_fn = k.entry;
    solver.kernel_closure = k.closure;
    solver.row_fill = k.row_fill;
    solver.block_fill = k.block_fill;
    solver.method = o.method;
    if (o.batch_size > 0)
        solver.batch_size = o.batch_size;
    solver.maxcachesize = o.cache_bytes;
    solver.sum_constraint = o.use_b0;
    solver.epsgr = o.epsgr;
    solver.max_iterations = o.max_iterations;
    solver.max_seconds = o.max_seconds;
    solver.poll_fn = r.poll;
    solver.poll_closure = r.poll_closure;
    solver.poll_interval = poll_interval;
    solver.pool = r.pool;
    solver.trim_heap = false;
    solver.indefinite = o.indefinite;
    const double *x0 = o.x0 != nullptr ? mxGetPr(o.x0) : nullptr;
    for (int i = 0; i < solver.n; ++i) {
        solver.kernel_index[i] = k.kernel_index != nullptr ? k.kernel_index[i] : i;
        solver.b[i] = p.b[i];
        solver.cmin[i] = p.cmin[i];
        solver.cmax[i] = p.cmax[i];
        if (x0 != nullptr)
            solver.x[i] = x0[i];
    }
    if (o.group != nullptr && p.n > 0) {
        std::vector<int> rank;
        group_ranks(o.group, p.n, rank);
        solver.set_groups(p.groups);
        std::copy(rank.begin(), rank.end(), solver.group);
    }
}

// The multiplier of a sum constraint, from the extreme gradients the
// solver ended with: their midpoint when both sides have a coordinate. A
// side without one keeps its start value, +-inf_bound, and only bounds the
// bias, so then the finite side alone gives it.
double multiplier_of(double hi, double lo, double inf_bound, BiasSide &side)
{
    side = BiasSide::both;
    const bool rising = hi > -inf_bound;
    const bool falling = lo < inf_bound;
    if (rising && falling)
        return (lo + hi) * 0.5;
    if (rising) {
        side = BiasSide::rising_only;
        return hi;
    }
    if (falling) {
        side = BiasSide::falling_only;
        return lo;
    }
    side = BiasSide::none;
    return 0.0;
}

// One multiplier per group (one without groups) into bias; without the
// sum constraint there is none: 0. The side reported is that of the first
// group whose bias is not fixed from both sides.
void biases_of(const PELKO &solver, double *bias, int count, Summary &s)
{
    s.bias_side = BiasSide::both;
    s.bias_group = 0;
    for (int k = 0; k < count; ++k)
        bias[k] = 0.0;
    if (!solver.sum_constraint || solver.n == 0)
        return;  // nothing to decide: no decision value uses it
    if (solver.group == nullptr) {
        bias[0] = multiplier_of(solver.g_hi, solver.g_lo, solver.inf_bound, s.bias_side);
        return;
    }
    for (int k = 0; k < solver.group_count && k < count; ++k) {
        BiasSide side;
        bias[k] = multiplier_of(solver.group_hi[k], solver.group_lo[k], solver.inf_bound, side);
        if (side != BiasSide::both && s.bias_side == BiasSide::both) {
            s.bias_side = side;
            s.bias_group = k + 1;
        }
    }
}

double gap_of(const PELKO &solver)
{
    const double d = solver.g_hi - solver.g_lo;
    return d > 0.0 ? d : 0.0;
}

// A failed solve still yields outputs: x, g, g_lo and g_hi as the solver
// holds them (zero when it failed before computing a gradient).
void copy_results(const PELKO &solver, int groups, Summary &s, const Outputs &out)
{
    const int order = solver.n;
    for (int p = 0; p < order; ++p) {
        out.x[p] = solver.x[p];
        if (!std::isfinite(solver.x[p]))
            s.unbounded = true;
    }
    std::vector<double> bias(std::size_t(groups > 0 ? groups : 1));
    biases_of(solver, bias.data(), int(bias.size()), s);
    if (out.bias)
        std::copy(bias.begin(), bias.end(), out.bias);
    if (out.f) {
        std::vector<int> position_of(std::size_t(order), 0);
        for (int p = 0; p < order; ++p)
            position_of[std::size_t(solver.orig_index[p])] = p;
        for (int i = 0; i < order; ++i) {
            const int p = position_of[std::size_t(i)];
            const int k = solver.group != nullptr ? solver.group[p] : 0;
            out.f[i] = (solver.b[p] - solver.g[p]) + bias[std::size_t(k)];
        }
    }
    if (out.status)
        *out.status = s.result;
}

void summarise(const PELKO &solver, Summary &s)
{
    s.limit_reached = solver.limit_reached;
    if (s.result < 0 && solver.last_error != nullptr)
        std::snprintf(s.message, sizeof s.message, "%s", solver.last_error);
    s.iterations = solver.iterations;
    s.gap = gap_of(solver);
    s.cache_peak_bytes = solver.cache_peak_bytes;
    s.shrinks = solver.shrinks;
    s.active_size = solver.active_size;
    // Until the true gap is measured from the caller's matrix: not known,
    // and the objective of the gradient the solver holds (its rows single
    // precision, summed in double), in its position order, which no thread
    // count changes. A solve that stopped with coordinates set aside has
    // rebuilt their gradient first.
    s.true_gap = std::nan("");
    double twice_objective = 0.0;
    for (int q = 0; q < solver.n; ++q)
        if (solver.x[q] != 0.0)
            twice_objective += solver.x[q] * (solver.b[q] + solver.g[q]);
    s.objective = 0.5 * twice_objective;
}

// Runs work and tells how it ended: what a solve may meet becomes an
// Ending; anything else (the host's own interrupt) passes on.
template <typename Work>
Ending ending_of(Work work, NotFinite &bad)
{
    try {
        work();
    } catch (const std::bad_alloc &) {
        return Ending::out_of_memory;
    } catch (const NotFinite &e) {
        bad = e;
        return Ending::not_finite;
    } catch (const host::Interrupted &) {
        return Ending::interrupted;
    } catch (const Cancelled &) {
        return Ending::interrupted;
    } catch (const KernelFailed &) {
        return Ending::kernel_failed;
    }
    return Ending::solved;
}

} // namespace

Ending solve(const Problem &p, const Options &o, const Kernel &k, int verbosity,
             const Runner &r, const Outputs &out, Summary &s, NotFinite &bad)
{
    return ending_of(
        [&] {
            std::unique_ptr<PELKO> solver(new PELKO(p.n));
            configure(*solver, p, o, k, verbosity, r);
            const auto start = std::chrono::steady_clock::now();
            s.result = solver->run(true, true);
            s.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            summarise(*solver, s);
            copy_results(*solver, p.groups, s, out);
        },
        bad);
}

// ---- the convergence report ----

// The gap and objective as a user checks them: g = b - A x recomputed in
// double from the caller's matrix (O(n) per nonzero x), then the largest g
// of a coordinate that can rise minus the smallest of one that can fall,
// with the solver's side rules (with the sum constraint, no coordinate on a
// side: no pair can move, gap 0; without, both extremes start at 0). A NaN
// gradient on a coordinate that can move makes the gap NaN.
namespace {

// Gives up, returning false, once `seconds` have passed: max_seconds bounds
// the whole call, and a report cut short reports nothing.
bool true_gap(const Problem &p, const Options &o, const Kernel &k, const Runner &r,
              const double *x, double seconds, double &gap, double &objective)
{
    if (!(seconds > 0.0))
        return false;
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> g(p.b, p.b + p.n);
    PollClock clock(r.poll, r.poll_closure);
    const auto out_of_time = [&] {
        clock.tick();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
               seconds;
    };
    if (k.subtract_columns != nullptr) {
        // The nonzero x a block at a time, in order.
        constexpr int block = 256;
        std::vector<int> columns;
        std::vector<double> values;
        for (int j = 0; j <= p.n; ++j) {
            if (j < p.n && x[j] != 0.0) {
                columns.push_back(j);
                values.push_back(x[j]);
            }
            if (columns.empty() || (int(columns.size()) < block && j < p.n))
                continue;
            k.subtract_columns(columns.data(), values.data(), int(columns.size()), g.data(),
                               k.closure);
            columns.clear();
            values.clear();
            if (out_of_time())
                return false;
        }
    } else {
        for (int j = 0; j < p.n; ++j) {
            if (x[j] == 0.0)
                continue;
            k.subtract_column(j, x[j], g.data(), k.closure);
            if (out_of_time())
                return false;
        }
    }
    const double infinity = HUGE_VAL;
    // With groups, each group's gap; the largest is the gap.
    std::vector<int> rank;
    if (o.group != nullptr)
        group_ranks(o.group, p.n, rank);
    const std::size_t groups = std::size_t(p.groups > 0 ? p.groups : 1);
    std::vector<double> hi(groups, o.use_b0 ? -infinity : 0.0);
    std::vector<double> lo(groups, o.use_b0 ? infinity : 0.0);
    bool nan_seen = false;
    double twice_objective = 0.0;
    for (int i = 0; i < p.n; ++i) {
        const std::size_t k = rank.empty() ? 0 : std::size_t(rank[std::size_t(i)]);
        const bool rises = x[i] < p.cmax[i];
        const bool falls = x[i] > p.cmin[i];
        if ((rises || falls) && std::isnan(g[i]))
            nan_seen = true;
        if (rises && g[i] > hi[k])
            hi[k] = g[i];
        if (falls && g[i] < lo[k])
            lo[k] = g[i];
        if (x[i] != 0.0)
            twice_objective += x[i] * (p.b[i] + g[i]);
    }
    objective = 0.5 * twice_objective;
    double d = 0.0;
    for (std::size_t k = 0; k < groups; ++k)
        d = std::max(d, hi[k] - lo[k]);
    gap = nan_seen ? std::nan("") : d;
    return true;
}

} // namespace

Ending measure_true_gap(const Problem &p, const Options &o, const Kernel &k,
                        const Runner &r, const double *x, Summary &s)
{
    if (!o.true_gap)
        return Ending::solved;
    const double seconds = o.max_seconds > 0.0 ? o.max_seconds - s.seconds : HUGE_VAL;
    NotFinite unused = {0, 0};
    return ending_of(
        [&] {
            double gap = 0.0, objective = 0.0;
            if (true_gap(p, o, k, r, x, seconds, gap, objective)) {
                s.true_gap = gap;
                s.objective = objective;
            }
        },
        unused);
}

// ---- one solve on the host thread ----

namespace {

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

void solve_call(const char *module, int nlhs, mxArray *plhs[], const Problem &p,
                const Options &o, const Kernel &k, int verbosity)
{
    const Context c{module};
    const auto release_kernel = [&k] {
        if (k.release != nullptr)
            k.release(k.closure);
    };
    // A kernel computed by the host may fail here already.
    int64_t i = -1;
    NotFinite unused = {0, 0};
    const Ending checked = ending_of([&] { i = bad_diagonal_of(p, k); }, unused);
    if (checked != Ending::solved) {
        release_kernel();
        raise_ending(c, checked, p.n, k.matrix_name, unused, k.failure);
    }
    if (i >= 0) {
        release_kernel();
        raise_ending(c, Ending::not_finite, p.n, k.matrix_name, NotFinite{i, i}, k.failure);
    }

    // Host arrays first: the host reclaims them if anything below fails.
    // They reach the output slots only at the end, so that a call that
    // fails hands out nothing.
    const mwSize order = mwSize(p.n);
    mxArray *created[max_outputs] = {new_output(0, nlhs, order),
                                     new_output(1, nlhs, mwSize(p.groups)),
                                     new_output(2, nlhs, order), new_output(3, nlhs, 1),
                                     nullptr};
    const Outputs out = {data_of(created[0]), data_of(created[1]), data_of(created[2]),
                         data_of(created[3])};

    Summary s;
    NotFinite bad = {0, 0};
    Ending ending;
    {
        PrintScope print_scope(host_print);
        const Runner host = {host_poll, nullptr,
                             o.threads > 1 ? &module_pool(o.threads) : nullptr};
        ending = solve(p, o, k, verbosity, host, out, s, bad);
    }
    if (ending == Ending::solved && nlhs >= max_outputs)
        ending = measure_true_gap(p, o, k, {host_poll, nullptr, nullptr}, out.x, s);
    release_kernel();
    release_free_heap();

    // Raised only once nothing is held, in case the host unwinds without
    // running destructors, or the caller turned warnings into errors.
    raise_ending(c, ending, p.n, k.matrix_name, bad, k.failure);
    if (nlhs >= max_outputs)
        created[4] = new_info(s);
    warn_about(c, s);
    for (int slot = 0; slot < max_outputs; ++slot)
        if (created[slot] != nullptr)
            plhs[slot] = created[slot];
}

} // namespace solve_front
