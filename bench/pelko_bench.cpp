// pelko_bench: one measurement per process, so that the peak memory of each
// solver is its own. The driver (run.py) calls it as
//
//   pelko_bench kernel   X.f64 n d gamma K.f64        RBF matrix from points
//   pelko_bench baseline K.f64 n                       load the matrix only
//   pelko_bench pelko    K.f64 y.f64 n C x.f64         our solver, pelkomex path
//   pelko_bench libsvm   K.f64 y.f64 n C x.f64         LIBSVM, precomputed kernel
//   pelko_bench eval     K.f64 y.f64 n C x1.f64 ...    objective and KKT gap
//
// Matrices are n*n doubles, column-major (as the host hands them to the
// module); X is n*d doubles, one point per row; y holds n labels of +-1. A
// solution file holds x (n doubles) followed by the bias. Every command
// prints one JSON object on stdout.
#include "pelko.h"
#include "pelkomex_kernel.h"

#include <libsvm/svm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- process measurements ----

double now_seconds()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Peak resident set of this process in MB (VmHWM).
double peak_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1.0;
}

// Starts a new peak from the current resident set, so a phase can be
// measured apart from the setup before it.
void reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// ---- files ----

std::vector<double> read_doubles(const char *path, std::size_t count)
{
    std::vector<double> v(count);
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        throw std::runtime_error(std::string("cannot open ") + path);
    std::size_t got = std::fread(v.data(), sizeof(double), count, f);
    std::fclose(f);
    if (got != count)
        throw std::runtime_error(std::string("short file ") + path);
    return v;
}

void write_doubles(const char *path, const std::vector<double> &v)
{
    std::FILE *f = std::fopen(path, "wb");
    if (!f || std::fwrite(v.data(), sizeof(double), v.size(), f) != v.size())
        throw std::runtime_error(std::string("cannot write ") + path);
    std::fclose(f);
}

// ---- kernel matrix ----

// exp(-gamma |u - v|^2) from the difference itself (no norm expansion, so no
// cancellation); the lower triangle is mirrored so the matrix is exactly
// symmetric.
int make_kernel(const char *xpath, int n, int d, double gamma, const char *kpath)
{
    std::vector<double> X = read_doubles(xpath, std::size_t(n) * d);
    std::vector<double> K(std::size_t(n) * n);
    for (int j = 0; j < n; ++j) {
        const double *v = &X[std::size_t(j) * d];
        double *column = &K[std::size_t(j) * n];
        for (int i = j; i < n; ++i) {
            const double *u = &X[std::size_t(i) * d];
            double s = 0.0;
            for (int t = 0; t < d; ++t)
                s += (u[t] - v[t]) * (u[t] - v[t]);
            column[i] = std::exp(-gamma * s);
        }
        for (int i = 0; i < j; ++i)
            column[i] = K[std::size_t(i) * n + j];
    }
    write_doubles(kpath, K);
    std::printf("{\"n\": %d, \"d\": %d, \"gamma\": %.17g}\n", n, d, gamma);
    return 0;
}

int baseline(const char *kpath, int n)
{
    double t0 = now_seconds();
    std::vector<double> K = read_doubles(kpath, std::size_t(n) * n);
    double load = now_seconds() - t0;
    std::printf("{\"load_seconds\": %.6f, \"peak_mb\": %.1f}\n", load, peak_mb());
    return 0;
}

// ---- our solver, configured as the pelkomex module configures it ----

const double *module_A = nullptr;
int64_t module_n = 0;

double module_kernel(int i, int j, void *)
{
    return pelkomex_kernel::entry(module_A, module_n, i, j);
}

void module_row(int k, const int *kernel_index, int from, int to, float *out, void *)
{
    pelkomex_kernel::fill_row(module_A, module_n, k, kernel_index, from, to, out);
}

