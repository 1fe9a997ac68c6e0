// The front end shared by the solver modules: options, host console and
// poll, one solve, the bias, the info report and the warnings.
#include "solve_front.h"

#include "host_threads.h"
#include "single_precision.h"
#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <memory>
#include <new>
#include <system_error>
#include <vector>


namespace solve_front {

double poll_interval = 0.1;

// ---- errors and argument predicates ----

int fail_problem = 0;

bool fail(const char *module, const char *reason, const char *format, ...)
{
    char id[64];
    std::snprintf(id, sizeof id, "%s:%s", module, reason);
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const int problem = fail_problem;
    fail_problem = 0;
    if (problem > 0)
        mexErrMsgIdAndTxt(id, "problem %d: %s", problem, message);
    else
        mexErrMsgIdAndTxt(id, "%s", message);
    return false;
}

bool is_real_double_full(const mxArray *a)
{
    return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

int verbosity_of(double value)
{
    const double t = std::trunc(value);
    if (!(t > 0.0))
        return 0;
    if (t >= double(INT_MAX))
        return INT_MAX;
    return int(t);
}

namespace {

// ---- reading options ----

constexpr int most_threads = 1024;

const char *const shared_fields[] = {"epsgr",          "cache_size",  "use_b0",
                                     "x0",             "max_iterations",
                                     "max_seconds",    "threads"};

int default_threads()
{
    return std::min(hardware_threads(), most_threads);
}

// One real numeric full element: what a numeric option takes.
bool numeric_scalar(const mxArray *v, double &value)
{
    if (!mxIsNumeric(v) || mxIsComplex(v) || mxIsSparse(v) ||
        mxGetNumberOfElements(v) != 1)
        return false;
    value = mxGetScalar(v);
    return true;
}

bool whole(double v)
{
    return std::isfinite(v) && v == std::floor(v);
}

bool bad_option(const char *module, const char *field, const char *rule)
{
    return fail(module, "badOption", "option %s must be %s", field, rule);
}

// A count of at least 1, or Inf for none (stored as 0).
bool read_limit_count(const char *module, const char *field, const mxArray *v,
                      int64_t &out)
{
    double d;
    if (!numeric_scalar(v, d) || !(d >= 1.0) || !(whole(d) || std::isinf(d)))
        return bad_option(module, field, "a positive whole number or Inf");
    out = std::isinf(d) ? 0 : d >= 9.2e18 ? INT64_MAX : int64_t(d);
    return true;
}

bool read_field(const char *module, const char *field, const mxArray *v, Options &o)
{
    double d;
    if (std::strcmp(field, "epsgr") == 0) {
        if (!numeric_scalar(v, d) || !(d > 0.0) || !std::isfinite(d))
            return bad_option(module, field, "a positive number");
        o.epsgr = d;
    } else if (std::strcmp(field, "cache_size") == 0) {
        if (!numeric_scalar(v, d) || !(d >= 0.0))
            return bad_option(module, field, "a number of megabytes, at least 0");
        // Beyond 2^43 MB the bytes leave int64: as good as no budget.
        o.cache_bytes = d >= 8.0e12 ? INT64_MAX : int64_t(d * 1048576.0);
    } else if (std::strcmp(field, "use_b0") == 0) {
        const bool logical = mxIsLogical(v) && mxGetNumberOfElements(v) == 1;
        if (!logical && !(numeric_scalar(v, d) && (d == 0.0 || d == 1.0)))
            return bad_option(module, field, "true or false");
        o.use_b0 = logical ? mxGetLogicals(v)[0] : d != 0.0;
    } else if (std::strcmp(field, "x0") == 0) {
        o.x0 = v;
    } else if (std::strcmp(field, "max_iterations") == 0) {
        return read_limit_count(module, field, v, o.max_iterations);
    } else if (std::strcmp(field, "max_seconds") == 0) {
        if (!numeric_scalar(v, d) || !(d > 0.0))
            return bad_option(module, field, "a positive number of seconds or Inf");
        o.max_seconds = std::isinf(d) ? 0.0 : d;
    } else if (std::strcmp(field, "threads") == 0) {
        if (!numeric_scalar(v, d) || !whole(d) || d < 1.0 || d > most_threads)
            return bad_option(module, field, "a whole number from 1 to 1024");
        o.threads = int(d);
    }
    return true;
}

bool is_shared_field(const char *field)
{
    for (const char *name : shared_fields)
        if (std::strcmp(field, name) == 0)
            return true;
    return false;
}

ExtraField *find_extra(const char *field, ExtraField *extra, int extra_count)
{
    for (int e = 0; e < extra_count; ++e)
        if (std::strcmp(field, extra[e].name) == 0)
            return &extra[e];
    return nullptr;
}

} // namespace

bool read_options(const char *module, const mxArray *options, Options &out,
                  ExtraField *extra, int extra_count)
{
    out = Options();
    out.threads = default_threads();
    for (int e = 0; e < extra_count; ++e)
        extra[e].value = nullptr;
    if (options == nullptr || mxIsEmpty(options))
        return true;
    if (!mxIsStruct(options))
        return fail(module, "badOption", "options must be a struct");
    if (mxGetNumberOfElements(options) != 1)
        return fail(module, "badOption", "options must be a single struct, not an array");
    const int count = mxGetNumberOfFields(options);
    for (int f = 0; f < count; ++f) {
        const char *field = mxGetFieldNameByNumber(options, f);
        const mxArray *value = mxGetField(options, 0, field);
        ExtraField *own = find_extra(field, extra, extra_count);
        if (own == nullptr && !is_shared_field(field))
            return fail(module, "badOption", "unknown option %s", field);
        if (value == nullptr || mxIsEmpty(value))
            continue;
        if (own != nullptr)
            own->value = value;
        else if (!read_field(module, field, value, out))
            return false;
    }
    return true;
}

// ---- the module's thread pool ----

ThreadPool &module_pool(int threads)
{
    return host::module_pool(threads);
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

bool check_no_nan(const char *module, const Problem &p)
{
    const char *const names[] = {"b", "cmin", "cmax"};
    const double *const vectors[] = {p.b, p.cmin, p.cmax};
    for (int v = 0; v < 3; ++v) {
        const int64_t i = first_nan(vectors[v], p.n);
        if (i >= 0)
            return fail(module, "notFinite", "%s(%lld) is NaN", names[v],
                        static_cast<long long>(i + 1));
    }
    return true;
}

bool check_start(const char *module, const Options &o, const Problem &p)
{
    if (o.x0 == nullptr)
        return true;
    if (!is_real_double_full(o.x0) || mxGetNumberOfElements(o.x0) != std::size_t(p.n))
        return bad_option(module, "x0", "a real double full vector of n elements");
    const double *x0 = mxGetPr(o.x0);
    for (int i = 0; i < p.n; ++i) {
        if (!std::isfinite(x0[i]))
            return fail(module, "badOption", "option x0 must be finite: x0(%d) is %g",
                        i + 1, x0[i]);
        if (x0[i] - p.cmin[i] < -box_tolerance || x0[i] - p.cmax[i] > box_tolerance)
            return fail(module, "badOption",
                        "option x0 must lie inside [cmin, cmax]: x0(%d) = %g is not in [%g, %g]",
                        i + 1, x0[i], p.cmin[i], p.cmax[i]);
    }
    return true;
}

// ---- host console and poll ----

namespace {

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

// Routes the solver's text to print for the lifetime of one call.
class PrintScope {
public:
    explicit PrintScope(PrintFunction print) : saved_(pelko_print) { pelko_print = print; }
    ~PrintScope() { pelko_print = saved_; }
    PrintScope(const PrintScope &) = delete;
    PrintScope &operator=(const PrintScope &) = delete;

private:
    PrintFunction saved_;
};

void host_poll(void *)
{
    host::poll_interrupt();
}

// Calls host_poll once poll_interval has passed since the last call, for
// loops of the front end itself.
class PollClock {
public:
    PollClock(PELKO::PollFunction poll, void *closure)
        : next_(std::chrono::steady_clock::now() + interval()), poll_(poll), closure_(closure)
    {
    }
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_)
            return;
        next_ = now + interval();
        poll_(closure_);
    }

private:
    static std::chrono::steady_clock::duration interval()
    {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(poll_interval));
    }
    std::chrono::steady_clock::time_point next_;
    PELKO::PollFunction poll_;
    void *closure_;
};

// ---- the solve ----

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
    bool unbounded = false;
    // Only when the info output is requested:
    double true_gap = 0.0;
    double objective = 0.0;
};

