// Groups of variables, each with its own sum held: tiny problems against an
// enumeration that knows nothing of the solver (every assignment of bound,
// bound or free, one multiplier per group), a nu-classification dual of a
// few hundred variables against its exact optimality conditions per group,
// the same bits for any pool, and the settings groups cannot run with.
#include "reference.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The group sums have no field of their own: the sum a group must hold is whatever p.x0 adds up to
// over its members, and both the enumeration and the checks derive it that way. Changing x0
// therefore changes the problem, not only the starting point.
struct Grouped {
    ref::Problem p;
    std::vector<int> group;  // caller's order, 0 .. groups-1
    int groups = 0;
};

// Enumerated optimum: the free coordinates of a candidate solve g_i = lambda
// of their group, with each group's sum at its start; a group without a
// free coordinate must meet its sum at the bounds. Also each group's
// multiplier (NaN for a group without a free coordinate).
struct Exact {
    // Stays empty when no candidate is feasible, which the caller must rule out before indexing.
    std::vector<double> x;
    std::vector<double> lambda;
};

// Every coordinate is tried at its lower bound, at its upper bound and free. Each pattern gives at
// most one candidate, found from a linear system, and the feasible candidate with the largest
// objective wins. The cost is 3^n solves, so this suits only very small n.
Exact solve_grouped_exhaustive(const Grouped &q)
{
    const ref::Problem &p = q.p;
    const int n = p.n();
    std::vector<double> sum0(size_t(q.groups), 0.0);
    for (int i = 0; i < n; ++i)
        sum0[size_t(q.group[size_t(i)])] += p.x0[size_t(i)];
    Exact best;
    double best_w = -std::numeric_limits<double>::infinity();
    // 3^n patterns: 2187 for n = 7. An int holds this up to n = 19.
    int states = 1;
    for (int i = 0; i < n; ++i)
        states *= 3;
    for (int code = 0; code < states; ++code) {
        std::vector<int> state(static_cast<size_t>(n));
        std::vector<double> x(size_t(n), 0.0);
        std::vector<int> free_vars;
        // Digit i of code in base 3 is the state of coordinate i: 0 lower bound, 1 upper bound, 2
        // free. For example code 5 = 2 + 1 * 3 frees coordinate 0, puts coordinate 1 at its upper
        // bound and the rest at their lower ones. A free x holds cmax only until the solve
        // overwrites it.
        for (int i = 0, c = code; i < n; ++i, c /= 3) {
            state[size_t(i)] = c % 3;
            x[size_t(i)] = state[size_t(i)] == 0 ? p.cmin[size_t(i)] : p.cmax[size_t(i)];
            if (state[size_t(i)] == 2)
                free_vars.push_back(i);
        }
        // Unknowns: the free x, then one multiplier per group with a free x.
        std::vector<int> slot(size_t(q.groups), -1);
        // Multipliers are numbered after the free x, in order of first appearance. With free
        // coordinates in groups 1, 0, 1, the x take unknowns 0 to 2, group 1 takes 3 and group 0
        // takes 4, so k = 5.
        int unknowns = int(free_vars.size());
        for (int i : free_vars)
            if (slot[size_t(q.group[size_t(i)])] < 0)
                slot[size_t(q.group[size_t(i)])] = unknowns++;
        const size_t k = size_t(unknowns), f = free_vars.size();
        std::vector<double> fixed(size_t(q.groups), 0.0);
        for (int j = 0; j < n; ++j)
            if (state[size_t(j)] != 2)
                fixed[size_t(q.group[size_t(j)])] += x[size_t(j)];
        std::vector<double> lambda(size_t(q.groups), std::nan(""));
        if (k > 0) {
            std::vector<double> M(k * k, 0.0), r(k, 0.0), z;
            // Stationarity rows: the sum of a(i, j) x_j over the free j, plus the group's lambda,
            // equals b_i less the part of the coordinates at bounds. Lambda is then the gradient
            // b_i - (a x)_i shared by the free members of the group.
            for (size_t a = 0; a < f; ++a) {
                const int i = free_vars[a];
                r[a] = p.b[size_t(i)];
                for (int j = 0; j < n; ++j)
                    if (state[size_t(j)] != 2)
                        r[a] -= p.a(i, j) * x[size_t(j)];
                for (size_t c = 0; c < f; ++c)
                    M[a * k + c] = p.a(i, free_vars[c]);
                M[a * k + size_t(slot[size_t(q.group[size_t(i)])])] = 1.0;
            }
            // One row per group with a free member: its free x must make up what the members at
            // bounds leave of the starting sum. This brings the equations to k, as many as the
            // unknowns.
            for (int gr = 0; gr < q.groups; ++gr) {
                if (slot[size_t(gr)] < 0)
                    continue;
                const size_t row = size_t(slot[size_t(gr)]);
                for (size_t c = 0; c < f; ++c)
                    if (q.group[size_t(free_vars[c])] == gr)
                        M[row * k + c] = 1.0;
                r[row] = sum0[size_t(gr)] - fixed[size_t(gr)];
            }
            if (!ref::solve_linear(M, r, z))
                continue;
            for (size_t a = 0; a < f; ++a)
                x[size_t(free_vars[a])] = z[a];
            for (int gr = 0; gr < q.groups; ++gr)
                if (slot[size_t(gr)] >= 0)
                    lambda[size_t(gr)] = z[size_t(slot[size_t(gr)])];
        }
        // The solve ignores the bounds, so free values may lie outside them and are rejected here.
        // Groups without a free coordinate had no equation, so this is also the only place where
        // their sums are tested.
        bool feasible = true;
        std::vector<double> sum(size_t(q.groups), 0.0);
        for (int i = 0; i < n; ++i) {
            sum[size_t(q.group[size_t(i)])] += x[size_t(i)];
            if (x[size_t(i)] < p.cmin[size_t(i)] - 1e-12 || x[size_t(i)] > p.cmax[size_t(i)] + 1e-12)
                feasible = false;
        }
        for (int gr = 0; gr < q.groups; ++gr)
            if (std::fabs(sum[size_t(gr)] - sum0[size_t(gr)]) > 1e-9)
                feasible = false;
        if (!feasible)
            continue;
        const double w = ref::objective(p, x);
        // The strict comparison keeps the first of equal candidates, and x and lambda are replaced
        // together so that they belong to the same pattern.
        if (w > best_w) {
            best_w = w;
            best = {x, lambda};
        }
    }
    return best;
}