int run_pelko(const char *kpath, const char *ypath, int n, double C, const char *xpath)
{
    std::vector<double> K = read_doubles(kpath, std::size_t(n) * n);
    std::vector<double> y = read_doubles(ypath, n);
    double loaded_mb = peak_mb();
    module_A = K.data();
    module_n = n;
    static int kparam;

    double t0 = now_seconds();
    auto solver = std::make_unique<PELKO>(n);
    solver->verbosity = 0;
    solver->kernel_fn = module_kernel;
    solver->kernel_closure = &kparam;
    solver->row_fill = module_row;
    solver->maxcachesize = int64_t(1024) << 20;
    solver->sum_constraint = true;
    solver->epsgr = 0.001;
    for (int i = 0; i < n; ++i) {
        solver->kernel_index[i] = i;
        solver->b[i] = y[i];
        solver->cmin[i] = std::min(0.0, C * y[i]);
        solver->cmax[i] = std::max(0.0, C * y[i]);
    }
    int result = solver->run(true, true);
    std::vector<double> out(solver->x, solver->x + n);
    out.push_back((solver->g_lo + solver->g_hi) * 0.5);
    solver.reset();
    double seconds = now_seconds() - t0;

    write_doubles(xpath, out);
    std::printf("{\"seconds\": %.6f, \"iterations\": %d, \"bias\": %.17g, "
                "\"loaded_mb\": %.1f, \"peak_mb\": %.1f}\n",
                seconds, result, out[n], loaded_mb, peak_mb());
    return result < 0 ? 1 : 0;
}

// ---- LIBSVM with a precomputed kernel ----

long libsvm_iterations = -1;

// LIBSVM reports its iteration count only in its log; keep the number.
void libsvm_log(const char *text)
{
    const char *p = std::strstr(text, "#iter = ");
    if (p)
        libsvm_iterations = std::strtol(p + 8, nullptr, 10);
}

// Row i: index 0 carries the serial number i+1, then K(i, 0..n-1) at
// indices 1..n, then the terminator. The matrix is symmetric, so row i is
// read down column i.
std::vector<svm_node> pack_precomputed(const std::vector<double> &K, int n,
                                       std::vector<svm_node *> &rows)
{
    std::size_t stride = std::size_t(n) + 2;
    std::vector<svm_node> nodes(stride * n);
    rows.resize(n);
    for (int i = 0; i < n; ++i) {
        svm_node *r = &nodes[stride * i];
        const double *column = &K[std::size_t(i) * n];
        r[0].index = 0;
        r[0].value = i + 1;
        for (int j = 0; j < n; ++j) {
            r[j + 1].index = j + 1;
            r[j + 1].value = column[j];
        }
        r[n + 1].index = -1;
        r[n + 1].value = 0.0;
        rows[i] = r;
    }
    return nodes;
}

int run_libsvm(const char *kpath, const char *ypath, int n, double C, const char *xpath)
{
    std::vector<double> K = read_doubles(kpath, std::size_t(n) * n);
    std::vector<double> y = read_doubles(ypath, n);
    double loaded_mb = peak_mb();

    double t0 = now_seconds();
    std::vector<svm_node *> rows;
    std::vector<svm_node> nodes = pack_precomputed(K, n, rows);
    double pack_seconds = now_seconds() - t0;
    double packed_mb = peak_mb();
    // LIBSVM reads only its own nodes from here on.
    std::vector<double>().swap(K);
    reset_peak();

    svm_problem problem;
    problem.l = n;
    problem.y = y.data();
    problem.x = rows.data();
    svm_parameter param{};
    param.svm_type = C_SVC;
    param.kernel_type = PRECOMPUTED;
    param.gamma = 0.0;
    param.C = C;
    param.eps = 0.001;
    param.cache_size = 1024;
    param.shrinking = 1;
    param.probability = 0;
    param.nr_weight = 0;
    if (const char *msg = svm_check_parameter(&problem, &param))
        throw std::runtime_error(msg);
    svm_set_print_string_function(libsvm_log);

    t0 = now_seconds();
    svm_model *model = svm_train(&problem, &param);
    double seconds = now_seconds() - t0;
    double train_mb = peak_mb();

    // sv_coef is alpha times the label, signed so that label[0] is positive.
    double sign = model->label[0] == 1 ? 1.0 : -1.0;
    std::vector<double> out(n + 1, 0.0);
    for (int k = 0; k < model->l; ++k)
        out[model->sv_indices[k] - 1] = sign * model->sv_coef[0][k];
    out[n] = -sign * model->rho[0];
    svm_free_and_destroy_model(&model);

    write_doubles(xpath, out);
    std::printf("{\"seconds\": %.6f, \"pack_seconds\": %.6f, \"iterations\": %ld, "
                "\"bias\": %.17g, \"loaded_mb\": %.1f, \"packed_mb\": %.1f, "
                "\"train_peak_mb\": %.1f, \"peak_mb\": %.1f}\n",
                seconds, pack_seconds, libsvm_iterations, out[n], loaded_mb,
                packed_mb, train_mb, std::max(packed_mb, train_mb));
    return 0;
}