enum class Ending { solved, out_of_memory, not_finite, interrupted };

// How a solve polls and which pool its sweeps use: the host's poll and the
// module's pool for a solve on the host thread, a worker's own for one of
// many solved at once.
struct Runner {
    PELKO::PollFunction poll;
    void *poll_closure;
    ThreadPool *pool;
};

void configure(PELKO &solver, const Problem &p, const Options &o, const Kernel &k,
               int verbosity, const Runner &r)
{
    solver.verbosity = verbosity;
    solver.kernel_fn = k.entry;
    solver.kernel_closure = k.closure;
    solver.row_fill = k.row_fill;
    solver.maxcachesize = o.cache_bytes;
    solver.sum_constraint = o.use_b0;
    solver.epsgr = o.epsgr;
    solver.max_iterations = o.max_iterations;
    solver.max_seconds = o.max_seconds;
    solver.poll_fn = r.poll;
    solver.poll_closure = r.poll_closure;
    solver.poll_interval = poll_interval;
    solver.pool = r.pool;
    const double *x0 = o.x0 != nullptr ? mxGetPr(o.x0) : nullptr;
    for (int i = 0; i < solver.n; ++i) {
        solver.kernel_index[i] = k.kernel_index != nullptr ? k.kernel_index[i] : i;
        solver.b[i] = p.b[i];
        solver.cmin[i] = p.cmin[i];
        solver.cmax[i] = p.cmax[i];
        if (x0 != nullptr)
            solver.x[i] = x0[i];
    }
}

