// Solves whose steps cycle forever must still end: found by fuzzing, a
// positive definite problem with an epsgr far below what single-precision
// rows can reach, kernel rows shared between variables and a row cache of
// one byte. The solve gives up at its iteration limit through error(),
// leaving a feasible x, while the same problem with a normal epsgr
// converges in a handful of steps.
#include "pelko.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

namespace {

// Kernel index k >= 0 names row k, k < 0 row ~k.
const double cycling_matrix[4][4] = {{33.6875, 1.6875, 1.6875, 1.6875},
                                     {1.6875, 37.0, 1.6875, 1.6875},
                                     {1.6875, 1.6875, 32.3125, -4.9375},
                                     {1.6875, 1.6875, -4.9375, 36.5}};

double cycling_kernel(int i, int j, void *)
{
    return cycling_matrix[i < 0 ? ~i : i][j < 0 ? ~j : j];
}

void silent(bool, const char *, va_list) {}

struct CyclingProblem : ::testing::Test {
    PELKO s{4};
    PrintFunction saved = pelko_print;
    const std::vector<double> x0 = {-0.3125, 0.0, 0.0, 0.0};

    CyclingProblem()
    {
        pelko_print = silent;
        const int kernel_index[4] = {1, -4, -3, -4};
        const double b[4] = {0.3125, -8.0, 0.3125, -8.0};
        const double cmin[4] = {-0.3125, -8.0, -8.0, -8.0};
        s.kernel_fn = cycling_kernel;
        s.maxcachesize = 1;
        s.verbosity = 1;
        for (int p = 0; p < 4; ++p) {
            s.kernel_index[p] = kernel_index[p];
            s.b[p] = b[p];
            s.cmin[p] = cmin[p];
            s.cmax[p] = 8.0;
            s.x[p] = x0[size_t(p)];
        }
    }
    ~CyclingProblem() override { pelko_print = saved; }

    void expect_feasible() const
    {
        double sum = 0.0, start = 0.0;
        for (int p = 0; p < 4; ++p) {
            EXPECT_GE(s.x[p], s.cmin[p]);
            EXPECT_LE(s.x[p], s.cmax[p]);
            EXPECT_EQ(s.orig_index[p], p);
            sum += s.x[p];
            start += x0[size_t(p)];
        }
        if (s.sum_constraint) {
            EXPECT_NEAR(sum, start, 1e-12);
        }
    }
};

TEST_F(CyclingProblem, PairIterationGivesUpAtTheIterationLimit)
{
    s.epsgr = 1e-300;
    EXPECT_EQ(s.run(true, true), -1);
    ASSERT_NE(s.last_error, nullptr);
    EXPECT_EQ(std::string(s.last_error), "No progress: the objective did not increase over the last max(5e5, 500 n) steps");
    EXPECT_EQ(s.iterations, 1000000);
    expect_feasible();
}

TEST_F(CyclingProblem, SingleCoordinateIterationEndsToo)
{
    s.sum_constraint = false;
    s.epsgr = 1e-300;
    const int result = s.run(true, true);
    if (result < 0) {
        EXPECT_EQ(std::string(s.last_error), "No progress: the objective did not increase over the last max(5e5, 500 n) steps");
    }
    EXPECT_LE(s.iterations, 1000000);
    expect_feasible();
}

TEST_F(CyclingProblem, NormalToleranceConvergesFarBelowTheLimit)
{
    const int result = s.run(true, true);
    EXPECT_GE(result, 0);
    EXPECT_LT(result, 1000);
    expect_feasible();
}

} // namespace
