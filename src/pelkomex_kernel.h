// Kernel access for pelkomex: entries of the caller's dense, column-major,
// symmetric n-by-n matrix, read in place. Shared by the module and the
// benchmark so both measure the same path.
#ifndef PELKOMEX_KERNEL_H
#define PELKOMEX_KERNEL_H

#include <cstdint>
#include <cstring>

namespace pelkomex_kernel {

// Entry in row i, column j; the flat index is 64-bit so large n address
// the right element.
inline double entry(const double *A, int64_t n, int i, int j)
{
    return A[int64_t(i) + int64_t(j) * n];
}

// out[q - from] = float(A(k, kernel_index[q])). The matrix is symmetric, so
// row k is read down column k, along contiguous memory. Returns false when
// an entry is NaN or infinite as a float: NaN, an infinity, or a finite
// double beyond single precision. f - f is +0 for every finite f and NaN
// otherwise, so OR-ing its bits flags them: a reduction the compiler
// vectorises with the fill, where a bool would stop it.
inline bool fill_row(const double *A, int64_t n, int k, const int *kernel_index,
                     int from, int to, float *out)
{
    const double *column = A + int64_t(k) * n;
    uint32_t flags = 0;
    for (int q = from; q < to; ++q) {
        const float f = float(column[kernel_index[q]]);
        out[q - from] = f;
        const float zero_if_finite = f - f;
        uint32_t bits;
        std::memcpy(&bits, &zero_if_finite, sizeof bits);
        flags |= bits;
    }
    return flags == 0;
}

} // namespace pelkomex_kernel

#endif
