// kernel_fill_bench: ravelin's matrix fill alone (the kernel unit, no host),
// one data set of N points and 16 features against itself, Gaussian, into
// fresh memory as a module's output is, with one thread and with T.
//
//   kernel_fill_bench [T [N ...]]        defaults: all hardware threads; 5000 10000 20000
//
// Also times an embarrassingly parallel loop of exp calls with 1 and T
// threads: the speed-up the machine gives at that moment, against which the
// fill's own is to be read on a shared machine. Prints one JSON object per
// line; seconds are medians of 3 runs.
#include "kernel.h"
#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

double seconds_now()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

void no_poll() {}

struct Data {
    std::vector<std::size_t> start{0}, row;
    std::vector<double> value;
    kernel::SparseData view(std::size_t rows) const
    {
        kernel::SparseData X;
        X.rows = rows;
        X.columns = start.size() - 1;
        X.start = start.data();
        X.row = row.data();
        X.value = value.data();
        return X;
    }
};

// Values in 0..15 with about 7 % zeros, as in letter-recognition data.
Data letters_like(std::size_t n)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0.0, 15.0);
    Data d;
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t r = 0; r < 16; ++r) {
            const double v = u(rng);
            if (v >= 1.0) {
                d.row.push_back(r);
                d.value.push_back(v);
            }
        }
        d.start.push_back(d.row.size());
    }
    return d;
}

double fill_seconds(const kernel::SparseData &X, ThreadPool &pool)
{
    const std::size_t n = X.columns;
    const double gamma = 1.0 / (16 * 20.0);
    std::vector<double> runs;
    for (int r = 0; r < 3; ++r) {
        std::unique_ptr<double[]> out(new double[n * n]);  // untouched pages
        const double start = seconds_now();
        kernel::MatrixFill fill(kernel::Parameters(kernel::Code::gaussian, &gamma), X, X,
                                pool.size());
        fill.fill(pool, out.get(), no_poll, 0.1);
        runs.push_back(seconds_now() - start);
    }
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

double exp_loop_seconds(ThreadPool &pool)
{
    const int parts = 4 * pool.size();
    std::vector<double> sums(static_cast<std::size_t>(parts) * 8);
    const double start = seconds_now();
    pool.run(parts, [&](int part) {
        double s = 0;
        for (long i = 0; i < 200000000L / parts; ++i)
            s += std::exp(-double(i & 1023) * 1e-3);
        sums[static_cast<std::size_t>(part) * 8] = s;
    });
    return seconds_now() - start;
}

} // namespace

int main(int argc, char **argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : hardware_threads();
    std::vector<std::size_t> sizes;
    for (int a = 2; a < argc; ++a)
        sizes.push_back(static_cast<std::size_t>(std::atol(argv[a])));
    if (sizes.empty())
        sizes = {5000, 10000, 20000};
    ThreadPool one(1), all(threads);
    const double e1 = exp_loop_seconds(one), et = exp_loop_seconds(all);
    std::printf("{\"exp_loop\": true, \"threads\": %d, \"s_1\": %.3f, \"s_t\": %.3f, \"speedup\": %.2f}\n",
                threads, e1, et, e1 / et);
    for (std::size_t n : sizes) {
        const Data d = letters_like(n);
        const double s1 = fill_seconds(d.view(16), one);
        const double st = fill_seconds(d.view(16), all);
        std::printf("{\"n\": %zu, \"threads\": %d, \"s_1\": %.3f, \"s_t\": %.3f, \"speedup\": %.2f}\n",
                    n, threads, s1, st, s1 / st);
    }
    return 0;
}
