/*
 * Translates an Ending and a Summary into host errors, info values, warnings and progress words.
 * An ending other than solved goes to raise_ending, while the details of a solved one are read
 * from the Summary. Info comes in two layouts that share one list of field names: a struct array
 * filled element by element, or a single struct of columns, which has to be created before its
 * rows are written through the pointers kept in InfoColumns. Both take their converged flag from
 * the same helper, so the two layouts agree.
 */
#include "front/solve_report.h"

#include <cstdio>

namespace solve_front {

void raise_ending(const Context &c, Ending ending, int n, const char *matrix_name,
                  const NotFinite &bad, const char *failure)
{
    switch (ending) {
    case Ending::solved:
        break;
    case Ending::out_of_memory:
        gateway::fail(c, "outOfMemory", "not enough memory for a problem of order %ld",
                      static_cast<long>(n));
        break;
    case Ending::not_finite:
        // This branch relies on fail not returning: nothing else keeps control from running on to
        // the plain "is not finite" message. Row and column are counted from 0 here and from 1 in
        // the host, so row 0, column 4 is reported as (1, 5).
        if (bad.beyond_single)
            gateway::fail(c, "notFinite",
                          "%s(%lld, %lld) = %g exceeds single precision (at most 3.4e+38), in "
                          "which the solver caches kernel rows: scale the data",
                          matrix_name, static_cast<long long>(bad.row + 1),
                          static_cast<long long>(bad.column + 1), bad.value);
        gateway::fail(c, "notFinite", "%s(%lld, %lld) is not finite", matrix_name,
                      static_cast<long long>(bad.row + 1), static_cast<long long>(bad.column + 1));
        break;
    case Ending::interrupted:
        gateway::fail(c, "interrupted", "interrupted by the user");
        break;
    case Ending::kernel_failed:
        // The failure text goes through "%s" rather than serving as the format, so a percent sign
        // in it is printed as it stands.
        gateway::fail(c, "kernelFailed", "%s", failure != nullptr ? failure : "the kernel failed");
        break;
    }
}

// ---- the info struct ----

const char *info_names[] = {"status",   "converged", "message",          "iterations",
                                  "gap",      "true_gap",  "objective",        "seconds",
                                  "cache_peak_bytes", "shrinks", "active_size"};
// Counted from the array, so a new name needs no change here, but set_info, new_info_columns and
// set_info_row must each learn to fill it. The extern declaration in the header gives this const
// external linkage.
const int info_count = int(sizeof info_names / sizeof info_names[0]);

namespace {

// info.converged: a solve that ended by its stopping rule with finite x.
bool converged(const Summary &s)
{
    return s.result >= 0 && !s.unbounded;
}

} // namespace

// Element e of an info struct array made with info_names.
void set_info(mxArray *info, mwIndex e, const Summary &s)
{
    // mxSetField does not free a value it replaces, so an element should be filled only once.
    mxSetField(info, e, "status", mxCreateDoubleScalar(s.result));
    mxSetField(info, e, "converged", mxCreateLogicalScalar(converged(s)));
    mxSetField(info, e, "message", mxCreateString(s.message));
    mxSetField(info, e, "iterations", mxCreateDoubleScalar(s.iterations));
    mxSetField(info, e, "gap", mxCreateDoubleScalar(s.gap));
    mxSetField(info, e, "true_gap", mxCreateDoubleScalar(s.true_gap));
    mxSetField(info, e, "objective", mxCreateDoubleScalar(s.objective));
    mxSetField(info, e, "seconds", mxCreateDoubleScalar(s.seconds));
    // A double holds whole byte counts exactly up to 2^53.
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

namespace {

// The struct owns the new column; the returned pointer is a view into its data and lasts only as
// long as that column does.
double *new_column(mxArray *info, const char *name, int count)
{
    mxArray *column = mxCreateDoubleMatrix(mwSize(count), 1, mxREAL);
    mxSetField(info, 0, name, column);
    return mxGetPr(column);
}

} // namespace

InfoColumns new_info_columns(int count)
{
    InfoColumns c;
    c.info = mxCreateStructMatrix(1, 1, info_count, info_names);
    c.status = new_column(c.info, "status", count);
    // Built by hand because new_column makes only double columns, and this field must be logical
    // as in set_info.
    mxArray *converged = mxCreateLogicalMatrix(mwSize(count), 1);
    mxSetField(c.info, 0, "converged", converged);
    c.converged = mxGetLogicals(converged);
    // The cells stay empty until set_info_row puts a string in each.
    c.message = mxCreateCellMatrix(mwSize(count), 1);
    mxSetField(c.info, 0, "message", c.message);
    c.iterations = new_column(c.info, "iterations", count);
    c.gap = new_column(c.info, "gap", count);
    c.true_gap = new_column(c.info, "true_gap", count);
    c.objective = new_column(c.info, "objective", count);
    c.seconds = new_column(c.info, "seconds", count);
    c.cache_peak_bytes = new_column(c.info, "cache_peak_bytes", count);
    c.shrinks = new_column(c.info, "shrinks", count);
    c.active_size = new_column(c.info, "active_size", count);
    return c;
}

// e counts from 0 and must be below the count given to new_info_columns; nothing checks it here.
// The message is made through the host's API, which is not thread-safe, so rows belong on the host
// thread.
void set_info_row(const InfoColumns &c, mwIndex e, const Summary &s)
{
    c.status[e] = s.result;
    c.converged[e] = converged(s);
    mxSetCell(c.message, e, mxCreateString(s.message));
    c.iterations[e] = s.iterations;
    c.gap[e] = s.gap;
    c.true_gap[e] = s.true_gap;
    c.objective[e] = s.objective;
    c.seconds[e] = s.seconds;
    c.cache_peak_bytes[e] = double(s.cache_peak_bytes);
    c.shrinks[e] = s.shrinks;
    c.active_size[e] = s.active_size;
}

// ---- warnings ----

void warn_about(const Context &c, const Summary &s)
{
    // The limit is tested first, so a solve that has both limit_reached and a negative result gets
    // only the limit warning.
    if (s.limit_reached)
        gateway::warn(c, "limitReached", "%s after %d steps: x is the point reached", s.message,
             s.iterations);
    else if (s.result < 0)
        gateway::warn(c, "solveFailed", "solve failed (%d): %s", s.result,
             s.message[0] != '\0' ? s.message : "unknown error");
    // Not part of the chain above: this warning can follow either of the other two.
    if (s.unbounded)
        gateway::warn(c, "unbounded",
             "x is infinite: the objective grows without bound along an "
             "unbounded side of the box");
    // An infinite x leaves no meaningful gradient to take a bias from. With
    // groups, the message names the first group's entry of bias it concerns.
    char where[48] = "";
    // Group 3 gives "bias(3): in its group, every variable ..."; with 0 the prefix stays empty.
    // The longest int still fits in the 48 bytes.
    if (s.bias_group > 0)
        std::snprintf(where, sizeof where, "bias(%d): in its group, ", s.bias_group);
    // An unbounded solve is treated as both, which silences the bias warnings whatever bias_side
    // holds.
    switch (s.unbounded ? BiasSide::both : s.bias_side) {
    case BiasSide::both:
        break;
    case BiasSide::rising_only:
        gateway::warn(c, "biasUndetermined",
             "%severy variable is at its lower bound, which bounds the bias only "
             "from below: bias is the largest gradient of those that can rise", where);
        break;
    case BiasSide::falling_only:
        gateway::warn(c, "biasUndetermined",
             "%severy variable is at its upper bound, which bounds the bias only "
             "from above: bias is the smallest gradient of those that can fall", where);
        break;
    case BiasSide::none:
        gateway::warn(c, "biasUndetermined",
             "%sno variable can move (each is fixed by its bounds or has a gradient "
             "that is not a number), so nothing determines the bias: it is 0", where);
        break;
    }
}

const char *ending_words(Ending ending, const Summary &s)
{
    // Only solved leaves the switch; the other endings return without looking at s.
    switch (ending) {
    case Ending::solved:
        break;
    case Ending::out_of_memory:
        return "out of memory";
    case Ending::not_finite:
        return "a kernel value is not finite";
    case Ending::interrupted:
        return "stopped";
    case Ending::kernel_failed:
        return "the kernel function failed";
    }
    // The order decides when several hold: unbounded comes before the limit, and the limit before
    // a negative result, so result -1 with limit_reached reads "limit reached".
    if (s.unbounded)
        return "unbounded";
    if (s.limit_reached)
        return "limit reached";
    if (s.result < 0)
        return "failed";
    return "converged";
}

} // namespace solve_front
