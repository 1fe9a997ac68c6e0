// Kernel values as the solver's row cache holds them: in single precision.
// A finite double beyond the float range becomes an infinity there, and a
// solve over such rows ends in a meaningless "convergence" (no support
// vectors, a gap of 2 in double); so the modules refuse such values as
// they refuse NaN and infinities, with a message that says what to do.
#ifndef SINGLE_PRECISION_H
#define SINGLE_PRECISION_H

#include "solve_front.h"

#include <cmath>
#include <cstdint>

namespace single_precision {

// float(v) is finite: false for NaN, the infinities and finite values that
// round beyond the largest float. f - f is +0 for every finite f, NaN else.
inline bool fits(double v)
{
    const float f = float(v);
    return f - f == 0.0f;
}

// What a kernel callback throws for entry (row, column) holding v, an
// entry that fits() refused.
inline solve_front::NotFinite refusal(int64_t row, int64_t column, double v)
{
    return {row, column, v, std::isfinite(v)};
}

// Raises <module>:notFinite for the entry bad names in the matrix called
// name ("A", "K"); problem > 0 names the problem of a multi-problem call.
// Declared bool like solve_front::fail, from which the host never returns.
inline bool fail(const char *module, const char *name, const solve_front::NotFinite &bad,
                 int problem = 0)
{
    const long long i = static_cast<long long>(bad.row + 1);
    const long long j = static_cast<long long>(bad.column + 1);
    solve_front::fail_problem = problem;
    if (bad.beyond_single)
        return solve_front::fail(module, "notFinite",
                          "%s(%lld, %lld) = %g exceeds single precision (at most "
                          "3.4e+38), in which the solver caches kernel rows: scale "
                          "the data",
                          name, i, j, bad.value);
    return solve_front::fail(module, "notFinite", "%s(%lld, %lld) is not finite", name, i, j);
}

} // namespace single_precision

#endif
