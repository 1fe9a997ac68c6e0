// Active set: whatever mix of shrinking, iteration steps, folding into gbar,
// exchanges and reactivation, the gradients stay those of the matrix (g on
// active positions, gbar at xbar everywhere), and unswap brings back the
// caller's order of every array.
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// g on active positions and gbar on all, against b - A x and b - A xbar in
// double, each position mapped to its variable through orig_index.
void expect_gradients(const PELKO &s, const ref::Problem &p, const char *when)
{
    const int n = s.n;
    std::vector<double> x(static_cast<size_t>(n)), xbar(static_cast<size_t>(n));
    for (int q = 0; q < n; ++q) {
        const int v = s.orig_index[q];
        // The matrix index, b and the bounds are only moved between positions, never computed on,
        // so they must match exactly. A mismatch means an exchange moved some arrays of a position
        // and left others behind.
        ASSERT_EQ(s.kernel_index[q], p.kernel_index[size_t(v)]) << when;
        ASSERT_EQ(s.b[q], p.b[size_t(v)]) << when;
        ASSERT_EQ(s.cmin[q], p.cmin[size_t(v)]) << when;
        ASSERT_EQ(s.cmax[q], p.cmax[size_t(v)]) << when;
        x[size_t(v)] = s.x[q];
        xbar[size_t(v)] = s.xbar[q];
    }
    // Both references are rebuilt from the matrix in double on each call and share nothing with
    // the solver's running updates, so drift that builds up over many steps shows here.
    const std::vector<double> g = ref::gradient(p, x);
    const std::vector<double> gbar = ref::gradient(p, xbar);
    // Starting at 1 keeps the tolerance above zero when x and xbar are both zero.
    double scale = 1.0;
    for (int v = 0; v < n; ++v)
        scale += std::fabs(x[size_t(v)]) + std::fabs(xbar[size_t(v)]);
    const double tol = 1e-6 * scale;  // single-precision row differences, summed step by step
    for (int q = 0; q < n; ++q) {
        const size_t v = size_t(s.orig_index[q]);
        // Positions from active_size on are set aside and their g is not kept up to date, so only
        // gbar can be compared there.
        if (q < s.active_size) {
            ASSERT_NEAR(s.g[q], g[v], tol) << when << ": g at position " << q;
        }
        ASSERT_NEAR(s.gbar[q], gbar[v], tol) << when << ": gbar at position " << q;
    }
}

// ---- invariants under a random mix of operations -----------------------------

struct MixCase {
    const char *name;
    bool sum_constraint;
    // The tiny limits are tied to n = 48 in the test: 4 * 48 = 192 is the size of 48 four-byte
    // floats, so they amount to one or two full rows. Change them together with n.
    int64_t maxcachesize;
    bool shared_kernel_index;
};

class GradientInvariants : public testing::TestWithParam<MixCase> {};

