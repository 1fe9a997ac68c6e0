// block_fill_bench: the batch method's block fill (KernelRows::fill_block,
// Gaussian kernel) against the host BLAS's matrix product of the same shape,
// on one thread and on T: q rows of the block over n points of d features.
//
//   block_fill_bench [T [density]]      defaults: all hardware threads; 1 (dense)
//
// density below 1 makes the data sparse (compressed columns, that share of
// the entries nonzero), for the sparse fills; the products are then over the
// same data stored full, as a BLAS needs it. Rates are GFlop/s counting
// 2 q n d flops for every fill and product (the distances' extra work is not
// counted); seconds are medians of 3 runs (one run where a run takes over
// 4 s). sgemm and dgemm: C (n by q) = X' (n by d) * X(:, rows) (d by q),
// the data already converted for sgemm, as the product alone. The BLAS's
// thread count is set through openblas_set_num_threads where the library
// has it; other libraries run as they are and the line says so.
//
// blas_block: pelkodata's block_product 'blas' (kernel::BlasBlock), whole:
// conversion of the rows, the product, the Gaussian over the block; the
// partners' conversion is kept from the previous call, as in a solve
// (0 for sparse data, which it does not serve).
//
// Prints one JSON object per line.
#include "blas_block.h"
#include "kernel.h"
#include "thread_pool.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

extern "C" {
void sgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const float *alpha, const float *a, const int *lda, const float *b, const int *ldb,
            const float *beta, float *c, const int *ldc);
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const double *alpha, const double *a, const int *lda, const double *b,
            const int *ldb, const double *beta, double *c, const int *ldc);
}

namespace {

double seconds_now()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

double median_seconds(const std::function<void()> &run)
{
    std::vector<double> runs;
    for (int r = 0; r < 3; ++r) {
        const double start = seconds_now();
        run();
        runs.push_back(seconds_now() - start);
        if (runs.back() > 4.0)
            return runs.back();
    }
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

double rate(double flops, double seconds)
{
    return seconds > 0.0 ? flops / seconds * 1e-9 : 0.0;
}

using SetThreads = void (*)(int);

SetThreads blas_thread_setter()
{
    return reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
}

struct Data {
    std::size_t d, n;
    std::vector<double> full;              // column-major d by n
    std::vector<float> single;             // the same in float
    std::vector<std::size_t> start, row;   // the same as compressed columns
    std::vector<double> value;
    double gamma;
};

// Values in 0..1 (pixel-like), a `density` share of them nonzero.
Data make_data(std::size_t d, std::size_t n, double density)
{
    Data X{d, n, std::vector<double>(d * n), std::vector<float>(d * n), {0}, {}, {}, 0.0};
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t r = 0; r < d; ++r) {
            const bool on = density >= 1.0 || uniform(random) < density;
            const double v = on ? uniform(random) : 0.0;
            X.full[r + c * d] = v;
            X.single[r + c * d] = float(v);
            if (v != 0.0) {
                X.row.push_back(r);
                X.value.push_back(v);
            }
        }
        X.start.push_back(X.row.size());
    }
    X.gamma = 1.0 / (double(d) * 0.1);
    return X;
}

} // namespace

int main(int argc, char **argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : hardware_threads();
    const double density = argc > 2 ? std::atof(argv[2]) : 1.0;
    const SetThreads set_blas_threads = blas_thread_setter();
    const std::size_t sizes_n[] = {10000, 60000};
    const std::size_t sizes_d[] = {16, 128, 784};
    const int sizes_q[] = {256, 1024};

    for (const std::size_t d : sizes_d)
        for (const std::size_t n : sizes_n) {
            const Data X = make_data(d, n, density);
            kernel::FullData full{d, n, X.full.data()};
            kernel::SparseData sparse;
            sparse.rows = d;
            sparse.columns = n;
            sparse.start = X.start.data();
            sparse.row = X.row.data();
            sparse.value = X.value.data();
            const kernel::Parameters gauss(kernel::Code::gaussian, &X.gamma);
            std::vector<int> index(n);
            for (std::size_t i = 0; i < n; ++i)
                index[i] = int(i);
            for (const int q : sizes_q) {
                std::vector<int> rows(static_cast<std::size_t>(q));
                for (int r = 0; r < q; ++r)
                    rows[std::size_t(r)] = int((long(r) * 7919) % long(n));
                std::vector<float> rows_single(d * std::size_t(q));
                std::vector<double> rows_double(d * std::size_t(q));
                for (int r = 0; r < q; ++r)
                    for (std::size_t t = 0; t < d; ++t) {
                        rows_single[t + std::size_t(r) * d] = X.single[t + std::size_t(rows[r]) * d];
                        rows_double[t + std::size_t(r) * d] = X.full[t + std::size_t(rows[r]) * d];
                    }
                std::vector<float> out(n * std::size_t(q));
                std::vector<double> out_double(n * std::size_t(q));
                const double flops = 2.0 * double(q) * double(n) * double(d);
                double ours[2], single[2], twice[2], through[2] = {0.0, 0.0};
                const int counts[2] = {1, threads};
                for (int c = 0; c < 2; ++c) {
                    ThreadPool pool(counts[c]);
                    kernel::KernelRows fill = density >= 1.0 ? kernel::KernelRows(gauss, full)
                                                             : kernel::KernelRows(gauss, sparse);
                    fill.set_pool(&pool);
                    ours[c] = median_seconds([&] {
                        fill.fill_block(rows.data(), q, index.data(), int(n), out.data());
                    });
                    if (set_blas_threads != nullptr)
                        set_blas_threads(counts[c]);
                    if (density >= 1.0) {
                        kernel::BlasBlock blas(gauss, full);
                        blas.set_pool(&pool);
                        through[c] = median_seconds([&] {
                            blas.fill(rows.data(), q, index.data(), int(n), out.data());
                        });
                    }
                    const int m = int(n), k = int(d), cols = q;
                    const float one_f = 1.0f, zero_f = 0.0f;
                    const double one_d = 1.0, zero_d = 0.0;
                    single[c] = median_seconds([&] {
                        sgemm_("T", "N", &m, &cols, &k, &one_f, X.single.data(), &k,
                               rows_single.data(), &k, &zero_f, out.data(), &m);
                    });
                    twice[c] = median_seconds([&] {
                        dgemm_("T", "N", &m, &cols, &k, &one_d, X.full.data(), &k,
                               rows_double.data(), &k, &zero_d, out_double.data(), &m);
                    });
                }
                std::printf("{\"storage\": \"%s\", \"density\": %.2f, \"q\": %d, \"n\": %zu, "
                            "\"d\": %zu, \"threads\": %d, \"blas_threads_set\": %s, "
                            "\"ours_1\": %.1f, \"blas_block_1\": %.1f, \"sgemm_1\": %.1f, "
                            "\"dgemm_1\": %.1f, \"ours_t\": %.1f, \"blas_block_t\": %.1f, "
                            "\"sgemm_t\": %.1f, \"dgemm_t\": %.1f}\n",
                            density >= 1.0 ? "full" : "sparse", density, q, n, d, threads,
                            set_blas_threads != nullptr ? "true" : "false",
                            flops / ours[0] * 1e-9, rate(flops, through[0]),
                            flops / single[0] * 1e-9, flops / twice[0] * 1e-9,
                            flops / ours[1] * 1e-9, rate(flops, through[1]),
                            flops / single[1] * 1e-9, flops / twice[1] * 1e-9);
                std::fflush(stdout);
            }
        }
    return 0;
}
