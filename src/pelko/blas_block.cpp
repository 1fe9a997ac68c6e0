// Blocks of kernel rows through the host's single-precision matrix product.
#include "blas_block.h"
#include "thread_pool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(PELKO_BLAS_INT64)
typedef std::ptrdiff_t blas_int;
#else
typedef int blas_int;
#endif

#if defined(PELKO_BLAS_NO_UNDERSCORE)
#define sgemm_ sgemm
#endif

extern "C" void sgemm_(const char *transa, const char *transb, const blas_int *m,
                       const blas_int *n, const blas_int *k, const float *alpha, const float *a,
                       const blas_int *lda, const float *b, const blas_int *ldb,
                       const float *beta, float *c, const blas_int *ldc);

namespace kernel {

namespace {

// Entries of a part of the gather or the transform: fewer do not pay for
// the hand-off.
constexpr double entries_per_part = 65536.0;

template <class Task>
void split(ThreadPool *pool, int count, double entries, const Task &task)
{
    int parts = 1;
    if (pool != nullptr && pool->size() > 1)
        parts = int(std::max(1.0, std::min<double>(4.0 * pool->size(), entries / entries_per_part)));
    parts = std::max(1, std::min(parts, count));
    if (parts == 1) {
        task(0, count);
        return;
    }
    pool->run(parts, [&](int part) {
        task(int(int64_t(count) * part / parts), int(int64_t(count) * (part + 1) / parts));
    });
}

} // namespace

BlasBlock::BlasBlock(const Parameters &k, const FullData &X) : kernel_(k), X_(X) {}

bool BlasBlock::usable()
{
    if (usable_ < 0) {
        // Every inner product of single-precision values below `top` in
        // magnitude stays below rows * top^2 < FLT_MAX / 4.
        double top = 0.0;
        bool finite = true;
        const std::size_t entries = X_.rows * X_.columns;
        for (std::size_t e = 0; e < entries; ++e) {
            const double v = X_.value[e];
            finite &= v - v == 0.0;
            top = std::max(top, std::fabs(v));
        }
        const double limit = std::sqrt(double(FLT_MAX) / 4.0 / double(std::max<std::size_t>(X_.rows, 1)));
        usable_ = finite && top < limit && kernel_.code != Code::none &&
                  X_.rows <= std::size_t(INT32_MAX) && X_.columns <= std::size_t(INT32_MAX);
    }
    return usable_ == 1;
}

// panel(:, c) = float(X(:, columns[c])) for c < count, where held (when
// given) does not already name that column; held is then brought up to date.
void BlasBlock::gather(const int *columns, int count, float *panel, int *held) const
{
    const std::size_t d = X_.rows;
    split(pool_, count, double(count) * double(d), [&](int c0, int c1) {
        for (int c = c0; c < c1; ++c) {
            if (held != nullptr) {
                if (held[c] == columns[c])
                    continue;
                held[c] = columns[c];
            }
            const double *x = X_.column(std::size_t(columns[c]));
            float *p = panel + std::size_t(c) * d;
            for (std::size_t t = 0; t < d; ++t)
                p[t] = static_cast<float>(x[t]);
        }
    });
}

void BlasBlock::fill(const int *rows, int count, const int *index, int n, float *out)
{
    if (count <= 0 || n <= 0)
        return;
    const std::size_t d = X_.rows;
    if (kernel_.uses_distance() && norms_.empty()) {
        norms_.resize(X_.columns);
        for (std::size_t c = 0; c < X_.columns; ++c) {
            const double *x = X_.column(c);
            double sum = 0.0;
            for (std::size_t t = 0; t < d; ++t)
                sum += x[t] * x[t];
            norms_[c] = sum;
        }
    }
    rows_panel_.resize(std::size_t(count) * d);
    gather(rows, count, rows_panel_.data(), nullptr);
    // The partners change little from one block to the next (the active
    // set's order): only the positions whose column changed are converted.
    if (panel_columns_.size() < std::size_t(n)) {
        panel_.resize(std::size_t(n) * d);
        panel_columns_.resize(std::size_t(n), -1);
    }
    gather(index, n, panel_.data(), panel_columns_.data());
    if (d == 0) {
        std::fill(out, out + std::size_t(count) * std::size_t(n), 0.0f);
    } else {
        // out as a column-major n by count matrix: out(q, r) = panel(:, q)' rows(:, r).
        const blas_int m = n, columns = count, depth = blas_int(d), lead = blas_int(d),
                       lead_out = n;
        const float one = 1.0f, zero = 0.0f;
        sgemm_("T", "N", &m, &columns, &depth, &one, panel_.data(), &lead, rows_panel_.data(),
               &lead, &zero, out, &lead_out);
    }
    transform(rows, count, index, n, out);
}

void BlasBlock::transform(const int *rows, int count, const int *index, int n, float *out) const
{
    const std::size_t length = std::size_t(n);
    split(pool_, count, double(count) * double(n), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            float *row = out + std::size_t(r) * length;
            // The products, or the distances from them; each stretch is
            // read before its values are written over it.
            const bool distance = kernel_.uses_distance();
            const int own = rows[r];
            const double u = distance ? norms_[std::size_t(own)] : 0.0;
            kernel_.finish_each(n, row, [&](int q) {
                const double product = double(row[q]);
                const int partner = index[q];
                return !distance       ? product
                       : partner == own ? 0.0
                                       : std::max(0.0, u + norms_[std::size_t(partner)] -
                                                           2.0 * product);
            });
        }
    });
}

} // namespace kernel