TEST_P(GradientInvariants, HoldAfterAnySequenceOfOperations)
{
    const MixCase &c = GetParam();
    const int n = 48;
    ref::Problem p = ref::svm_problem(n, 2.0, 0.3, 11);
    p.sum_constraint = c.sum_constraint;
    // 7 and 31 have no common factor, so exactly the variables v and v + 31 collide: 0 and 31 both
    // get index 0, 16 and 47 both get 19. The reference follows the same mapping through
    // Problem::a.
    if (c.shared_kernel_index)
        for (int v = 0; v < n; ++v)
            p.kernel_index[size_t(v)] = (v * 7) % 31;  // 17 indices shared by two variables
    std::mt19937 rng(5);
    // a feasible, nonzero start: pairs of opposite-label variables at equal magnitude
    for (int v = 0; v + 1 < n; v += 2) {
        // t is drawn even for pairs that are then skipped, so the labels do not shift the random
        // sequence. It stays below 0.3, well inside the box of width 2.
        const double t = 0.3 * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        if (p.b[size_t(v)] != p.b[size_t(v + 1)]) {
            // With labels 1 and -1 and t = 0.2 the pair becomes 0.2 and -0.2: each lies on its own
            // label's side of zero, inside its box, and the sum stays 0. Equal labels could not do
            // both, so such pairs keep x0 = 0.
            p.x0[size_t(v)] = t * p.b[size_t(v)];
            p.x0[size_t(v + 1)] = -t * p.b[size_t(v)];
        }
    }

    PELKO s(n);
    // The solver keeps a pointer to p.kernel, so p must stay in place and outlive every kernel
    // call. Settings held in p, such as sum_constraint, have to be final before this copy.
    p.load(s);
    s.verbosity = 0;
    s.maxcachesize = c.maxcachesize;
    s.cache_init();
    // An empty active set makes unshrink build g, gbar and xbar for all positions. With everything
    // already active it would leave gbar and xbar as they are.
    s.active_size = 0;
    s.unshrink(false);
    ASSERT_EQ(s.active_size, n);
    expect_gradients(s, p, "initial unshrink");

    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int round = 0; round < 60; ++round) {
        const std::string when = "round " + std::to_string(round);
        // Falls from 0.3 in round 0 to about 2e-5 in round 59, so the steps are tried under loose
        // and tight settings alike.
        s.epsgr = 0.3 * std::pow(0.85, round);
        const int r = c.sum_constraint ? s.iterate_gs2() : s.iterate_gs1();
        ASSERT_GE(r, 0) << when;
        expect_gradients(s, p, (when + " after steps").c_str());
        switch (round % 4) {
        case 0:
        case 2:
            s.shrink();
            expect_gradients(s, p, (when + " after shrink").c_str());
            break;
        case 1: {
            // Positions are drawn from the whole range, so active and set-aside ones are folded,
            // and one may come up twice.
            for (int k = 0; k < 5; ++k)
                s.togbar(pick(rng));
            // exchanges inside the active part and inside the set-aside part
            if (s.active_size >= 2)
                s.swap(pick(rng) % s.active_size, pick(rng) % s.active_size);
            if (n - s.active_size >= 2) {
                const int rest = n - s.active_size;
                s.swap(s.active_size + pick(rng) % rest, s.active_size + pick(rng) % rest);
            }
            expect_gradients(s, p, (when + " after togbar and swaps").c_str());
            break;
        }
        default:
            s.unshrink(true);
            ASSERT_EQ(s.active_size, n);
            expect_gradients(s, p, (when + " after unshrink").c_str());
            break;
        }
    }
    // Round 59 already ended with an unshrink, so this call starts with every position active. It
    // must still leave w, g_hi and g_lo matching x for the checks below.
    s.unshrink(true);
    expect_gradients(s, p, "final unshrink");

    // w and the extreme gradients of the final unshrink, from the reference
    const std::vector<double> x = ref::x_by_caller(s);
    EXPECT_NEAR(s.w, ref::objective(p, x), 1e-6 * (1.0 + std::fabs(s.w)));
    const std::vector<double> g = ref::gradient(p, x);
    // Without the sum constraint both extremes start at 0, so hi is never negative and lo never
    // positive.
    double hi = c.sum_constraint ? -s.inf_bound : 0.0, lo = c.sum_constraint ? s.inf_bound : 0.0;
    for (int v = 0; v < n; ++v) {
        if (x[size_t(v)] < p.cmax[size_t(v)])
            hi = std::max(hi, g[size_t(v)]);
        if (x[size_t(v)] > p.cmin[size_t(v)])
            lo = std::min(lo, g[size_t(v)]);
    }
    EXPECT_NEAR(s.g_hi, hi, 1e-5);
    EXPECT_NEAR(s.g_lo, lo, 1e-5);
}

