// The solver's row fill from data, as pelkodata runs it: one kernel row of
// n positions computed from the points (Gaussian kernel), by thread count,
// for full and for sparse storage of the same data.
//
//   row_fill_bench [n [d [threads ...]]]     (default 20000 16 1 2 4 8 15)
//
// Data: d integer features in 0..15 (about 7 % zeros), gamma = 1/(d var).
// Each line is one JSON record: microseconds per row (median of 5 rounds of
// 200 rows each), and whether the rows equal those of one thread bit for bit.
#include "kernel.h"
#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Data {
    std::size_t d, n;
    std::vector<double> full;                 // column-major d by n
    std::vector<std::size_t> start, row;      // the same as compressed columns
    std::vector<double> value;
    double gamma;
};

Data make_data(std::size_t d, std::size_t n)
{
    Data X{d, n, std::vector<double>(d * n), {0}, {}, {}, 0.0};
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> uniform(0.0, 15.0);
    double sum = 0.0, squares = 0.0;
    for (double &v : X.full) {
        v = uniform(random);
        v = v < 1.0 ? 0.0 : double(long(v + 0.5));
        sum += v;
        squares += v * v;
    }
    const double count = double(d * n);
    X.gamma = 1.0 / (double(d) * (squares / count - (sum / count) * (sum / count)));
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t r = 0; r < d; ++r)
            if (X.full[r + c * d] != 0.0) {
                X.row.push_back(r);
                X.value.push_back(X.full[r + c * d]);
            }
        X.start.push_back(X.row.size());
    }
    return X;
}

double microseconds_per_row(kernel::KernelRows &rows, const std::vector<int> &index, int n,
                            std::vector<float> &out, std::vector<float> &all_rows)
{
    const int count = 200;
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < count; ++t) {
            const int k = int((long(t) * 7919) % n);
            rows.fill(k, index.data(), 0, n, out.data());
            if (round == 0)
                std::copy(out.begin(), out.end(), all_rows.begin() + long(t) * n);
        }
        rounds.push_back(std::chrono::duration<double, std::micro>(
                             std::chrono::steady_clock::now() - start).count() / count);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t n = argc > 1 ? std::size_t(std::atol(argv[1])) : 20000;
    const std::size_t d = argc > 2 ? std::size_t(std::atol(argv[2])) : 16;
    std::vector<int> thread_counts;
    for (int a = 3; a < argc; ++a)
        thread_counts.push_back(std::atoi(argv[a]));
    if (thread_counts.empty())
        thread_counts = {1, 2, 4, 8, 15};

    const Data X = make_data(d, n);
    kernel::FullData full;
    full.rows = d;
    full.columns = n;
    full.value = X.full.data();
    kernel::SparseData sparse;
    sparse.rows = d;
    sparse.columns = n;
    sparse.start = X.start.data();
    sparse.row = X.row.data();
    sparse.value = X.value.data();
    const double gamma = X.gamma;
    const kernel::Parameters gauss(kernel::Code::gaussian, &gamma);

    std::vector<int> index(n);
    for (std::size_t i = 0; i < n; ++i)
        index[i] = int(i);
    std::vector<float> out(n);
    for (const char *storage : {"full", "sparse"}) {
        const bool is_full = std::strcmp(storage, "full") == 0;
        std::vector<float> reference(200 * n), rows_now(200 * n);
        for (int threads : thread_counts) {
            ThreadPool pool(threads);
            kernel::KernelRows rows = is_full ? kernel::KernelRows(gauss, full)
                                              : kernel::KernelRows(gauss, sparse);
            rows.set_pool(&pool);
            const double us = microseconds_per_row(rows, index, int(n), out, rows_now);
            if (threads == thread_counts.front())
                reference = rows_now;
            const bool same = std::memcmp(reference.data(), rows_now.data(),
                                          reference.size() * sizeof(float)) == 0;
            std::printf("{\"storage\": \"%s\", \"n\": %zu, \"d\": %zu, \"threads\": %d, "
                        "\"us_per_row\": %.1f, \"same_as_first\": %s}\n",
                        storage, n, d, threads, us, same ? "true" : "false");
            std::fflush(stdout);
        }
    }
    return 0;
}
