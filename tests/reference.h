// Shared helpers of the solver-core tests: a logging kernel over a dense
// matrix, an output hook that captures every report, and references that
// do not use the solver (exact gradients, gaps, objectives, and an
// exhaustive solver for tiny problems).
#ifndef PELKO_TESTS_REFERENCE_H
#define PELKO_TESTS_REFERENCE_H

#include "pelko.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ref {

// ---- kernel over a dense matrix, with a call log -----------------------------

// A symmetric m by m matrix handed to the solver through kernel_fn. Kernel
// index k >= 0 addresses row k; a negative index k addresses row ~k, so
// tests can hand out negative indices and still know which value they mean.
struct DenseKernel {
    int m = 0;
    std::vector<double> a;                 // row-major
    std::vector<std::pair<int, int>> log;  // every (i, j) the solver asked for

    DenseKernel() = default;
    explicit DenseKernel(int m_) : m(m_), a(size_t(m_) * size_t(m_), 0.0) {}

    static int row_of(int k) { return k < 0 ? ~k : k; }
    double &at(int i, int j) { return a[size_t(i) * size_t(m) + size_t(j)]; }
    double at(int i, int j) const { return a[size_t(i) * size_t(m) + size_t(j)]; }
    // The value of kernel indices k and l.
    double value(int k, int l) const { return at(row_of(k), row_of(l)); }
    // The value the solver works with: rounded to single precision.
    double stored(int k, int l) const { return double(float(value(k, l))); }

    static double call(int i, int j, void *closure)
    {
        auto *self = static_cast<DenseKernel *>(closure);
        self->log.emplace_back(i, j);
        return self->value(i, j);
    }
    void attach(PELKO &s) { s.kernel_fn = &DenseKernel::call; s.kernel_closure = this; }
};

// ---- captured output ---------------------------------------------------------

// Installs a hook that appends every report to `text`; restores the
// previous hook when it goes out of scope.
class CapturedOutput {
public:
    CapturedOutput() : saved_(pelko_print) { current() = this; pelko_print = &hook; }
    ~CapturedOutput() { pelko_print = saved_; current() = nullptr; }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    std::string text;
    std::vector<bool> flushes;  // the flush flag of every print, in order

private:
    static CapturedOutput *&current() { static CapturedOutput *c = nullptr; return c; }
    static void hook(bool flush, const char *format, va_list args)
    {
        char buffer[1024];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        current()->text += buffer;
        current()->flushes.push_back(flush);
    }
    PrintFunction saved_;
};

// ---- problems ----------------------------------------------------------------

// A problem in the caller's order: the solver sees A(p, q) =
// kernel.value(kernel_index[p], kernel_index[q]).
struct Problem {
    DenseKernel kernel;
    std::vector<int> kernel_index;
    std::vector<double> b, cmin, cmax, x0;
    bool sum_constraint = true;

    int n() const { return int(b.size()); }
    // The single-precision matrix entry of variables p and q, in double.
    double a(int p, int q) const { return kernel.stored(kernel_index[size_t(p)], kernel_index[size_t(q)]); }

    // Copies the problem into a solver built for n() variables.
    void load(PELKO &s)
    {
        kernel.attach(s);
        for (int p = 0; p < n(); ++p) {
            s.kernel_index[p] = kernel_index[size_t(p)];
            s.b[p] = b[size_t(p)];
            s.cmin[p] = cmin[size_t(p)];
            s.cmax[p] = cmax[size_t(p)];
            s.x[p] = x0[size_t(p)];
        }
        s.sum_constraint = sum_constraint;
    }
};

inline Problem identity_problem(int n)
{
    Problem p;
    p.kernel = DenseKernel(n);
    p.kernel_index.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        p.kernel_index[size_t(i)] = i;
    p.b.assign(size_t(n), 0.0);
    p.cmin.assign(size_t(n), 0.0);
    p.cmax.assign(size_t(n), 0.0);
    p.x0.assign(size_t(n), 0.0);
    return p;
}

// Gaussian kernel over m random points in `dim` dimensions.
inline DenseKernel rbf_kernel(int m, int dim, double gamma, std::mt19937 &rng)
{
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> pts(size_t(m) * size_t(dim));
    for (double &v : pts)
        v = normal(rng);
    DenseKernel k(m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            double d2 = 0.0;
            for (int t = 0; t < dim; ++t) {
                const double d = pts[size_t(i * dim + t)] - pts[size_t(j * dim + t)];
                d2 += d * d;
            }
            k.at(i, j) = std::exp(-gamma * d2);
        }
    return k;
}

// The dual of a soft-margin SVM with labels y: b = y, box between 0 and C*y.
inline Problem svm_problem(int n, double C, double gamma, unsigned seed)
{
    std::mt19937 rng(seed);
    Problem p = identity_problem(n);
    p.kernel = rbf_kernel(n, 3, gamma, rng);
    std::bernoulli_distribution coin(0.5);
    for (int i = 0; i < n; ++i) {
        const double y = coin(rng) ? 1.0 : -1.0;
        p.b[size_t(i)] = y;
        p.cmin[size_t(i)] = std::min(0.0, C * y);
        p.cmax[size_t(i)] = std::max(0.0, C * y);
    }
    return p;
}

// ---- exact references --------------------------------------------------------

// b - A x in double, from the single-precision matrix.
inline std::vector<double> gradient(const Problem &p, const std::vector<double> &x)
{
    std::vector<double> g(p.b);
    for (int i = 0; i < p.n(); ++i)
        for (int j = 0; j < p.n(); ++j)
            g[size_t(i)] -= p.a(i, j) * x[size_t(j)];
    return g;
}

