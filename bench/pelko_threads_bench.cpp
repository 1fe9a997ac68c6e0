// pelko_threads_bench: the solver's own time with its sweeps on 1, 2, 4, 8
// threads, on the pelkomex path (bulk row fill from a matrix held in
// memory). The matrix is a Gaussian kernel over n points of six clusters
// in 4 dimensions, labels by cluster, stored in single precision to halve
// its memory (the solver's rows are single precision anyway).
//
//   pelko_threads_bench N C REPS THREADS...
//
// Runs every thread count once per repetition, in rotated order, and
// prints per count the median seconds, the ratio to one thread, the steps
// and whether x is bit for bit the one-thread x.
#include "pelko.h"
#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Matrix {
    int n;
    std::vector<float> entries;  // row-major, symmetric
};

double entry(int i, int j, void *closure)
{
    const auto *m = static_cast<const Matrix *>(closure);
    return m->entries[size_t(i) * size_t(m->n) + size_t(j)];
}

void fill(int k, const int *kernel_index, int from, int to, float *out, void *closure)
{
    const auto *m = static_cast<const Matrix *>(closure);
    const float *row = &m->entries[size_t(k) * size_t(m->n)];
    for (int q = from; q < to; ++q)
        out[q - from] = row[kernel_index[q]];
}

Matrix clusters(int n, std::vector<double> &y)
{
    const int d = 4;
    std::mt19937 rng(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> X(size_t(n) * d);
    y.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const int cluster = i % 6;
        y[size_t(i)] = cluster < 3 ? 1.0 : -1.0;
        for (int t = 0; t < d; ++t)
            X[size_t(i) * d + size_t(t)] = normal(rng) + ((cluster * 7 + t * 3) % 5) * 0.6;
    }
    const double gamma = 1.0 / (d * 1.5);
    Matrix m{n, std::vector<float>(size_t(n) * size_t(n))};
    const int workers = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (int i = w; i < n; i += workers)
                for (int j = 0; j < n; ++j) {
                    double s = 0.0;
                    for (int t = 0; t < d; ++t) {
                        const double diff = X[size_t(i) * d + size_t(t)] - X[size_t(j) * d + size_t(t)];
                        s += diff * diff;
                    }
                    m.entries[size_t(i) * size_t(n) + size_t(j)] = float(std::exp(-gamma * s));
                }
        });
    for (std::thread &t : threads)
        t.join();
    return m;
}

struct Result {
    double seconds;
    int steps;
    std::vector<double> x;
};

Result solve(Matrix &m, const std::vector<double> &y, double C, int threads)
{
    ThreadPool pool(threads);
    PELKO s(m.n);
    s.kernel_fn = entry;
    s.row_fill = fill;
    s.kernel_closure = &m;
    s.verbosity = 0;
    s.maxcachesize = int64_t(1024) << 20;
    s.pool = threads > 1 ? &pool : nullptr;
    for (int i = 0; i < m.n; ++i) {
        s.b[i] = y[size_t(i)];
        s.cmin[i] = std::min(0.0, C * y[size_t(i)]);
        s.cmax[i] = std::max(0.0, C * y[size_t(i)]);
    }
    const auto start = std::chrono::steady_clock::now();
    const int steps = s.run(true, true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, steps, std::vector<double>(s.x, s.x + m.n)};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: pelko_threads_bench N C REPS THREADS...\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const double C = std::atof(argv[2]);
    const int reps = std::max(1, std::atoi(argv[3]));
    std::vector<int> counts;
    for (int a = 4; a < argc; ++a)
        counts.push_back(std::max(1, std::atoi(argv[a])));
    std::vector<double> y;
    Matrix m = clusters(n, y);

    std::vector<std::vector<double>> seconds(counts.size());
    std::vector<Result> last(counts.size());
    for (int r = 0; r < reps; ++r)
        for (size_t k = 0; k < counts.size(); ++k) {
            const size_t c = (k + size_t(r)) % counts.size();
            last[c] = solve(m, y, C, counts[c]);
            seconds[c].push_back(last[c].seconds);
        }
    double base = 0.0;
    std::printf("n %d C %g, median of %d\n", n, C, reps);
    for (size_t c = 0; c < counts.size(); ++c) {
        std::sort(seconds[c].begin(), seconds[c].end());
        const double median = seconds[c][seconds[c].size() / 2];
        if (c == 0)
            base = median;
        const bool same = last[c].steps == last[0].steps &&
                          std::memcmp(last[c].x.data(), last[0].x.data(),
                                      last[0].x.size() * sizeof(double)) == 0;
        std::printf("threads %2d  %7.3f s  x%.2f  steps %d  %s\n", counts[c], median,
                    base / median, last[c].steps, same ? "same x" : "DIFFERENT x");
    }
    return 0;
}
