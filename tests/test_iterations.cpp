// Iterations: the decisions that change results. Each problem is small and
// hand-made; the expected point after one or two steps is worked out by
// hand in the comments (A is the identity unless said otherwise).
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

enum class Kind { single, pairs };

// Loads the problem and brings the solver to the state a solve starts its
// first iteration phase from.
struct Driven {
    ref::Problem p;
    PELKO s;

    explicit Driven(const ref::Problem &problem) : p(problem), s(problem.n())
    {
        p.load(s);
        s.verbosity = 0;
    }
    void start()
    {
        s.cache_init();
        s.active_size = 0;
        s.unshrink(false);
    }
    int iterate(Kind k) { return k == Kind::pairs ? s.iterate_gs2() : s.iterate_gs1(); }
    std::vector<double> x() const { return std::vector<double>(s.x, s.x + s.n); }
    std::vector<double> xbar() const { return std::vector<double>(s.xbar, s.xbar + s.n); }
};

ref::Problem boxed_identity(const std::vector<double> &b, const std::vector<double> &cmin,
                            const std::vector<double> &cmax)
{
    ref::Problem p = ref::identity_problem(int(b.size()));
    for (int i = 0; i < p.n(); ++i)
        p.kernel.at(i, i) = 1.0;
    p.b = b;
    p.cmin = cmin;
    p.cmax = cmax;
    return p;
}

// ---- one or two steps, worked out by hand --------------------------------------

struct StepCase {
    const char *name;
    Kind kind;
    std::vector<double> b, cmin, cmax;
    std::vector<double> offdiag;  // A(0,1) = A(1,0) when given, diagonal then from diag
    std::vector<double> diag;
    double epsgr;
    int result;
    int iterations;
    std::vector<double> x, xbar;
};

class Steps : public testing::TestWithParam<StepCase> {};

TEST_P(Steps, EndAtTheHandComputedPoint)
{
    const StepCase &c = GetParam();
    ref::Problem p = boxed_identity(c.b, c.cmin, c.cmax);
    if (!c.diag.empty())
        for (int i = 0; i < p.n(); ++i)
            p.kernel.at(i, i) = c.diag[size_t(i)];
    if (!c.offdiag.empty())
        p.kernel.at(0, 1) = p.kernel.at(1, 0) = c.offdiag[0];
    p.sum_constraint = c.kind == Kind::pairs;
    Driven d(p);
    d.s.epsgr = c.epsgr;
    d.start();
    EXPECT_EQ(d.iterate(c.kind), c.result);
    EXPECT_EQ(d.s.iterations, c.iterations);
    EXPECT_EQ(d.x(), c.x);
    EXPECT_EQ(d.xbar(), c.xbar);  // which coordinates were folded into gbar
    // gbar is the gradient at xbar, g the gradient at x
    const std::vector<double> gbar = ref::gradient(p, c.xbar), g = ref::gradient(p, c.x);
    for (int i = 0; i < p.n(); ++i) {
        EXPECT_DOUBLE_EQ(d.s.gbar[i], gbar[size_t(i)]) << i;
        EXPECT_DOUBLE_EQ(d.s.g[i], g[size_t(i)]) << i;
    }
}

const double big = 10.0;