// The multiplier of the sum constraint, from the extreme gradients the
// solver ended with: their midpoint when both sides have a coordinate. A
// side without one keeps its start value, +-inf_bound, and only bounds the
// bias, so then the finite side alone gives it. Without the sum constraint
// there is no multiplier: 0.
double bias_of(const PELKO &solver, BiasSide &side)
{
    side = BiasSide::both;
    if (!solver.sum_constraint)
        return 0.0;
    const bool rising = solver.g_hi > -solver.inf_bound;
    const bool falling = solver.g_lo < solver.inf_bound;
    if (rising && falling)
        return (solver.g_lo + solver.g_hi) * 0.5;
    if (solver.n == 0)
        return 0.0;  // nothing to decide: no decision value uses it
    if (rising) {
        side = BiasSide::rising_only;
        return solver.g_hi;
    }
    if (falling) {
        side = BiasSide::falling_only;
        return solver.g_lo;
    }
    side = BiasSide::none;
    return 0.0;
}

double gap_of(const PELKO &solver)
{
    const double d = solver.g_hi - solver.g_lo;
    return d > 0.0 ? d : 0.0;
}

// A failed solve still yields outputs: x, g, g_lo and g_hi as the solver
// holds them (zero when it failed before computing a gradient).
void copy_results(const PELKO &solver, Summary &s, const Outputs &out)
{
    const int order = solver.n;
    for (int p = 0; p < order; ++p) {
        out.x[p] = solver.x[p];
        if (!std::isfinite(solver.x[p]))
            s.unbounded = true;
    }
    const double bias = bias_of(solver, s.bias_side);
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
}

// What a worker's poll throws once the host has asked every solve to stop.
struct Cancelled {
};

Ending solve(const Problem &p, const Options &o, const Kernel &k, int verbosity,
             const Runner &r, const Outputs &out, Summary &s, NotFinite &bad)
{
    try {
        std::unique_ptr<PELKO> solver(new PELKO(p.n));
        configure(*solver, p, o, k, verbosity, r);
        const auto start = std::chrono::steady_clock::now();
        s.result = solver->run(true, true);
        s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        summarise(*solver, s);
        copy_results(*solver, s, out);
    } catch (const std::bad_alloc &) {
        return Ending::out_of_memory;
    } catch (const NotFinite &e) {
        bad = e;
        return Ending::not_finite;
    } catch (const host::Interrupted &) {
        return Ending::interrupted;
    } catch (const Cancelled &) {
        return Ending::interrupted;
    }
    return Ending::solved;
}