struct Solution {
    int result;
    std::vector<double> x;
    double w;
    std::vector<double> hi, lo;  // per group
};

// The group numbers go in by position before run, while the result is read back through
// x_by_caller, because positions can be exchanged during a solve. The group bounds are copied into
// vectors since s ends with this call.
Solution solve_grouped(Grouped &q, double epsgr, int64_t cache, ThreadPool *pool = nullptr,
                  int min_part = 65536)
{
    PELKO s(q.p.n());
    q.p.load(s);
    s.set_groups(q.groups);
    for (int i = 0; i < s.n; ++i)
        s.group[i] = q.group[size_t(i)];
    s.epsgr = epsgr;
    s.maxcachesize = cache;
    s.verbosity = 0;
    s.pool = pool;
    s.min_part = min_part;
    const int r = s.run(true, true);
    return {r, ref::x_by_caller(s), s.w, std::vector<double>(s.group_hi, s.group_hi + q.groups),
            std::vector<double>(s.group_lo, s.group_lo + q.groups)};
}

// The 0.3 on the diagonal raises every eigenvalue by 0.3, so a positive semidefinite kernel
// becomes definite and the optimum unique; without that, comparing x entry by entry would mean
// little. As 7 shares no factor with 2 or 3, each of two or three groups gets a member once n
// reaches the group count.
Grouped tiny_grouped(int n, int groups, unsigned seed)
{
    std::mt19937 rng(seed);
    Grouped q;
    q.p = ref::identity_problem(n);
    q.p.kernel = ref::rbf_kernel(n, 2, 0.7, rng);
    for (int i = 0; i < n; ++i)
        q.p.kernel.at(i, i) += 0.3;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    q.groups = groups;
    q.group.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        q.p.b[size_t(i)] = 2.0 * u(rng);
        q.p.cmin[size_t(i)] = -std::fabs(u(rng));
        q.p.cmax[size_t(i)] = std::fabs(u(rng));
        // The factor 0.5 * (1 + u) lies in [0, 1], so the start is within the bounds and every
        // group sum is attainable. A draw of 0 gives the midpoint.
        q.p.x0[size_t(i)] = q.p.cmin[size_t(i)] +
                            (q.p.cmax[size_t(i)] - q.p.cmin[size_t(i)]) * 0.5 * (1.0 + u(rng));
        // Interleaved, so that groups are not runs of positions.
        q.group[size_t(i)] = int((unsigned(i) * 7u + seed) % unsigned(groups));
    }
    return q;
}