const StepCase step_cases[] = {
    // single coordinate: g = (1, -1), equal violations -> the rising one moves; then gap 1 < 1.5
    {"single_equal_violations_rise", Kind::single, {1, -1}, {-big, -big}, {big, big}, {}, {}, 1.5,
     0, 1, {1, 0}, {0, 0}},
    {"single_equal_violations_rise_second", Kind::single, {-1, 1}, {-big, -big}, {big, big}, {}, {}, 1.5,
     0, 1, {0, 1}, {0, 0}},
    // g = (0.5, -1): the downward violation is larger; the gap equals epsgr, so a step is taken
    {"single_larger_fall_and_gap_equal_epsgr", Kind::single, {0.5, -1}, {-big, -big}, {big, big}, {}, {},
     1.5, 0, 1, {0, -1}, {0, 0}},
    {"single_gap_just_below_epsgr", Kind::single, {0.5, -1}, {-big, -big}, {big, big}, {}, {},
     1.5000000000000002, 0, 0, {0, 0}, {0, 0}},
    // each violation 0.6 epsgr, together 1.2 epsgr: a step
    {"single_gap_is_the_sum_of_violations", Kind::single, {0.6, -0.6}, {-big, -big}, {big, big}, {}, {},
     1.0, 0, 1, {0.6, 0}, {0, 0}},
    // K = 2, Newton length 0.5 equal to the room: bounded, folded into gbar
    {"single_newton_equal_to_room", Kind::single, {1}, {-1}, {0.5}, {}, {2}, 0.001, 0, 1, {0.5}, {0.5}},
    {"single_newton_just_below_room", Kind::single, {1}, {-1}, {0.5000000000000001}, {}, {2}, 0.001, 0, 1,
     {0.5}, {0}},
    // falling: g = -3, K = 1, room 2 -> bounded at -2; g becomes -1 but cannot fall further
    {"single_falling_bounded", Kind::single, {-3}, {-2}, {1}, {}, {}, 0.001, 0, 1, {-2}, {-2}},

    // pairs: gap 1 equal to epsgr: Newton 1/2 interior; gradients become 0
    {"pairs_gap_equal_epsgr", Kind::pairs, {0.5, -0.5}, {-big, -big}, {big, big}, {}, {}, 1.0, 0, 1,
     {0.5, -0.5}, {0, 0}},
    {"pairs_gap_just_below_epsgr", Kind::pairs, {0.5, -0.5}, {-big, -big}, {big, big}, {}, {},
     1.0000000000000002, 0, 0, {0, 0}, {0, 0}},
    // Newton 1 beyond equal rooms 0.25: the rising coordinate limits and alone is folded
    {"pairs_equal_rooms_rising_limits", Kind::pairs, {1, -1}, {-0.25, -0.25}, {0.25, 0.25}, {}, {}, 0.001,
     0, 1, {0.25, -0.25}, {0.25, 0}},
    // room down 0.2 strictly smaller: the falling coordinate limits
    {"pairs_falling_limits", Kind::pairs, {1, -1}, {-0.25, -0.2}, {0.25, 0.25}, {}, {}, 0.001, 0, 1,
     {0.2, -0.2}, {0, -0.2}},
    // Newton 0.5 equal to the limit: bounded; the falling one stays inside, nothing to chain
    {"pairs_newton_equal_to_limit", Kind::pairs, {0.5, -0.5}, {-1, -1}, {0.5, 1}, {}, {}, 0.001, 0, 1,
     {0.5, -0.5}, {0.5, 0}},
    {"pairs_newton_just_below_limit", Kind::pairs, {0.5, -0.5}, {-1, -1}, {0.5000000000000001, 1}, {}, {},
     0.001, 0, 1, {0.5, -0.5}, {0, 0}},
    // A = [[1, 0.5], [0.5, 1]]: K = 1, Newton (1 + 1) / 1 = 2 > room 1
    {"pairs_coupled_bounded", Kind::pairs, {1, -1}, {-1, -1}, {1, 1}, {0.5}, {}, 0.001, 0, 1, {1, -1},
     {1, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Steps, testing::ValuesIn(step_cases),
                         [](const testing::TestParamInfo<StepCase> &i) { return i.param.name; });

// ---- curvature at the tolerance ------------------------------------------------------

// eps_small is set to 2^-66, a single-precision number, so that a kernel row
// can hold a curvature of exactly +eps_small and -eps_small.
const double e66 = std::ldexp(1.0, -66);
const double e67 = std::ldexp(1.0, -67);
const double e68 = std::ldexp(1.0, -68);

struct CurvatureCase {
    const char *name;
    Kind kind;
    double curvature;  // single: A(0,0); pairs: A(0,0) + A(1,1) - 2 A(0,1) with zero diagonal
    int result;
    std::vector<double> x, xbar;
};

class Curvature : public testing::TestWithParam<CurvatureCase> {};

TEST_P(Curvature, NewtonBoundedOrError)
{
    const CurvatureCase &c = GetParam();
    ref::Problem p;
    if (c.kind == Kind::single) {
        // g = 2^-67: Newton length 0.5 for K = 2^-66, room 1
        p = boxed_identity({e67}, {-1}, {1});
        p.kernel.at(0, 0) = c.curvature;
        p.sum_constraint = false;
    } else {
        // g = (2^-68, -2^-68): Newton length 2^-67 / K = 0.5 for K = 2^-66, rooms 1
        p = boxed_identity({e68, -e68}, {-1, -1}, {1, 1});
        p.kernel.at(0, 0) = p.kernel.at(1, 1) = 0.0;
        p.kernel.at(0, 1) = p.kernel.at(1, 0) = -c.curvature / 2;
        p.sum_constraint = true;
    }
    Driven d(p);
    d.s.eps_small = e66;
    d.s.epsgr = std::ldexp(1.0, -72);
    d.start();
    EXPECT_EQ(d.iterate(c.kind), c.result);
    EXPECT_EQ(d.s.iterations, c.result < 0 ? 0 : 1);
    EXPECT_EQ(d.x(), c.x);
    EXPECT_EQ(d.xbar(), c.xbar);
    if (c.result < 0) {
        ASSERT_NE(d.s.last_error, nullptr);
        EXPECT_STREQ(d.s.last_error, "Function is not convex (negative curvature)");
    }
}

const double just_below = -e66 * (1.0 + std::ldexp(1.0, -23));

const CurvatureCase curvature_cases[] = {
    {"single_at_plus_eps_newton", Kind::single, e66, 0, {0.5}, {0}},
    {"single_below_plus_eps_bounded", Kind::single, e67, 0, {1}, {1}},
    {"single_zero_bounded", Kind::single, 0.0, 0, {1}, {1}},
    {"single_at_minus_eps_bounded", Kind::single, -e66, 0, {1}, {1}},
    {"single_below_minus_eps_error", Kind::single, just_below, -1, {0}, {0}},
    {"pairs_at_plus_eps_newton", Kind::pairs, e66, 0, {0.5, -0.5}, {0, 0}},
    {"pairs_below_plus_eps_bounded", Kind::pairs, e67, 0, {1, -1}, {1, 0}},
    {"pairs_zero_bounded", Kind::pairs, 0.0, 0, {1, -1}, {1, 0}},
    {"pairs_at_minus_eps_bounded", Kind::pairs, -e66, 0, {1, -1}, {1, 0}},
    {"pairs_below_minus_eps_error", Kind::pairs, just_below, -1, {0, 0}, {0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Curvature, testing::ValuesIn(curvature_cases),
                         [](const testing::TestParamInfo<CurvatureCase> &i) { return i.param.name; });

// ---- what follows a bounded step: first-order selection or chaining -------------------

struct FollowCase {
    const char *name;
    std::vector<double> b, cmin, cmax;
    int iterations;
    std::vector<double> x;
};

class AfterBoundedStep : public testing::TestWithParam<FollowCase> {};

TEST_P(AfterBoundedStep, ChainsUnlessBothCoordinatesSitOnTheirBounds)
{
    const FollowCase &c = GetParam();
    ref::Problem p = boxed_identity(c.b, c.cmin, c.cmax);
    Driven d(p);
    d.s.epsgr = 0.5;
    d.start();
    EXPECT_EQ(d.iterate(Kind::pairs), 0);
    EXPECT_EQ(d.s.iterations, c.iterations);
    EXPECT_EQ(d.x(), c.x);
}

const FollowCase follow_cases[] = {
    // Step 1, pair (0 up, 1 down), Newton 3 > room 1: x = (1, -1, 0, 0), g = (2, -2, 2.5, -2.5),
    // both on their bounds. First-order picks (2, 3): interior Newton 2.5, gradients 0; done.
    // (Chaining from (0, 1) would have picked (1, 3) instead.)
    {"both_on_bounds_first_order", {3, -3, 2.5, -2.5}, {-1, -1, -5, -5}, {1, 1, 5, 5}, 2,
     {1, -1, 2.5, -2.5}},
    // Step 1 as above but 1 stays inside (cmin -2): g = (2, -2, 2, -2). Chaining over anchors
    // 1, 0 finds (2 up, 1 down), gain 6; room 1 of 1 limits: x = (1, -2, 1, 0), g = (2, -1, 1, -2).
    // Chaining (2 not on its bound) finds (2 up, 3 down), gain 4.5 over (1, 3) with 0.5:
    // interior 1.5: x = (1, -2, 2.5, -1.5), gradients (2, -1, -0.5, -0.5); no chain, gap 0.
    // (First-order after step 1 would have picked (2, 3).)
    {"one_inside_chains", {3, -3, 2, -2}, {-1, -2, -5, -5}, {1, 1, 5, 5}, 3, {1, -2, 2.5, -1.5}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AfterBoundedStep, testing::ValuesIn(follow_cases),
                         [](const testing::TestParamInfo<FollowCase> &i) { return i.param.name; });

// ---- the give-up rule -----------------------------------------------------------------

// `coupled` variables share an ill-conditioned block, so that they need far
// more than 200 steps at a tiny epsgr; `idle` variables are pinned
// (cmin = cmax = 0) and uncoupled, so they are never selected but count in
// active_size.
ref::Problem slow_problem(int coupled, int idle, bool sum_constraint)
{
    const int n = coupled + idle;
    // pair steps along a sum-zero direction do not see the constant part,
    // so they need a smaller ridge to be as slow
    const double ridge = sum_constraint ? 0.002 : 0.02;
    ref::Problem p = ref::identity_problem(n);
    for (int i = 0; i < coupled; ++i) {
        for (int j = 0; j < coupled; ++j)
            p.kernel.at(i, j) = 0.5 + ridge * (i == j) + 0.001 * (i + 1) * (j + 1);
        p.b[size_t(i)] = (i % 2 == 0 ? 1.0 : -1.0) * (1.0 + 0.1 * i);
        p.cmin[size_t(i)] = -1e6;
        p.cmax[size_t(i)] = 1e6;
    }
    for (int i = coupled; i < n; ++i)
        p.kernel.at(i, i) = 1.0;
    p.sum_constraint = sum_constraint;
    return p;
}

struct GiveUpCase {
    const char *name;
    Kind kind;
    int coupled, idle;
    int result;
    int iterations;  // when the rule fires; otherwise: more than 210 steps
};

class GiveUp : public testing::TestWithParam<GiveUpCase> {};

TEST_P(GiveUp, FiresWhenStepsExceedTheDistinctCountBy200)
{
    const GiveUpCase &c = GetParam();
    ref::Problem p = slow_problem(c.coupled, c.idle, c.kind == Kind::pairs);
    Driven d(p);
    d.s.epsgr = 1e-13;
    d.start();
    const int r = d.iterate(c.kind);
    EXPECT_EQ(r, c.result);
    if (c.result == 1)
        EXPECT_EQ(d.s.iterations, c.iterations);
    else
        EXPECT_GT(d.s.iterations, 210);
    for (int i = 0; i < c.coupled; ++i)
        EXPECT_NE(d.s.x[i], 0.0) << "variable " << i << " was never selected";
    // the state is that of the steps taken: g still b - A x
    const std::vector<double> g = ref::gradient(p, d.x());
    for (int i = 0; i < p.n(); ++i)
        EXPECT_NEAR(d.s.g[i], g[size_t(i)], 1e-9);
}

const GiveUpCase give_up_cases[] = {
    // ten distinct positions: the selection that brings the count to 211 is not stepped
    {"pairs_ten_of_eleven", Kind::pairs, 10, 1, 1, 210},
    {"pairs_ten_of_twelve", Kind::pairs, 10, 2, 1, 210},
    {"pairs_eight_of_nine", Kind::pairs, 8, 1, 1, 208},
    {"pairs_all_touched_never_gives_up", Kind::pairs, 10, 0, 0, 0},
    // five coordinates count ten
    {"single_five_of_eleven", Kind::single, 5, 6, 1, 210},
    {"single_three_of_seven", Kind::single, 3, 4, 1, 206},
    {"single_half_touched_never_gives_up", Kind::single, 5, 5, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, GiveUp, testing::ValuesIn(give_up_cases),
                         [](const testing::TestParamInfo<GiveUpCase> &i) { return i.param.name; });

// ---- edges -------------------------------------------------------------------------------

TEST(Iterations, EmptyActiveSetReturnsZeroWithoutStepping)
{
    for (Kind k : {Kind::single, Kind::pairs}) {
        ref::Problem p = boxed_identity({1, -1}, {-1, -1}, {1, 1});
        p.sum_constraint = k == Kind::pairs;
        Driven d(p);
        d.start();
        d.s.active_size = 0;
        EXPECT_EQ(d.iterate(k), 0);
        EXPECT_EQ(d.s.iterations, 0);
    }
}

TEST(Iterations, PinnedCoordinatesLeaveNothingToDo)
{
    // positive gradients at upper bounds, negative ones at lower bounds
    ref::Problem p = boxed_identity({1, -1, 2}, {0, 0, -1}, {0, 1, 1});
    p.x0 = {0, 0, 1};
    for (Kind k : {Kind::single, Kind::pairs}) {
        p.sum_constraint = k == Kind::pairs;
        Driven d(p);
        d.start();
        EXPECT_EQ(d.iterate(k), 0);
        EXPECT_EQ(d.s.iterations, 0);
    }
}

}  // namespace

// ---- indefinite: curvature at or below zero taken as tiny_curvature ----------------------

struct IndefiniteCase {
    const char *name;
    Kind kind;
    double gradient;   // single: g(0); pairs: g = (gradient, -gradient)
    double curvature;  // single: A(0,0); pairs: A(0,0) + A(1,1) - 2 A(0,1) with zero diagonal
    bool one_step;     // the first step reaches the bound
    std::vector<double> x;
};

class Indefinite : public testing::TestWithParam<IndefiniteCase> {};

// Where the plain solve ends with the negative-curvature error, steps of
// Newton length slope / 1e-12, clipped to the room 1: one to the bound for
// a gradient of 1, several for a tiny one, whose gradient each step makes
// steeper (the curvature is negative), till the bound.
TEST_P(Indefinite, StepsAsIfTheCurvatureWereTiny)
{
    const IndefiniteCase &c = GetParam();
    ref::Problem p;
    if (c.kind == Kind::single) {
        p = boxed_identity({c.gradient}, {-1}, {1});
        p.kernel.at(0, 0) = c.curvature;
        p.sum_constraint = false;
    } else {
        p = boxed_identity({c.gradient, -c.gradient}, {-1, -1}, {1, 1});
        p.kernel.at(0, 0) = p.kernel.at(1, 1) = 0.0;
        p.kernel.at(0, 1) = p.kernel.at(1, 0) = -c.curvature / 2;
        p.sum_constraint = true;
    }
    for (const bool indefinite : {false, true}) {
        Driven d(p);
        d.s.indefinite = indefinite;
        d.s.epsgr = std::ldexp(1.0, -72);
        d.start();
        const int result = d.iterate(c.kind);
        if (!indefinite) {
            EXPECT_EQ(result, c.curvature < -d.s.eps_small ? -1 : 0);
            continue;
        }
        EXPECT_EQ(result, 0);
        if (c.one_step)
            EXPECT_EQ(d.s.iterations, 1);
        else
            EXPECT_GT(d.s.iterations, 1);
        EXPECT_EQ(d.x(), c.x);
    }
}

const IndefiniteCase indefinite_cases[] = {
    {"single_negative_to_bound", Kind::single, 1.0, -1.0, true, {1}},
    {"single_zero_to_bound", Kind::single, 1.0, 0.0, true, {1}},
    {"single_negative_small_gradient", Kind::single, std::ldexp(1.0, -60), -1.0, false, {1}},
    {"pairs_negative_to_bound", Kind::pairs, 1.0, -2.0, true, {1, -1}},
    {"pairs_negative_small_gradient", Kind::pairs, std::ldexp(1.0, -61), -2.0, false, {1, -1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Indefinite, testing::ValuesIn(indefinite_cases),
                         [](const testing::TestParamInfo<IndefiniteCase> &i) { return i.param.name; });