const MixCase mix_cases[] = {
    {"pairs_large_cache", true, int64_t(1) << 24, false},
    {"pairs_tiny_cache", true, 4 * 48 * 2, false},
    {"pairs_shared_rows_tiny_cache", true, 4 * 48, true},
    {"single_large_cache", false, int64_t(1) << 24, false},
    {"single_tiny_cache", false, 4 * 48 * 2, false},
    {"single_shared_rows", false, int64_t(1) << 24, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, GradientInvariants, testing::ValuesIn(mix_cases),
                         [](const testing::TestParamInfo<MixCase> &i) { return i.param.name; });

// ---- shrinking: which positions go, and where ----------------------------------

struct ShrinkCase {
    const char *name;
    bool sum_constraint;
    std::vector<double> x, g;
    // Entry p names the variable that ends at position p, set-aside positions included.
    std::vector<int> order;  // orig_index afterwards
    int active_size;
};

class Shrink : public testing::TestWithParam<ShrinkCase> {};

TEST_P(Shrink, SetsAsideBoundPinnedPositionsFromTheTopDown)
{
    const ShrinkCase &c = GetParam();
    const int n = int(c.x.size());
    PELKO s(n);
    s.sum_constraint = c.sum_constraint;
    for (int p = 0; p < n; ++p) {
        s.cmin[p] = -1.0;
        s.cmax[p] = 0.0;
        s.x[p] = c.x[size_t(p)];
        s.g[p] = c.g[size_t(p)];
    }
    s.active_size = n;
    // The expected orders fit a walk from position 0 that exchanges a pinned position with the
    // last active one, lowers active_size and tests the same position again. For all_pinned the
    // order goes 0,1,2 to 2,1,0 to 1,2,0, ending with active_size 0.
    s.shrink();
    EXPECT_EQ(s.active_size, c.active_size);
    EXPECT_EQ(std::vector<int>(s.orig_index, s.orig_index + n), c.order);
    for (int p = 0; p < n; ++p) {
        const double x = c.x[size_t(s.orig_index[p])], g = c.g[size_t(s.orig_index[p])];
        // NaN compares unequal to itself, so the case that keeps NaN gradients needs the isnan
        // branch.
        EXPECT_TRUE(s.x[p] == x || (std::isnan(s.x[p]) && std::isnan(x)));
        EXPECT_TRUE(s.g[p] == g || (std::isnan(s.g[p]) && std::isnan(g)));
    }
}

// Bounds are [-1, 0] everywhere; -1e-20 counts as at the upper bound.
const ShrinkCase shrink_cases[] = {
    // var0 at lower with g<0 goes to position 3; var3 moves to 0; var2 at upper with g>=0 stays in place
    {"box_only", false, {-1.0, -0.5, 0.0, -1.0}, {-1.0, 0.5, 2.0, 3.0}, {3, 1, 2, 0}, 2},
    // with the sum held: g_hi = 3 (var3), g_lo = 0.5 (var1); var2 (g = 2) stays
    {"sum_held", true, {-1.0, -0.5, 0.0, -1.0}, {-1.0, 0.5, 2.0, 3.0}, {3, 1, 2, 0}, 3},
    {"within_eps_of_the_bound", false, {-1e-20, -0.5, -2e-20}, {0.0, 0.0, 1.0}, {2, 1, 0}, 2},
    {"not_a_number_stays", false, {0.0, -1.0}, {NAN, NAN}, {0, 1}, 2},
    {"all_pinned", false, {0.0, -1.0, 0.0}, {1.0, -1.0, 0.0}, {1, 2, 0}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Shrink, testing::ValuesIn(shrink_cases),
                         [](const testing::TestParamInfo<ShrinkCase> &i) { return i.param.name; });

// ---- unswap ---------------------------------------------------------------------

TEST(Unswap, RestoresTheCallersOrderOfEveryArrayAndTheCache)
{
    const int n = 23;
    ref::Problem p = ref::svm_problem(n, 1.0, 0.5, 3);
    for (int v = 0; v < n; ++v)
        p.kernel_index[size_t(v)] = (v * 3) % 17;
    PELKO s(n);
    p.load(s);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int v = 0; v < n; ++v) {
        // Arbitrary values, feasible or not, will do: exchanges only move them, so exact
        // comparison is right and a misplaced value stands out.
        s.x[v] = u(rng);
        s.g[v] = u(rng);
        s.gbar[v] = u(rng);
        s.xbar[v] = u(rng);
    }
    struct Var { int ki; double b, cmin, cmax, x, g, gbar, xbar; };
    std::vector<Var> vars(static_cast<size_t>(n));
    for (int v = 0; v < n; ++v)
        vars[size_t(v)] = {s.kernel_index[v], s.b[v], s.cmin[v], s.cmax[v], s.x[v], s.g[v], s.gbar[v], s.xbar[v]};

    s.cache_init();
    // Row lengths run from 23 entries at q = 0 down to 1 at q = 22, so the exchanges below meet
    // positions inside and beyond the cached part of a row.
    for (int q = 0; q < n; q += 2)
        s.getrow(q, n - q, true);
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int k = 0; k < 200; ++k)
        s.swap(pick(rng), pick(rng));
    // A value below n shows that unswap reorders across the active border and leaves active_size
    // itself alone.
    s.active_size = 5;
    s.unswap();
    EXPECT_EQ(s.active_size, 5);
    s.settle_rows();  // the entries below are read directly

    for (int v = 0; v < n; ++v) {
        EXPECT_EQ(s.orig_index[v], v);
        const Var &e = vars[size_t(v)];
        EXPECT_EQ(s.kernel_index[v], e.ki);
        EXPECT_EQ(s.b[v], e.b);
        EXPECT_EQ(s.cmin[v], e.cmin);
        EXPECT_EQ(s.cmax[v], e.cmax);
        EXPECT_EQ(s.x[v], e.x);
        EXPECT_EQ(s.g[v], e.g);
        EXPECT_EQ(s.gbar[v], e.gbar);
        EXPECT_EQ(s.xbar[v], e.xbar);
        const PELKO::Arow *r = s.rows[v];
        EXPECT_EQ(r->index, e.ki);
        // Only the cached entries are checked; column q must belong to the variable now at
        // position q.
        for (int q = 0; q < r->size; ++q)
            ASSERT_EQ(r->data[q], float(p.kernel.value(r->index, s.kernel_index[q])));
    }
    s.cache_fini();
    s.unswap();  // already in order: nothing moves
    for (int v = 0; v < n; ++v)
        EXPECT_EQ(s.x[v], vars[size_t(v)].x);
}

