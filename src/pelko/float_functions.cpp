// Functions of many arguments rounded to float without a call per
// argument. A branch-free double-precision value, vectorised, comes within
// a few units of the last place of a double of the true value, as the
// host's function does; both then round to the same float unless the value
// lies within a few such units of the half-way point between two floats.
// Those rare arguments, and all where the float result would not be a
// normal number, take the host's function itself, so every float is the
// one the host's function rounds to.
#include "strict_fp.h"
#include "float_functions.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kernel {

namespace {

#if defined(__GNUC__) && defined(__ELF__) && (defined(__x86_64__) || defined(__i386__))
#define PELKO_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define PELKO_VECTOR_CLONES
#endif

// exp(a) in [2^-126, 2^127) for every a in this range: float results are
// normal there, and 2^k below is a normal double.
constexpr double lowest = -87.0;
constexpr double highest = 88.0;

// Units of a double's last place within which a value counts as near a
// half-way point. The close exp is within 4 of the true value, a power by
// repeated squaring within its number of products (at most 63 for
// highest_power), the host's functions within 1; the margin costs a host
// call per million values or so.
constexpr int64_t tie_slack = 256;

constexpr double inv_ln2 = 1.4426950408889634;
// ln 2 in two parts: k * ln2_hi is exact for |k| < 2^20.
constexpr double ln2_hi = 6.93147180369123816490e-01;
constexpr double ln2_lo = 1.90821492927058770002e-10;
// 1.5 * 2^52: adding it rounds to an integer, held in the low bits.
constexpr double shifter = 6755399441055744.0;

inline uint64_t bits_of(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline double double_of(uint64_t u)
{
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// exp(a) for a in [lowest, highest]: a = k ln2 + r with |r| <= ln2 / 2,
// exp(r) by its Taylor series to r^13 (the rest is below 1e-17 of it), and
// 2^k written into the exponent field.
inline double exp_close(double a)
{
    const double shifted = a * inv_ln2 + shifter;
    const double k = shifted - shifter;
    const double r = (a - k * ln2_hi) - k * ln2_lo;
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // The low bits of `shifted` hold k; k + 1023 is the exponent field.
    const uint64_t scale = (bits_of(shifted) + 1023u) << 52;
    return p * double_of(scale);
}

// Whether v is so near the half-way point of two floats that another value
// within tie_slack units of the double's last place might round the other
// way: the 29 bits a float drops are then near 2^28. A mask of all ones or
// zeros, in the bits' own width, so that the loop below vectorises.
inline uint64_t near_half(double v)
{
    const uint64_t dropped = bits_of(v) & ((uint64_t(1) << 29) - 1);
    const uint64_t above = dropped + uint64_t(tie_slack) - (uint64_t(1) << 28);
    return above < uint64_t(2 * tie_slack) ? ~uint64_t(0) : 0;
}

// Arguments taken at once: the flags stay on the stack.
constexpr int chunk = 256;

// Writes the close values and marks the positions that need the host's exp:
// arguments outside the close exp's range (NaN included) and values near a
// half-way point. Returns whether any does.
PELKO_VECTOR_CLONES
bool exp_chunk(const double *__restrict a, int count, float *__restrict out,
               uint64_t *__restrict host)
{
    uint64_t any = 0;
    for (int i = 0; i < count; ++i) {
        // Out of range, a is clamped so that the exponent field stays in
        // bounds; its value is replaced below.
        const double x = a[i] < lowest ? lowest : (a[i] > highest ? highest : a[i]);
        const double v = exp_close(x);
        out[i] = static_cast<float>(v);
        const uint64_t outside = x == a[i] ? 0 : ~uint64_t(0);
        const uint64_t h = outside | near_half(v);
        host[i] = h;
        any |= h;
    }
    return any != 0;
}

// The float range's normal values, in double: a result outside them (or
// NaN) takes the host's function.
constexpr double smallest_normal = 1.1754943508222875e-38;  // 2^-126
constexpr double largest_float = 3.4028234663852886e+38;

// base^degree by repeated squaring, the powers' bits a pass each over the
// chunk so that every pass vectorises; marks what needs the host's pow.
PELKO_VECTOR_CLONES
bool pow_chunk(const double *__restrict a, int count, int degree, float *__restrict out,
               uint64_t *__restrict host, double *__restrict result, double *__restrict square)
{
    for (int i = 0; i < count; ++i) {
        result[i] = 1.0;
        square[i] = a[i];
    }
    for (int e = degree;;) {
        if (e & 1)
            for (int i = 0; i < count; ++i)
                result[i] *= square[i];
        e >>= 1;
        if (e == 0)
            break;
        for (int i = 0; i < count; ++i)
            square[i] *= square[i];
    }
    uint64_t any = 0;
    for (int i = 0; i < count; ++i) {
        const double v = result[i];
        const double size = v < 0.0 ? -v : v;
        out[i] = static_cast<float>(v);
        const uint64_t outside =
            size >= smallest_normal && size <= largest_float ? 0 : ~uint64_t(0);
        const uint64_t h = outside | near_half(v);
        host[i] = h;
        any |= h;
    }
    return any != 0;
}

// Each chunk through close(first, length, out, host), which writes the
// close values and marks what needs the host's function; the marked ones
// then through host_value(argument).
template <class Close, class HostValue>
void by_chunks(const double *a, int count, float *out, Close close, HostValue host_value)
{
    uint64_t host[chunk];
    for (int first = 0; first < count; first += chunk) {
        const int length = count - first < chunk ? count - first : chunk;
        if (!close(a + first, length, out + first, host))
            continue;
        for (int i = 0; i < length; ++i)
            if (host[i])
                out[first + i] = static_cast<float>(host_value(a[first + i]));
    }
}

} // namespace

void pow_to_float(const double *a, int count, int degree, float *out)
{
    double result[chunk], square[chunk];
    by_chunks(
        a, count, out,
        [&](const double *from, int length, float *to, uint64_t *host) {
            return pow_chunk(from, length, degree, to, host, result, square);
        },
        [degree](double x) { return std::pow(x, double(degree)); });
}

void exp_to_float(const double *a, int count, float *out)
{
    by_chunks(a, count, out, exp_chunk, [](double x) { return std::exp(x); });
}

} // namespace kernel