inline double objective(const Problem &p, const std::vector<double> &x)
{
    const std::vector<double> g = gradient(p, x);
    double w = 0.0;
    for (int i = 0; i < p.n(); ++i)
        w += p.b[size_t(i)] * x[size_t(i)] - 0.5 * (p.b[size_t(i)] - g[size_t(i)]) * x[size_t(i)];
    return w;
}

// Largest gradient among coordinates that can rise minus the smallest among
// those that can fall; without the sum constraint both sides start at 0.
inline double gap(const Problem &p, const std::vector<double> &x)
{
    const std::vector<double> g = gradient(p, x);
    const double start = p.sum_constraint ? -std::numeric_limits<double>::infinity() : 0.0;
    double hi = start, lo = -start;
    for (int i = 0; i < p.n(); ++i) {
        if (x[size_t(i)] < p.cmax[size_t(i)])
            hi = std::max(hi, g[size_t(i)]);
        if (x[size_t(i)] > p.cmin[size_t(i)])
            lo = std::min(lo, g[size_t(i)]);
    }
    return std::max(0.0, hi - lo);
}

// Solves M z = r by Gaussian elimination with partial pivoting; false when
// M is (numerically) singular.
inline bool solve_linear(std::vector<double> M, std::vector<double> r, std::vector<double> &z)
{
    const size_t k = r.size();
    for (size_t c = 0; c < k; ++c) {
        size_t piv = c;
        for (size_t i = c + 1; i < k; ++i)
            if (std::fabs(M[i * k + c]) > std::fabs(M[piv * k + c]))
                piv = i;
        if (std::fabs(M[piv * k + c]) < 1e-12)
            return false;
        for (size_t j = 0; j < k; ++j)
            std::swap(M[c * k + j], M[piv * k + j]);
        std::swap(r[c], r[piv]);
        for (size_t i = c + 1; i < k; ++i) {
            const double f = M[i * k + c] / M[c * k + c];
            for (size_t j = c; j < k; ++j)
                M[i * k + j] -= f * M[c * k + j];
            r[i] -= f * r[c];
        }
    }
    z.assign(k, 0.0);
    for (size_t c = k; c-- > 0;) {
        double s = r[c];
        for (size_t j = c + 1; j < k; ++j)
            s -= M[c * k + j] * z[j];
        z[c] = s / M[c * k + c];
    }
    return true;
}

// Exact optimum of a tiny problem (n <= 8): every assignment of the
// coordinates to lower bound, upper bound or free; the free ones solve the
// stationarity system (with a multiplier for the sum constraint); the
// feasible candidate with the best objective wins.
inline std::vector<double> solve_exhaustive(const Problem &p)
{
    const int n = p.n();
    double sum0 = 0.0;
    for (double v : p.x0)
        sum0 += v;
    std::vector<double> best;
    double best_w = -std::numeric_limits<double>::infinity();
    int states = 1;
    for (int i = 0; i < n; ++i)
        states *= 3;
    for (int code = 0; code < states; ++code) {
        std::vector<int> state(static_cast<size_t>(n));
        std::vector<double> x(size_t(n), 0.0);
        std::vector<int> free_vars;
        for (int i = 0, c = code; i < n; ++i, c /= 3) {
            state[size_t(i)] = c % 3;
            if (state[size_t(i)] == 0)
                x[size_t(i)] = p.cmin[size_t(i)];
            else if (state[size_t(i)] == 1)
                x[size_t(i)] = p.cmax[size_t(i)];
            else
                free_vars.push_back(i);
        }
        const size_t f = free_vars.size();
        const size_t k = f + (p.sum_constraint ? 1 : 0);
        if (k > 0) {
            std::vector<double> M(k * k, 0.0), r(k, 0.0), z;
            for (size_t a = 0; a < f; ++a) {
                const int i = free_vars[a];
                r[a] = p.b[size_t(i)];
                for (int j = 0; j < n; ++j)
                    if (state[size_t(j)] != 2)
                        r[a] -= p.a(i, j) * x[size_t(j)];
                for (size_t c = 0; c < f; ++c)
                    M[a * k + c] = p.a(i, free_vars[c]);
                if (p.sum_constraint)
                    M[a * k + f] = 1.0;  // gradient equals the multiplier
            }
            if (p.sum_constraint) {
                double fixed = 0.0;
                for (int j = 0; j < n; ++j)
                    if (state[size_t(j)] != 2)
                        fixed += x[size_t(j)];
                for (size_t c = 0; c < f; ++c)
                    M[f * k + c] = 1.0;
                r[f] = sum0 - fixed;
            }
            if (!solve_linear(M, r, z))
                continue;
            for (size_t a = 0; a < f; ++a)
                x[size_t(free_vars[a])] = z[a];
        } else if (p.sum_constraint) {
            continue;
        }
        bool feasible = true;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += x[size_t(i)];
            if (x[size_t(i)] < p.cmin[size_t(i)] - 1e-12 || x[size_t(i)] > p.cmax[size_t(i)] + 1e-12)
                feasible = false;
        }
        if (p.sum_constraint && std::fabs(sum - sum0) > 1e-9)
            feasible = false;
        if (!feasible)
            continue;
        const double w = objective(p, x);
        if (w > best_w) {
            best_w = w;
            best = x;
        }
    }
    return best;
}

// ---- reading the solver in the caller's order ----------------------------------

// x of the variable with caller's index v, wherever it stands now.
inline std::vector<double> x_by_caller(const PELKO &s)
{
    std::vector<double> x(size_t(s.n));
    for (int p = 0; p < s.n; ++p)
        x[size_t(s.orig_index[p])] = s.x[p];
    return x;
}

}  // namespace ref

#endif