// ---- the convergence report ----

// The gap and objective as a user checks them: g = b - A x recomputed in
// double from the caller's matrix (O(n) per nonzero x), then the largest g
// of a coordinate that can rise minus the smallest of one that can fall,
// with the solver's side rules (with the sum constraint, no coordinate on a
// side: no pair can move, gap 0; without, both extremes start at 0). A NaN
// gradient on a coordinate that can move makes the gap NaN.
Ending measure_true_gap(const Problem &p, const Options &o, const Kernel &k,
                        const Runner &r, const double *x, Summary &s)
{
    try {
        std::vector<double> g(p.b, p.b + p.n);
        PollClock clock(r.poll, r.poll_closure);
        for (int j = 0; j < p.n; ++j) {
            if (x[j] == 0.0)
                continue;
            k.subtract_column(j, x[j], g.data(), k.closure);
            clock.tick();
        }
        const double infinity = HUGE_VAL;
        double hi = o.use_b0 ? -infinity : 0.0;
        double lo = o.use_b0 ? infinity : 0.0;
        bool nan_seen = false;
        double twice_objective = 0.0;
        for (int i = 0; i < p.n; ++i) {
            const bool rises = x[i] < p.cmax[i];
            const bool falls = x[i] > p.cmin[i];
            if ((rises || falls) && std::isnan(g[i]))
                nan_seen = true;
            if (rises && g[i] > hi)
                hi = g[i];
            if (falls && g[i] < lo)
                lo = g[i];
            if (x[i] != 0.0)
                twice_objective += x[i] * (p.b[i] + g[i]);
        }
        const double d = hi - lo;
        s.true_gap = nan_seen ? std::nan("") : d > 0.0 ? d : 0.0;
        s.objective = 0.5 * twice_objective;
    } catch (const std::bad_alloc &) {
        return Ending::out_of_memory;
    } catch (const host::Interrupted &) {
        return Ending::interrupted;
    } catch (const Cancelled &) {
        return Ending::interrupted;
    }
    return Ending::solved;
}

const char *info_names[] = {"status",   "converged", "message",          "iterations",
                                  "gap",      "true_gap",  "objective",        "seconds",
                                  "cache_peak_bytes", "shrinks", "active_size"};
const int info_count = int(sizeof info_names / sizeof info_names[0]);

// Element e of an info struct array made with info_names.
void set_info(mxArray *info, mwIndex e, const Summary &s)
{
    mxSetField(info, e, "status", mxCreateDoubleScalar(s.result));
    mxSetField(info, e, "converged", mxCreateLogicalScalar(s.result >= 0 && !s.unbounded));
    mxSetField(info, e, "message", mxCreateString(s.message));
    mxSetField(info, e, "iterations", mxCreateDoubleScalar(s.iterations));
    mxSetField(info, e, "gap", mxCreateDoubleScalar(s.gap));
    mxSetField(info, e, "true_gap", mxCreateDoubleScalar(s.true_gap));
    mxSetField(info, e, "objective", mxCreateDoubleScalar(s.objective));
    mxSetField(info, e, "seconds", mxCreateDoubleScalar(s.seconds));
    mxSetField(info, e, "cache_peak_bytes", mxCreateDoubleScalar(double(s.cache_peak_bytes)));
    mxSetField(info, e, "shrinks", mxCreateDoubleScalar(s.shrinks));
    mxSetField(info, e, "active_size", mxCreateDoubleScalar(s.active_size));
}

mxArray *new_info(const Summary &s)
{
    mxArray *info = mxCreateStructMatrix(1, 1, info_count, info_names);
    set_info(info, 0, s);
    return info;
}

// ---- warnings ----

// Names the problem of a multi-problem call in its warnings; 0: a single
// solve, nothing to name. Every call sets it before it warns, so a warning
// that the caller turned into an error leaves nothing behind.
int warned_problem = 0;

