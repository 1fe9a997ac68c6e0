// Exponentials rounded to single precision, many at a time: the Gaussian
// kernel's values as the row cache keeps them. The host's exp takes one
// argument per call and was a quarter of a low-dimensional solve.
#ifndef PELKO_FLOAT_EXP_H
#define PELKO_FLOAT_EXP_H

namespace kernel {

// out[i] = static_cast<float>(std::exp(a[i])) for 0 <= i < count, bit for
// bit for every a (NaN, infinities and arguments whose exp overflows or
// underflows in float included): the same floats as the host's exp
// rounded, so a fill through here changes no value of the cache.
void exp_to_float(const double *a, int count, float *out);

} // namespace kernel

#endif