// ---- solution quality, in double from the matrix ----

struct Quality {
    double objective;
    double gap;
    double sum;
    double box_violation;
    int support;
};

// gap = max g over coordinates that can rise - min g over those that can
// fall, with g = b - A x and b = y.
Quality assess(const std::vector<double> &K, const std::vector<double> &y, int n,
               double C, const std::vector<double> &x)
{
    std::vector<double> Ax(n, 0.0);
    for (int j = 0; j < n; ++j) {
        if (x[j] == 0.0)
            continue;
        const double *column = &K[std::size_t(j) * n];
        for (int i = 0; i < n; ++i)
            Ax[i] += column[i] * x[j];
    }
    Quality q{0.0, 0.0, 0.0, 0.0, 0};
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        double lower = std::min(0.0, C * y[i]);
        double upper = std::max(0.0, C * y[i]);
        double g = y[i] - Ax[i];
        q.objective += y[i] * x[i] - 0.5 * x[i] * Ax[i];
        q.sum += x[i];
        q.box_violation = std::max({q.box_violation, lower - x[i], x[i] - upper});
        if (x[i] != 0.0)
            ++q.support;
        if (x[i] < upper)
            hi = std::max(hi, g);
        if (x[i] > lower)
            lo = std::min(lo, g);
    }
    q.gap = hi - lo;
    return q;
}

int evaluate(const char *kpath, const char *ypath, int n, double C, int count,
             char **xpaths)
{
    std::vector<double> K = read_doubles(kpath, std::size_t(n) * n);
    std::vector<double> y = read_doubles(ypath, n);
    std::printf("[");
    for (int s = 0; s < count; ++s) {
        std::vector<double> x = read_doubles(xpaths[s], std::size_t(n) + 1);
        Quality q = assess(K, y, n, C, x);
        std::printf("%s{\"objective\": %.17g, \"gap\": %.17g, \"sum\": %.17g, "
                    "\"box_violation\": %.17g, \"support\": %d, \"bias\": %.17g}",
                    s ? ", " : "", q.objective, q.gap, q.sum, q.box_violation,
                    q.support, x[n]);
    }
    std::printf("]\n");
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: pelko_bench kernel X n d gamma K\n"
                 "       pelko_bench baseline K n\n"
                 "       pelko_bench pelko|libsvm K y n C x\n"
                 "       pelko_bench eval K y n C x1 [x2 ...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "kernel" && argc == 7)
            return make_kernel(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                               std::atof(argv[5]), argv[6]);
        if (cmd == "baseline" && argc == 4)
            return baseline(argv[2], std::atoi(argv[3]));
        if (cmd == "pelko" && argc == 7)
            return run_pelko(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]),
                             argv[6]);
        if (cmd == "libsvm" && argc == 7)
            return run_libsvm(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]),
                              argv[6]);
        if (cmd == "eval" && argc >= 7)
            return evaluate(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]),
                            argc - 6, argv + 6);
        return usage();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pelko_bench: %s\n", e.what());
        return 1;
    }
}