// The gap of each group from the exact gradient, the largest of them.
double largest_group_gap(const Grouped &q, const std::vector<double> &x)
{
    // Within a group, hi is the largest gradient among variables that can still rise and lo the
    // smallest among those that can still fall; moving weight from the second to the first gains
    // while hi > lo. If either side has no variable, the difference is minus infinity and the
    // starting 0 stands.
    const std::vector<double> g = ref::gradient(q.p, x);
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> hi(size_t(q.groups), -inf), lo(size_t(q.groups), inf);
    for (int i = 0; i < q.p.n(); ++i) {
        const size_t gr = size_t(q.group[size_t(i)]);
        if (x[size_t(i)] < q.p.cmax[size_t(i)])
            hi[gr] = std::max(hi[gr], g[size_t(i)]);
        if (x[size_t(i)] > q.p.cmin[size_t(i)])
            lo[gr] = std::min(lo[gr], g[size_t(i)]);
    }
    double gap = 0.0;
    for (int gr = 0; gr < q.groups; ++gr)
        gap = std::max(gap, hi[size_t(gr)] - lo[size_t(gr)]);
    return gap;
}

void expect_group_sums_held(const Grouped &q, const std::vector<double> &x)
{
    // The tolerance grows with n to leave room for accumulated rounding: about 4e-7 for 400
    // variables.
    for (int gr = 0; gr < q.groups; ++gr) {
        double start = 0.0, end = 0.0;
        for (int i = 0; i < q.p.n(); ++i)
            if (q.group[size_t(i)] == gr) {
                start += q.p.x0[size_t(i)];
                end += x[size_t(i)];
            }
        EXPECT_NEAR(end, start, 1e-9 * (1.0 + q.p.n())) << "group " << gr;
    }
}

// ---- tiny problems against the enumeration ------------------------------------

struct TinyCase {
    const char *name;
    int groups;
    int64_t cache;
};

class TinyGroups : public testing::TestWithParam<TinyCase> {};

TEST_P(TinyGroups, MatchTheEnumeratedOptimumAndMultipliers)
{
    const TinyCase &c = GetParam();
    const double epsgr = 1e-7;
    // Starting at the group count leaves no group empty. The seeds 31 n + seed do not repeat
    // between sizes, since seed stays below 31.
    for (int n = c.groups; n <= 7; ++n) {
        for (unsigned seed = 0; seed < 5; ++seed) {
            SCOPED_TRACE("n " + std::to_string(n) + " seed " + std::to_string(seed));
            Grouped q = tiny_grouped(n, c.groups, 31 * unsigned(n) + seed);
            const Exact exact = solve_grouped_exhaustive(q);
            ASSERT_EQ(exact.x.size(), size_t(n));
            const Solution got = solve_grouped(q, epsgr, c.cache);
            ASSERT_GE(got.result, 0);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(got.x[size_t(i)], exact.x[size_t(i)], 1e-5) << i;
            EXPECT_NEAR(got.w, ref::objective(q.p, exact.x), 1e-7);
            expect_group_sums_held(q, got.x);
            EXPECT_LE(largest_group_gap(q, got.x), epsgr + 1e-6);
            for (int gr = 0; gr < c.groups; ++gr) {
                if (std::isnan(exact.lambda[size_t(gr)]))
                    continue;  // no free coordinate: the multiplier is only bounded
                // A free coordinate counts towards both hi and lo, so its gradient lies between
                // them. Once the gap is within epsgr, the midpoint is within half of that of this
                // gradient, which at the optimum is the multiplier.
                EXPECT_NEAR(0.5 * (got.hi[size_t(gr)] + got.lo[size_t(gr)]),
                            exact.lambda[size_t(gr)], 1e-5)
                    << "group " << gr;
            }
        }
    }
}

