/*
 * Tests host arrays and argument counts for a gateway and turns a failed test into a host error
 * that names the argument. A check returns true or ends in fail, which builds the identifier and
 * message through compose and hands them to the host; warn builds its text the same way but lets
 * the call go on. The checks build on one another, so order matters: class and complexity first,
 * then full or sparse, then element count, and after that the code that reads values or walks
 * sparse storage.
 */
#include "front/gateway_checks.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace gateway {

namespace {

// The identifier "<module>:<reason>" and the message of an error or a
// warning; the identifiers come from a small fixed set.
struct Report {
    char id[64];
    char message[336];  // room for the problem's lead and 320 more
};

// The message led by "problem <j>: " when the context names a problem.
void compose(Report &r, const Context &c, const char *reason, const char *format, va_list args)
{
    // Both buffers are filled with snprintf, so an overlong reason or message is cut off and still
    // ends in a null.
    std::snprintf(r.id, sizeof r.id, "%s:%s", c.module, reason);
    const int lead = c.problem > 0
                         ? std::snprintf(r.message, sizeof r.message, "problem %d: ", c.problem)
                         : 0;
    // The text goes right behind the lead: for problem 3 the lead "problem 3: " is 11 characters,
    // so writing starts at byte 11 with 325 bytes left.
    std::vsnprintf(r.message + lead, sizeof r.message - std::size_t(lead), format, args);
}

} // namespace

bool fail(const Context &c, const char *reason, const char *format, ...)
{
    Report r;
    va_list args;
    va_start(args, format);
    compose(r, c, reason, format, args);
    // The list must be closed before the raise, because control does not come back from the next
    // call.
    va_end(args);
    // Passing the finished message through "%s" keeps a percent sign inside it from being read as
    // a second format.
    mexErrMsgIdAndTxt(r.id, "%s", r.message);
    return false;
}

void warn(const Context &c, const char *reason, const char *format, ...)
{
    Report r;
    va_list args;
    va_start(args, format);
    compose(r, c, reason, format, args);
    va_end(args);
    mexWarnMsgIdAndTxt(r.id, "%s", r.message);
}

bool is_real_double_full(const mxArray *a)
{
    return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

bool check_call(const Context &c, int nlhs, int nrhs, int required, int most,
                int most_outputs, const char *usage)
{
    if (nrhs < required || nrhs > most)
        return fail(c, "nargin", "needs %d input%s (%s) and optionally options, got %d",
                    required, required == 1 ? "" : "s", usage, nrhs);
    if (nlhs > most_outputs)
        return fail(c, "nargout", "returns at most %d output%s, %d requested", most_outputs,
                    most_outputs == 1 ? "" : "s", nlhs);
    return true;
}

bool check_memory(const Context &c, const host_memory::Need &need, const char *what)
{
    if (need.fits())
        return true;
    const double gib = 1024.0 * 1024.0 * 1024.0;
    // The byte counts become doubles before the division, so fractions survive: 1610612736 bytes
    // print as 1.5 GiB.
    return fail(c, "outOfMemory",
                "%s: %.3g GiB needed with the host's copy, more than the %.3g GiB of memory "
                "available",
                what, double(need.bytes) / gib, double(need.available) / gib);
}

bool check_real_double(const Context &c, const mxArray *a, const char *name)
{
    if (!mxIsDouble(a))
        return fail(c, "notDouble", "%s must be of class double", name);
    if (mxIsComplex(a))
        return fail(c, "notReal", "%s must be real", name);
    return true;
}

bool check_real_double_full(const Context &c, const mxArray *a, const char *name)
{
    if (!check_real_double(c, a, name))
        return false;
    if (mxIsSparse(a))
        return fail(c, "sparse", "%s must be a full (not sparse) array", name);
    return true;
}

bool check_real_double_sparse(const Context &c, const mxArray *a, const char *name)
{
    if (!check_real_double(c, a, name))
        return false;
    if (!mxIsSparse(a))
        return fail(c, "notSparse", "%s must be a sparse matrix", name);
    return true;
}

bool check_scalar(const Context &c, const mxArray *a, const char *name)
{
    if (mxGetNumberOfElements(a) != 1)
        return fail(c, "notScalar", "%s must be a scalar", name);
    return true;
}

bool check_length(const Context &c, const mxArray *a, const char *name, std::size_t needed,
                  const char *per)
{
    if (mxGetNumberOfElements(a) < needed)
        return fail(c, "tooShort", "%s must have at least %lu elements (%s)", name,
                    static_cast<unsigned long>(needed), per);
    return true;
}

bool check_verbosity(const Context &c, const mxArray *a, const char *name)
{
    // The short circuit guards the read below: an empty or sparse array is refused before its
    // first element is taken as the value.
    if (!check_real_double_full(c, a, name) || !check_scalar(c, a, name))
        return false;
    if (std::isnan(*mxGetPr(a)))
        return fail(c, "notFinite", "%s is NaN: it must be a number", name);
    return true;
}

int verbosity_of(const mxArray *a)
{
    const double t = std::trunc(*mxGetPr(a));
    // Written as a negated comparison so that NaN lands here too; 0.9 truncates to 0 and is
    // silent, while 2.9 goes on and gives 2.
    if (!(t > 0.0))
        return 0;
    // Converting a double beyond the int range is undefined, so Inf and huge values must leave
    // before the cast.
    if (t >= double(INT_MAX))
        return INT_MAX;
    return int(t);
}

// The array must already be known to be sparse, since its column starts are read at once. Starting
// from 0, each column's end is checked against its start and the capacity before its row indices
// are read, so the walk stays inside the allocated entries. Messages count columns from 1.
bool check_sparse_storage(const Context &c, const mxArray *a, const char *name)
{
    const mwIndex *jc = mxGetJc(a);
    const mwIndex *ir = mxGetIr(a);
    const std::size_t columns = mxGetN(a);
    const std::size_t rows = mxGetM(a);
    const std::size_t capacity = mxGetNzmax(a);
    if (jc[0] != 0)
        return fail(c, "badSparse", "%s has malformed sparse storage: column starts "
                    "do not begin at 0", name);
    for (std::size_t column = 0; column < columns; ++column) {
        const std::size_t first = jc[column];
        const std::size_t end = jc[column + 1];
        if (end < first || end > capacity)
            return fail(c, "badSparse", "%s has malformed sparse storage: bad extent "
                        "of column %lu", name, static_cast<unsigned long>(column + 1));
        for (std::size_t k = first; k < end; ++k) {
            // The cast to an unsigned type makes a negative index huge, so this one comparison
            // refuses it as well.
            const bool in_range = static_cast<std::size_t>(ir[k]) < rows;
            // The k > first guard keeps the comparison within one column and avoids reading before
            // the array at k = 0. With starts {0, 2, 3}, rows {1, 1, 0} fail at k = 1 as a
            // duplicate, but rows {0, 1, 0} pass, since the last entry opens a new column.
            if (!in_range || (k > first && ir[k] <= ir[k - 1]))
                return fail(c, "badSparse", "%s has malformed sparse storage: row "
                            "indices of column %lu not ascending below %lu",
                            name, static_cast<unsigned long>(column + 1),
                            static_cast<unsigned long>(rows));
        }
    }
    return true;
}

} // namespace gateway
