// batch_bench: the pair method against the batch method on one RBF problem
// of n points in d dimensions (default 12000 x 784), both on one thread.
// The pair method fills its rows one at a time (row_fill), the batch method
// its blocks of rows in one call (block_fill). Both fills run the same
// plain loops over the data; the block's go in tiles of 16 rows by 256
// positions, so that the rows of a tile share each pass over the data, as
// a matrix product does. Entries agree bit for bit between the two fills.
//
//   batch_bench [n [d [C [q ...]]]]      (default 12000 784 1 64 128 256 512 1024)
//
// Data: ten clusters of points in [0, 1]^d with noise, labels by cluster
// parity, gamma = 1 / (d var). Prints per solve the seconds (and those
// spent in the fills), the steps, the entries filled (in rows of n), the
// objective and the gap at the end, and for the batch method the number
// of block_fill calls.
#include "pelko.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Data {
    int n = 0, d = 0;
    std::vector<float> X;  // d-major: X[t * n + i]
    double gamma = 0.0;
    long entries_filled = 0;  // by row_fill and block_fill
    double fill_seconds = 0.0;
    long blocks = 0;  // block_fill calls
};

Data make_data(int n, int d, std::vector<double> &y)
{
    Data D;
    D.n = n;
    D.d = d;
    D.X.resize(size_t(n) * size_t(d));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.35);
    const int clusters = 10;
    std::vector<double> centre(size_t(clusters) * size_t(d));
    for (double &c : centre)
        c = u(rng) < 0.3 ? u(rng) : 0.0;
    y.resize(size_t(n));
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i) {
        const int c = i % clusters;
        y[size_t(i)] = c % 2 == 0 ? 1.0 : -1.0;
        for (int t = 0; t < d; ++t) {
            const double at = centre[size_t(c) * size_t(d) + size_t(t)] + noise(rng);
            const double v = std::min(1.0, std::max(0.0, at));
            D.X[size_t(t) * size_t(n) + size_t(i)] = float(v);
            sum += v;
            squares += v * v;
        }
    }
    const double count = double(n) * double(d);
    D.gamma = 1.0 / (double(d) * (squares / count - (sum / count) * (sum / count)));
    return D;
}