// ---- reconstruction details ---------------------------------------------------

TEST(Unshrink, AllActiveLeavesTheReferencePointAlone)
{
    ref::Problem p = ref::svm_problem(6, 1.0, 0.5, 1);
    PELKO s(6);
    p.load(s);
    s.cache_init();
    for (int v = 0; v < 6; ++v) {
        // Marker values that are no real gradient or point: any rebuild would overwrite them.
        s.gbar[v] = 100.0 + v;
        s.xbar[v] = -100.0 - v;
        s.g[v] = p.b[size_t(v)];
    }
    // The middle of the box is half of b, and g stays at b although x moved. So w must be 0.5 * 2b
    // * 0.5b = 0.5; a g recomputed from x would in general give another value.
    s.x[0] = 0.5 * p.cmax[0] + 0.5 * p.cmin[0];
    s.active_size = 6;
    s.unshrink(true);
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(s.gbar[v], 100.0 + v);
        EXPECT_EQ(s.xbar[v], -100.0 - v);
    }
    // w is (b + g)'x / 2 from the g as it stands
    EXPECT_DOUBLE_EQ(s.w, 0.5 * (2.0 * p.b[0]) * s.x[0]);
}

TEST(Unshrink, FromZeroFetchesNoRowAndGradientIsB)
{
    ref::Problem p = ref::svm_problem(5, 1.0, 0.5, 2);
    PELKO s(5);
    p.load(s);
    s.cache_init();
    // Emptied here so that the log holds only what unshrink asks for. x0 is all zero, so b - A x
    // is b and no matrix entry is needed.
    p.kernel.log.clear();
    s.active_size = 0;
    s.unshrink(false);
    EXPECT_TRUE(p.kernel.log.empty());
    EXPECT_EQ(s.cache_bytes, 0);
    for (int v = 0; v < 5; ++v) {
        EXPECT_EQ(s.g[v], p.b[size_t(v)]);
        EXPECT_EQ(s.gbar[v], p.b[size_t(v)]);
        EXPECT_EQ(s.xbar[v], 0.0);
    }
    EXPECT_EQ(s.w, 0.0);
}

}  // namespace
