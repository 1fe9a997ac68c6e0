// The kernels' functions of many arguments at once, rounded to single
// precision: the values as the row cache keeps them. The host's exp and
// pow take one argument per call; they were a quarter of a Gaussian
// low-dimensional solve and two fifths of a polynomial one.
#ifndef PELKO_FLOAT_FUNCTIONS_H
#define PELKO_FLOAT_FUNCTIONS_H

namespace kernel {

// out[i] = static_cast<float>(std::exp(a[i])) for 0 <= i < count, bit for
// bit for every a (NaN, infinities and arguments whose exp overflows or
// underflows in float included): the same floats as the host's exp
// rounded, so a fill through here changes no value of the cache.
void exp_to_float(const double *a, int count, float *out);

// Arguments per call from which these functions run at full speed: fewer
// pay their set-up (bench/NOTES.md).
constexpr int full_speed_count = 128;

// The powers whose exponent pow_to_float takes.
constexpr int lowest_power = 1;
constexpr int highest_power = 64;

// out[i] = static_cast<float>(std::pow(a[i], double(degree))) for
// 0 <= i < count and lowest_power <= degree <= highest_power, bit for bit
// for every a, as exp_to_float is for exp.
void pow_to_float(const double *a, int count, int degree, float *out);

} // namespace kernel

#endif
