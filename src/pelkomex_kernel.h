// Kernel access for pelkomex: entries of the caller's dense, column-major,
// symmetric n-by-n matrix, read in place. Shared by the module and the
// benchmark so both measure the same path.
#ifndef PELKOMEX_KERNEL_H
#define PELKOMEX_KERNEL_H

#include <cstdint>

namespace pelkomex_kernel {

// Entry in row i, column j; the flat index is 64-bit so large n address
// the right element.
inline double entry(const double *A, int64_t n, int i, int j)
{
    return A[int64_t(i) + int64_t(j) * n];
}

// out[q - from] = float(A(k, kernel_index[q])). The matrix is symmetric, so
// row k is read down column k, along contiguous memory. Returns false when
// an entry read is NaN or infinite (v - v is then NaN); the test is folded
// into the loop without a branch, so that a clean row costs no more.
inline bool fill_row(const double *A, int64_t n, int k, const int *kernel_index,
                     int from, int to, float *out)
{
    const double *column = A + int64_t(k) * n;
    bool bad = false;
    for (int q = from; q < to; ++q) {
        const double v = column[kernel_index[q]];
        out[q - from] = float(v);
        bad |= !(v - v == 0.0);
    }
    return !bad;
}

} // namespace pelkomex_kernel

#endif
