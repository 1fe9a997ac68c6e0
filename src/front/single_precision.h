// Kernel values as the solver's row cache holds them: in single precision.
// A finite double beyond the float range becomes an infinity there, and a
// solve over such rows ends in a meaningless "convergence" (no support
// vectors, a gap of 2 in double); so the modules refuse such values as
// they refuse NaN and infinities, with a message that says what to do.
#ifndef FRONT_SINGLE_PRECISION_H
#define FRONT_SINGLE_PRECISION_H

#include "front/solve_front.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace single_precision {

// float(v) is finite: false for NaN, the infinities and finite values that
// round beyond the largest float. f - f is +0 for every finite f, NaN else.
inline bool fits(double v)
{
    const float f = float(v);
    return f - f == 0.0f;
}

// Whether any of count floats is NaN or an infinity, read as their bits:
// an exponent field of all ones carries into the sign bit, so that the
// test over a row vectorises.
inline bool any_not_finite(const float *f, std::size_t count)
{
    uint32_t carried = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, f + i, sizeof bits);
        carried |= (bits & 0x7f800000u) + 0x00800000u;
    }
    return (carried & 0x80000000u) != 0;
}

// What a kernel callback throws for entry (row, column) holding v, an
// entry that fits() refused.
inline solve_front::NotFinite refusal(int64_t row, int64_t column, double v)
{
    return {row, column, v, std::isfinite(v)};
}

} // namespace single_precision

#endif
