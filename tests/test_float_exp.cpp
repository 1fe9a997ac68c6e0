// The many-at-a-time exponential against the host's exp rounded to float,
// bit for bit: random arguments over the whole range, arguments whose
// exponentials lie next to the half-way point between two floats (where
// a value a unit off in double rounds the other way), the ends of the
// range and the special values, at lengths around the unit's chunks.
#include "strict_fp.h"
#include "float_exp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Positions whose floats differ from the host's, the first few reported.
int mismatches(const std::vector<double> &a)
{
    std::vector<float> out(a.size(), 12345.0f);
    kernel::exp_to_float(a.data(), int(a.size()), out.data());
    int wrong = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float expected = static_cast<float>(std::exp(a[i]));
        if (bits(out[i]) != bits(expected) && ++wrong <= 3)
            ADD_FAILURE() << "exp(" << a[i] << "): " << out[i] << " against " << expected;
    }
    return wrong;
}

std::vector<double> uniform(double low, double high, std::size_t count, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> pick(low, high);
    std::vector<double> a(count);
    for (double &x : a)
        x = pick(rng);
    return a;
}

// log of the midpoint of two neighbouring floats: exp of it is within an
// ulp or two of the midpoint, so the host's rounding of it decides.
std::vector<double> near_midpoints(std::size_t count, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> exponent(-125.0, 126.0);
    std::vector<double> a(count);
    for (double &x : a) {
        const float f = static_cast<float>(std::exp2(exponent(rng)));
        const float g = std::nextafter(f, std::numeric_limits<float>::infinity());
        x = std::log((double(f) + double(g)) / 2.0);
    }
    return a;
}

} // namespace

TEST(FloatExp, EqualsTheHostsExpRoundedOverTheWholeRange)
{
    EXPECT_EQ(mismatches(uniform(-110.0, 100.0, 1 << 20, 1)), 0);
    // A Gaussian kernel's arguments: -gamma |u - v|^2.
    EXPECT_EQ(mismatches(uniform(-20.0, 0.0, 1 << 20, 2)), 0);
}

TEST(FloatExp, EqualsTheHostsExpNextToHalfwayPoints)
{
    EXPECT_EQ(mismatches(near_midpoints(1 << 20, 3)), 0);
}

TEST(FloatExp, SpecialValuesAndTheEndsOfTheRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> a = {
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        inf, -inf, 0.0, -0.0, 1e-300, -1e-300,
        -87.0, std::nextafter(-87.0, -inf), 88.0, std::nextafter(88.0, inf),
        -87.33654475, -103.0, -103.97, -104.5, -745.2, -746.0,   // float subnormals and zero
        88.72283905, 88.73, 709.78, 710.0, -1e308, 1e308};        // float overflow
    EXPECT_EQ(mismatches(a), 0);
}

// Lengths around the chunks and the vectors, with an out-of-range argument
// among in-range ones at every place of a chunk.
TEST(FloatExp, AnyLengthAndPlace)
{
    for (const int count : {0, 1, 3, 7, 8, 9, 255, 256, 257, 511, 513, 1000}) {
        std::vector<double> a = uniform(-30.0, 1.0, std::size_t(count), unsigned(count));
        for (int i = 0; i < count; i += 37)
            a[std::size_t(i)] = i % 2 ? -200.0 : std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(mismatches(a), 0) << count << " arguments";
    }
    float untouched = 7.0f;
    kernel::exp_to_float(nullptr, 0, &untouched);
    EXPECT_EQ(untouched, 7.0f);
}
