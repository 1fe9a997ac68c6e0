// Decoding fuzz bytes into the values the targets need. Doubles come mostly
// from a table of edge values (zeros of both signs, the eps_small boundary,
// the inf_bound scale, infinities, NaN, subnormals), since random bit
// patterns almost never hit them.
#ifndef PELKO_TESTS_FUZZ_INPUT_H
#define PELKO_TESTS_FUZZ_INPUT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace fuzz {

inline double edge_double(FuzzedDataProvider &in)
{
    static const double table[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 3.0, 10.0, -10.0, 0.1,
        1e-20, -1e-20, 1e-21, -1e-21, 2e-20, 1e20, -1e20, 1e30, -1e30,
        1e300, -1e300, 1e-300,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),
        2.9, -0.3, 0.9, 2.7, 1.5, 2147483648.0, -2147483649.0, 4294967296.0};
    constexpr unsigned count = sizeof table / sizeof table[0];
    const unsigned pick = in.ConsumeIntegral<uint8_t>();
    if (pick < count)
        return table[pick];
    if (pick < 200)  // small integers and halves: well-scaled problems
        return (int(in.ConsumeIntegral<uint8_t>()) - 128) / 16.0;
    return in.ConsumeFloatingPoint<double>();
}

// Mostly finite and moderate values, for data that should solve normally.
inline double moderate_double(FuzzedDataProvider &in)
{
    return (int(in.ConsumeIntegral<uint8_t>()) - 128) / 16.0;
}

} // namespace fuzz

#endif
