// Blocks of kernel rows from full data through the host's BLAS: the inner
// products of a block as one single-precision matrix product (sgemm), the
// kernel's transform in double over the block. The values are not the row
// fill's: see BlasBlock::fill for how far they may be from them.
//
// The BLAS is the one the process links (Octave's, MATLAB's libmwblas, or
// -lblas for the tests). Its Fortran integer is int unless
// PELKO_BLAS_INT64 is defined (MATLAB's BLAS takes ptrdiff_t); its name is
// sgemm_ unless PELKO_BLAS_NO_UNDERSCORE is (MATLAB's on Windows).
#ifndef PELKO_BLAS_BLOCK_H
#define PELKO_BLAS_BLOCK_H

#include "kernel.h"

#include <cstddef>
#include <vector>

class ThreadPool;

namespace kernel {

class BlasBlock {
public:
    // X stays the caller's; nothing is computed before the first fill.
    BlasBlock(const Parameters &k, const FullData &X);
    BlasBlock(const BlasBlock &) = delete;
    BlasBlock &operator=(const BlasBlock &) = delete;

    // The kernel's transform is split over the pool (null: inline); the
    // product runs on the calling thread, on as many threads as the BLAS
    // itself uses, while the pool is idle.
    void set_pool(ThreadPool *pool) { pool_ = pool; }

    // False for data a single-precision product could overflow, or that
    // holds an infinity or NaN: the exact fill serves those.
    bool usable();

    // out[r * n + q] = float(K(rows[r], index[q])), as KernelRows::fill_block
    // lays it out. Each inner product u'v is the BLAS's sum of the products
    // of u and v rounded to single precision; the Gaussian kernel's squared
    // distance is |u|^2 + |v|^2 - 2 u'v with the squared norms in double
    // (at least 0; exactly 0 where both are one column of X). For a given
    // BLAS and thread count the values are the same on every call.
    void fill(const int *rows, int count, const int *index, int n, float *out);

private:
    void gather(const int *columns, int count, float *panel, int *held) const;
    void transform(const int *rows, int count, const int *index, int n, float *out) const;

    const Parameters kernel_;
    const FullData X_;
    ThreadPool *pool_ = nullptr;
    int usable_ = -1;               // -1: not checked yet
    std::vector<double> norms_;     // squared norm of every column (Gaussian)
    std::vector<float> rows_panel_;
    std::vector<float> panel_;       // the partners' columns in single precision
    std::vector<int> panel_columns_; // the column of X each of panel_'s holds, -1: none
};

} // namespace kernel

#endif