void warn(const char *module, const char *reason, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

void warn(const char *module, const char *reason, const char *format, ...)
{
    char id[64];
    std::snprintf(id, sizeof id, "%s:%s", module, reason);
    char message[320];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (warned_problem > 0)
        mexWarnMsgIdAndTxt(id, "problem %d: %s", warned_problem, message);
    else
        mexWarnMsgIdAndTxt(id, "%s", message);
}

void warn_about(const char *module, const Summary &s)
{
    if (s.limit_reached)
        warn(module, "limitReached", "%s after %d steps: x is the point reached", s.message,
             s.iterations);
    else if (s.result < 0)
        warn(module, "solveFailed", "solve failed (%d): %s", s.result,
             s.message[0] != '\0' ? s.message : "unknown error");
    if (s.unbounded)
        warn(module, "unbounded",
             "x is infinite: the objective grows without bound along an "
             "unbounded side of the box");
    // An infinite x leaves no meaningful gradient to take a bias from.
    switch (s.unbounded ? BiasSide::both : s.bias_side) {
    case BiasSide::both:
        break;
    case BiasSide::rising_only:
        warn(module, "biasUndetermined",
             "every variable is at its lower bound, which bounds the bias only "
             "from below: bias is the largest gradient of those that can rise");
        break;
    case BiasSide::falling_only:
        warn(module, "biasUndetermined",
             "every variable is at its upper bound, which bounds the bias only "
             "from above: bias is the smallest gradient of those that can fall");
        break;
    case BiasSide::none:
        warn(module, "biasUndetermined",
             "no variable can move (each is fixed by its bounds or has a gradient "
             "that is not a number), so nothing determines the bias: it is 0");
        break;
    }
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

// ---- the call ----

void solve_call(const char *module, int nlhs, mxArray *plhs[], const Problem &p,
                const Options &o, const Kernel &k, int verbosity)
{
    const auto release_kernel = [&k] {
        if (k.release != nullptr)
            k.release(k.closure);
    };
    if (k.bad_diagonal != nullptr) {
        const int64_t i = k.bad_diagonal(p.n, k.closure);
        if (i >= 0) {
            release_kernel();
            fail(module, "notFinite", "%s(%lld, %lld) is not finite", k.matrix_name,
                 static_cast<long long>(i + 1), static_cast<long long>(i + 1));
        }
    }

    // Host arrays first: the host reclaims them if anything below fails.
    // They reach the output slots only at the end, so that a call that
    // fails hands out nothing.
    const mwSize order = mwSize(p.n);
    mxArray *created[max_outputs] = {new_output(0, nlhs, order), new_output(1, nlhs, 1),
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

    // Raised only once nothing is held, in case the host unwinds without
    // running destructors, or the caller turned warnings into errors.
    switch (ending) {
    case Ending::solved:
        break;
    case Ending::out_of_memory:
        fail(module, "outOfMemory", "not enough memory for a problem of order %ld",
             static_cast<long>(p.n));
        break;
    case Ending::not_finite:
        single_precision::fail(module, k.matrix_name, bad);
        break;
    case Ending::interrupted:
        fail(module, "interrupted", "interrupted by the user");
        break;
    }
    if (nlhs >= max_outputs)
        created[4] = new_info(s);
    warned_problem = 0;
    warn_about(module, s);
    for (int slot = 0; slot < max_outputs; ++slot)
        if (created[slot] != nullptr)
            plhs[slot] = created[slot];
}


// ---- many solves at once ----

namespace {

// The text of the solve a thread is running, printed by the host once all
// solves have ended; null: nothing to keep.
thread_local std::string *kept_text = nullptr;

void keep_print(bool, const char *format, va_list args)
{
    if (kept_text == nullptr)
        return;
    char text[512];
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(text, sizeof text, format, measure);
    va_end(measure);
    if (length < 0)
        return;
    if (std::size_t(length) < sizeof text) {
        kept_text->append(text, std::size_t(length));
        return;
    }
    std::vector<char> long_text(std::size_t(length) + 1);
    std::vsnprintf(long_text.data(), long_text.size(), format, args);
    kept_text->append(long_text.data(), std::size_t(length));
}

// Shared by the host, the thread that runs the pool's job and the solves.
struct Control {
    std::atomic<bool> cancel{false};
    std::thread::id host;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;            // guarded by mutex
    std::exception_ptr failure;   // written before done is set
};

// A solve polls the cancel flag; one that runs on the host thread (no
// thread of our own could be had) polls the host too.
void job_poll(void *closure)
{
    Control &c = *static_cast<Control *>(closure);
    if (c.cancel.load(std::memory_order_relaxed))
        throw Cancelled();
    if (std::this_thread::get_id() == c.host)
        host_poll(nullptr);
}

struct Result {
    Summary summary;
    Ending ending = Ending::solved;
    NotFinite bad = {0, 0};
    double bias = 0.0;
    double status = 0.0;
};

void solve_job(const Job &job, const Options &o, int verbosity, bool report, Control &c,
               const Outputs &out, Result &r, std::string &text)
{
    kept_text = &text;
    try {
        const Runner runner = {job_poll, &c, nullptr};
        r.ending = solve(job.problem, o, job.kernel, verbosity, runner, out, r.summary, r.bad);
        if (r.ending == Ending::solved && report)
            r.ending = measure_true_gap(job.problem, o, job.kernel, runner, out.x, r.summary);
        if (r.ending == Ending::interrupted)
            c.cancel = true;  // a MATLAB interrupt seen by a solve on the host
    } catch (...) {
        // The host's own interrupt, met on the host thread: every other
        // solve stops too.
        kept_text = nullptr;
        c.cancel = true;
        throw;
    }
    kept_text = nullptr;
    if (job.kernel.release_tables != nullptr)
        job.kernel.release_tables(job.kernel.closure);
}

void wait_polling(Control &c)
{
    const auto interval = std::chrono::duration<double>(poll_interval);
    std::unique_lock<std::mutex> lock(c.mutex);
    while (!c.done) {
        c.finished.wait_for(lock, interval);
        if (c.done)
            break;
        lock.unlock();
        host_poll(nullptr);
        lock.lock();
    }
}

// Runs every part on the pool from a thread of its own, so that the host
// thread is free to poll; without one, on the host thread.
void run_all(ThreadPool &pool, int count, const std::function<void(int)> &task, Control &c)
{
    std::thread runner;
    try {
        runner = std::thread([&] {
            try {
                pool.run(count, task);
            } catch (...) {
                c.failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                c.done = true;
            }
            c.finished.notify_one();
        });
    } catch (const std::system_error &) {
        pool.run(count, task);
        return;
    }
    try {
        wait_polling(c);
    } catch (...) {
        c.cancel = true;
        runner.join();
        throw;
    }
    runner.join();
    if (c.failure)
        std::rethrow_exception(c.failure);
}

void release_kernels(int count, const Job *jobs)
{
    for (int j = 0; j < count; ++j)
        if (jobs[j].kernel.release != nullptr)
            jobs[j].kernel.release(jobs[j].kernel.closure);
}

mxArray *new_cell(int count)
{
    return mxCreateCellMatrix(mwSize(count), 1);
}

// The host's heap for the records of a call: whatever ends the call, the
// host reclaims them, so a raise holds nothing of ours.
template <typename T>
T *host_records(int count)
{
    T *records = static_cast<T *>(mxMalloc(std::size_t(count > 0 ? count : 1) * sizeof(T)));
    for (int j = 0; j < count; ++j)
        new (&records[j]) T();
    return records;
}

} // namespace

void solve_many(const char *module, int nlhs, mxArray *plhs[], int count, const Job *jobs,
                int verbosity, int threads)
{
    for (int j = 0; j < count; ++j) {
        const Kernel &k = jobs[j].kernel;
        const int64_t i = k.bad_diagonal != nullptr ? k.bad_diagonal(jobs[j].problem.n, k.closure)
                                                    : -1;
        if (i >= 0) {
            release_kernels(count, jobs);
            fail(module, "notFinite", "problem %d: %s(%lld, %lld) is not finite", j + 1,
                 k.matrix_name, static_cast<long long>(i + 1), static_cast<long long>(i + 1));
        }
    }

    // Host arrays first, as for one solve; cells only once all went well.
    Result *results = host_records<Result>(count);
    Options *options = host_records<Options>(count);
    mxArray **xs = host_records<mxArray *>(count);
    mxArray **fs = host_records<mxArray *>(count);
    ThreadPool &pool = module_pool(threads);
    const int64_t concurrent = std::max(1, std::min(count, pool.size()));
    for (int j = 0; j < count; ++j) {
        const mwSize order = mwSize(jobs[j].problem.n);
        xs[j] = mxCreateDoubleMatrix(order, 1, mxREAL);
        fs[j] = nlhs >= 3 ? mxCreateDoubleMatrix(order, 1, mxREAL) : nullptr;
        options[j] = jobs[j].options;
        options[j].cache_bytes = jobs[j].options.cache_bytes / concurrent;
    }

    Control control;
    control.host = std::this_thread::get_id();
    const bool report = nlhs >= max_outputs;
    // The solver text, kept on the heap only while the solves run.
    std::vector<std::string> texts;
    const auto task = [&](int j) {
        Result &r = results[j];
        const Outputs out = {mxGetPr(xs[j]), &r.bias, fs[j] != nullptr ? mxGetPr(fs[j]) : nullptr,
                             &r.status};
        solve_job(jobs[j], options[j], verbosity, report, control, out, r,
                  texts[std::size_t(j)]);
    };
    Ending failed = Ending::solved;
    try {
        texts.resize(std::size_t(count));
        PrintScope print_scope(keep_print);
        run_all(pool, count, task, control);
    } catch (const host::Interrupted &) {
        failed = Ending::interrupted;
    } catch (const std::bad_alloc &) {
        failed = Ending::out_of_memory;
    } catch (...) {
        release_kernels(count, jobs);
        throw;
    }
    release_kernels(count, jobs);
    for (const std::string &text : texts)
        if (!text.empty())
            mexPrintf("%s", text.c_str());
    std::vector<std::string>().swap(texts);
    if (failed == Ending::interrupted)
        fail(module, "interrupted", "interrupted by the user");
    if (failed == Ending::out_of_memory)
        fail(module, "outOfMemory", "not enough memory for %d problems", count);

    for (int j = 0; j < count; ++j) {
        const Result &r = results[j];
        switch (r.ending) {
        case Ending::solved:
            break;
        case Ending::out_of_memory:
            fail(module, "outOfMemory", "problem %d: not enough memory for a problem of order %ld",
                 j + 1, static_cast<long>(jobs[j].problem.n));
            break;
        case Ending::not_finite:
            single_precision::fail(module, jobs[j].kernel.matrix_name, r.bad, j + 1);
            break;
        case Ending::interrupted:
            fail(module, "interrupted", "interrupted by the user");
            break;
        }
    }

    mxArray *created[max_outputs] = {new_cell(count), nullptr, nullptr, nullptr, nullptr};
    if (nlhs >= 2)
        created[1] = new_cell(count);
    if (nlhs >= 3)
        created[2] = new_cell(count);
    if (nlhs >= 4)
        created[3] = mxCreateDoubleMatrix(mwSize(count), 1, mxREAL);
    if (report)
        created[4] = mxCreateStructMatrix(mwSize(count), 1, info_count, info_names);
    for (int j = 0; j < count; ++j) {
        const Result &r = results[j];
        mxSetCell(created[0], mwIndex(j), xs[j]);
        if (created[1] != nullptr)
            mxSetCell(created[1], mwIndex(j), mxCreateDoubleScalar(r.bias));
        if (created[2] != nullptr)
            mxSetCell(created[2], mwIndex(j), fs[j]);
        if (created[3] != nullptr)
            mxGetPr(created[3])[j] = r.status;
        if (created[4] != nullptr)
            set_info(created[4], mwIndex(j), r.summary);
    }
    for (int j = 0; j < count; ++j) {
        warned_problem = j + 1;
        warn_about(module, results[j].summary);
    }
    warned_problem = 0;
    for (int slot = 0; slot < max_outputs; ++slot)
        if (created[slot] != nullptr)
            plhs[slot] = created[slot];
}

} // namespace solve_front