// Adds the lifetime of the object to fill_seconds.
struct Clock {
    Data &D;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    explicit Clock(Data &D_) : D(D_) {}
    ~Clock()
    {
        D.fill_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Squared distances of the points rows[0 .. count-1] to the points
// index[from .. to-1] into out (count by to - from, row-major), each sum
// over the dimensions in order, so the same value for any tiling. The
// partners' coordinates are gathered once per dimension for all rows
// (a single row reads them in place). Wide vectors where the machine has
// them; no contraction into FMA, so every clone gives the same sums.
#if defined(__GNUC__) && defined(__ELF__) && defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void distances(const Data &D, const int *rows, int count, const int *index, int from, int to,
               double *out)
{
    const int width = to - from;
    std::fill(out, out + size_t(count) * size_t(width), 0.0);
    std::vector<double> partner(static_cast<size_t>(width));
    for (int t = 0; t < D.d; ++t) {
        const float *column = D.X.data() + size_t(t) * size_t(D.n);
        if (count == 1) {  // a single row reads its partners directly
            const double u = column[rows[0]];
            for (int q = 0; q < width; ++q) {
                const double e = u - double(column[index[from + q]]);
                out[q] += e * e;
            }
            continue;
        }
        for (int q = 0; q < width; ++q)
            partner[size_t(q)] = column[index[from + q]];
        for (int r = 0; r < count; ++r) {
            const double u = column[rows[r]];
            double *o = out + size_t(r) * size_t(width);
            for (int q = 0; q < width; ++q) {
                const double e = u - partner[size_t(q)];
                o[q] += e * e;
            }
        }
    }
}

double entry(int i, int j, void *closure)
{
    const auto *D = static_cast<const Data *>(closure);
    double s = 0.0;
    distances(*D, &i, 1, &j, 0, 1, &s);
    return std::exp(-D->gamma * s);
}

void row_fill(int k, const int *index, int from, int to, float *out, void *closure)
{
    auto *D = static_cast<Data *>(closure);
    const Clock clock(*D);
    std::vector<double> s(size_t(to - from));
    distances(*D, &k, 1, index, from, to, s.data());
    for (int q = from; q < to; ++q)
        out[q - from] = float(std::exp(-D->gamma * s[size_t(q - from)]));
    D->entries_filled += to - from;
}

// Tiles of 16 rows by 256 partners: their sums and one dimension of the
// partners stay in the first-level cache while the dimensions pass.
void block_fill(const int *rows, int count, const int *index, int n, float *out, void *closure)
{
    auto *D = static_cast<Data *>(closure);
    const Clock clock(*D);
    constexpr int tile = 256, tile_rows = 16;
    std::vector<double> s(static_cast<size_t>(tile * tile_rows));
    for (int q0 = 0; q0 < n; q0 += tile) {
        const int q1 = std::min(n, q0 + tile);
        for (int r0 = 0; r0 < count; r0 += tile_rows) {
            const int r1 = std::min(count, r0 + tile_rows);
            distances(*D, rows + r0, r1 - r0, index, q0, q1, s.data());
            for (int r = r0; r < r1; ++r)
                for (int q = q0; q < q1; ++q)
                    out[size_t(r) * size_t(n) + size_t(q)] = float(
                        std::exp(-D->gamma * s[size_t(r - r0) * size_t(q1 - q0) + size_t(q - q0)]));
        }
    }
    D->entries_filled += long(count) * n;
    ++D->blocks;
}

struct Result {
    double seconds, fill_seconds, w, gap;
    long blocks;
    int steps;
    double rows;  // entries filled, in rows of n
};

Result solve(Data &D, const std::vector<double> &y, double C, PELKO::Method method, int q)
{
    const int n = D.n;
    PELKO s(n);
    s.kernel_fn = entry;
    s.kernel_closure = &D;
    s.row_fill = row_fill;
    s.block_fill = block_fill;
    s.method = method;
    s.batch_size = q;
    s.verbosity = 0;
    for (int i = 0; i < n; ++i) {
        s.b[i] = y[size_t(i)];
        s.cmin[i] = std::min(0.0, C * y[size_t(i)]);
        s.cmax[i] = std::max(0.0, C * y[size_t(i)]);
    }
    D.entries_filled = 0;
    D.fill_seconds = 0.0;
    D.blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    const int r = s.run(true, true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r < 0)
        std::printf("error: %s\n", s.last_error);
    return {seconds, D.fill_seconds, s.w, s.g_hi - s.g_lo, D.blocks, r, double(D.entries_filled) / n};
}

} // namespace

int main(int argc, char **argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 12000;
    const int d = argc > 2 ? std::atoi(argv[2]) : 784;
    const double C = argc > 3 ? std::atof(argv[3]) : 1.0;
    std::vector<int> sizes;
    for (int a = 4; a < argc; ++a)
        sizes.push_back(std::atoi(argv[a]));
    if (sizes.empty())
        sizes = {64, 128, 256, 512, 1024};
    std::vector<double> y;
    Data D = make_data(n, d, y);
    std::printf("n %d d %d C %g gamma %.4g, one thread, cache 256 MB\n", n, d, C, D.gamma);
    const Result pairs = solve(D, y, C, PELKO::Method::pairs, 0);
    std::printf("pairs      : %8.2f s (fills %6.2f)  steps %6d  rows %6.0f  w %.6f  gap %.2e\n",
                pairs.seconds, pairs.fill_seconds, pairs.steps, pairs.rows, pairs.w, pairs.gap);
    for (const int q : sizes) {
        const Result batch = solve(D, y, C, PELKO::Method::batch, q);
        std::printf("batch %5d: %8.2f s (fills %6.2f)  steps %6d  rows %6.0f  w %.6f  gap %.2e"
                    "  (%.2fx)  blocks %ld\n",
                    q, batch.seconds, batch.fill_seconds, batch.steps, batch.rows, batch.w,
                    batch.gap,
                    pairs.seconds / batch.seconds, batch.blocks);
    }
    return 0;
}
