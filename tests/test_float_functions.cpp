// The many-at-a-time exponential and powers against the host's exp and pow
// rounded to float, bit for bit: random arguments over the whole range,
// arguments whose values lie next to the half-way point between two floats
// (where a value a unit off in double rounds the other way), the ends of
// the range and the special values, at lengths around the unit's chunks.
#include "strict_fp.h"
#include "float_functions.h"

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

int power_mismatches(const std::vector<double> &a, int degree)
{
    std::vector<float> out(a.size(), 12345.0f);
    kernel::pow_to_float(a.data(), int(a.size()), degree, out.data());
    int wrong = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float expected = static_cast<float>(std::pow(a[i], double(degree)));
        if (bits(out[i]) != bits(expected) && ++wrong <= 3)
            ADD_FAILURE() << "pow(" << a[i] << ", " << degree << "): " << out[i]
                          << " against " << expected;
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
    std::uniform_real_distribution<double> exponent(-148.0, 126.0);  // subnormal floats too
    std::vector<double> a(count);
    for (double &x : a) {
        const float f = static_cast<float>(std::exp2(exponent(rng)));
        const float g = std::nextafter(f, std::numeric_limits<float>::infinity());
        x = std::log((double(f) + double(g)) / 2.0);
    }
    return a;
}

// The degree-th root of the midpoint of two neighbouring floats, with
// either sign: its power lies within a few ulps of the midpoint.
std::vector<double> roots_of_midpoints(int degree, std::size_t count, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> exponent(-148.0, 127.0);  // subnormal floats too
    std::vector<double> a(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float f = static_cast<float>(std::exp2(exponent(rng)));
        const float g = std::nextafter(f, std::numeric_limits<float>::infinity());
        const double root = std::pow((double(f) + double(g)) / 2.0, 1.0 / degree);
        a[i] = degree % 2 == 1 && i % 2 == 1 ? -root : root;
    }
    return a;
}

const int degrees[] = {1, 2, 3, 4, 5, 7, 10, 16, 31, 64};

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

TEST(FloatPow, EqualsTheHostsPowRoundedForEveryDegree)
{
    for (const int degree : degrees) {
        // A polynomial kernel's bases, gamma u'v + coef0, and far wider.
        EXPECT_EQ(power_mismatches(uniform(-4.0, 4.0, 1 << 16, unsigned(degree)), degree), 0)
            << "degree " << degree;
        const double reach = std::pow(2.0, 140.0 / degree);  // past float's range both ways
        EXPECT_EQ(power_mismatches(uniform(-reach, reach, 1 << 16, unsigned(100 + degree)),
                                   degree),
                  0)
            << "degree " << degree;
        std::vector<double> tiny = uniform(-1.0, 1.0, 1 << 12, unsigned(200 + degree));
        for (double &x : tiny)
            x *= std::pow(2.0, -130.0 / degree);  // powers below float's normal range
        EXPECT_EQ(power_mismatches(tiny, degree), 0) << "degree " << degree;
    }
}

TEST(FloatPow, EqualsTheHostsPowNextToHalfwayPoints)
{
    for (const int degree : degrees)
        EXPECT_EQ(power_mismatches(roots_of_midpoints(degree, 1 << 16, unsigned(degree)), degree),
                  0)
            << "degree " << degree;
}

TEST(FloatPow, SpecialValuesAtAnyLength)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> a = {nan, -nan, inf, -inf, 0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300,
                             1e300, -1e300, 1.8446744073709552e19, 3.4028234663852886e38};
    for (const int degree : degrees)
        EXPECT_EQ(power_mismatches(a, degree), 0) << "degree " << degree;
    for (const int count : {0, 1, 255, 256, 257, 1000}) {
        std::vector<double> b = uniform(-3.0, 3.0, std::size_t(count), unsigned(count));
        for (int i = 0; i < count; i += 41)
            b[std::size_t(i)] = i % 2 ? inf : nan;
        EXPECT_EQ(power_mismatches(b, 3), 0) << count << " arguments";
    }
}