const TinyCase tiny_cases[] = {
    {"two_groups", 2, int64_t(1) << 28},
    {"three_groups", 3, int64_t(1) << 28},
    {"three_groups_no_cache", 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, TinyGroups, testing::ValuesIn(tiny_cases),
                         [](const testing::TestParamInfo<TinyCase> &i) { return i.param.name; });

// ---- a nu-classification dual ---------------------------------------------------

// x = y alpha with 0 <= alpha <= 1, b = 0, one group per class holding
// +-nu l / 2, started as a greedy fill: the first nu l / 2 of each class at
// 1, one fractional.
Grouped nu_problem(int n, double nu, unsigned seed)
{
    std::mt19937 rng(seed);
    Grouped q;
    q.p = ref::identity_problem(n);
    q.p.kernel = ref::rbf_kernel(n, 3, 0.5, rng);
    std::bernoulli_distribution coin(0.5);
    q.groups = 2;
    q.group.resize(size_t(n));
    // The amount each class still has to place. With n = 400 and nu = 0.1 it is 20, so the first
    // 20 members of each class start at 1 and the others at 0.
    std::vector<double> left = {nu * n / 2, nu * n / 2};
    for (int i = 0; i < n; ++i) {
        const bool positive = coin(rng);
        const double y = positive ? 1.0 : -1.0;
        const int gr = positive ? 0 : 1;
        q.group[size_t(i)] = gr;
        q.p.cmin[size_t(i)] = std::min(0.0, y);
        q.p.cmax[size_t(i)] = std::max(0.0, y);
        const double alpha = std::min(1.0, left[size_t(gr)]);
        left[size_t(gr)] -= alpha;
        q.p.x0[size_t(i)] = y * alpha;
    }
    // A remainder means that the random labels gave a class fewer members than its sum needs, so
    // the start would not hold the intended sums.
    EXPECT_EQ(left[0], 0.0);
    EXPECT_EQ(left[1], 0.0);
    return q;
}

// Far too large to enumerate, so the result is judged by its own gradient, sums and objective. The
// cache budget of 40 * 400 * 4 = 64000 bytes holds 40 full rows of 400 floats.
TEST(NuClassification, MeetsTheOptimalityConditionsOfEveryGroup)
{
    for (const double nu : {0.1, 0.5}) {
        SCOPED_TRACE("nu " + std::to_string(nu));
        Grouped q = nu_problem(400, nu, 7);
        // A small cache forces evictions while the solve shrinks and chains.
        const Solution got = solve_grouped(q, 1e-4, 40 * 400 * 4);
        ASSERT_GE(got.result, 0);
        expect_group_sums_held(q, got.x);
        EXPECT_LE(largest_group_gap(q, got.x), 1e-4 + 1e-5);
        EXPECT_NEAR(got.w, ref::objective(q.p, got.x), 1e-6 * (1.0 + std::fabs(got.w)));
    }
}

TEST(NuClassification, SameBitsForAnyPool)
{
    Grouped q = nu_problem(300, 0.3, 11);
    const Solution serial = solve_grouped(q, 1e-3, int64_t(1) << 28);
    ASSERT_GE(serial.result, 0);
    for (const int threads : {2, 5}) {
        ThreadPool pool(threads);
        // Parts of 16 entries split every sweep, at odd places.
        const Solution split = solve_grouped(q, 1e-3, int64_t(1) << 28, &pool, 16);
        // Results are compared first, then x and the group bounds with exact equality; a tolerance
        // would hide sums whose order depends on how the work is split.
        ASSERT_EQ(split.result, serial.result) << threads;
        for (size_t i = 0; i < serial.x.size(); ++i)
            ASSERT_EQ(split.x[i], serial.x[i]) << threads << " " << i;
        ASSERT_EQ(split.hi, serial.hi);
        ASSERT_EQ(split.lo, serial.lo);
    }
}

// ---- what groups cannot run with -----------------------------------------------

struct RefusedCase {
    const char *name;
    bool sum_constraint;
    PELKO::Method method;
    int bad_group;  // a group number to give position 0 (0: a valid one)
};

class RefusedGroups : public testing::TestWithParam<RefusedCase> {};

// The final comparison with x0 is exact, so a refused run must not have taken even one step.
TEST_P(RefusedGroups, EndWithAnErrorAndLeaveTheStart)
{
    const RefusedCase &c = GetParam();
    Grouped q = tiny_grouped(5, 2, 3);
    q.p.sum_constraint = c.sum_constraint;
    PELKO s(q.p.n());
    q.p.load(s);
    s.verbosity = 0;
    s.method = c.method;
    s.set_groups(q.groups);
    for (int i = 0; i < s.n; ++i)
        s.group[i] = q.group[size_t(i)];
    // Applied after the valid numbers are in place, so only position 0 is wrong. With two groups,
    // 2 is the first number out of range.
    s.group[0] = c.bad_group != 0 ? c.bad_group : s.group[0];
    EXPECT_EQ(s.run(true, true), -1);
    ASSERT_NE(s.last_error, nullptr);
    EXPECT_EQ(ref::x_by_caller(s), q.p.x0);
}

// Each case departs in one field from a sum constraint, the pairs method and valid group numbers,
// so the error can be put down to that field.
const RefusedCase refused_cases[] = {
    {"without_sum_constraint", false, PELKO::Method::pairs, 0},
    {"batch_method", true, PELKO::Method::batch, 0},
    {"group_past_the_count", true, PELKO::Method::pairs, 2},
    {"negative_group", true, PELKO::Method::pairs, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedGroups, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<RefusedCase> &i) { return i.param.name; });

} // namespace
