// Pair iteration under the equality constraint: pairs move by equal and
// opposite amounts, chosen first-order (maximal violating pair) or chained
// second-order from the two rows the previous step fetched.
#include "strict_fp.h"
#include "pelko.h"

#include <cstddef>
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

// ---- first-order selection ------------------------------------------------

bool PELKO::select_violating_pair(int &rising, int &falling)
{
    const Extremes e = group != nullptr ? group_extremes(active_size)
                                        : scan_extremes(active_size, -inf_bound, inf_bound);
    g_hi = e.hi;
    g_lo = e.lo;
    if (e.rising < 0 || e.falling < 0 || e.hi - e.lo < epsgr)
        return false;
    rising = e.rising;
    falling = e.falling;
    return true;
}

// ---- second-order chaining ------------------------------------------------
//
// A chain search always follows the step that fetched its two anchor rows,
// and reads the gradient that step leaves. So the step's gradient pass also
// scores every partner of both anchors, in one sweep over the active set;
// the search then only picks the best. The scores are exactly those a
// separate scan after the step would compute: they depend on g, x, the
// bounds, the anchor rows and the diagonals, none of which the fold into
// gbar between step and search changes.

namespace {

constexpr double no_gain = -std::numeric_limits<double>::infinity();

// The sweep dominates a solve; wider vectors pay where the machine has them
// (clones chosen at load time, which needs ELF indirect functions).
#if defined(__GNUC__) && defined(__ELF__) && (defined(__x86_64__) || defined(__i386__))
#define PELKO_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define PELKO_VECTOR_CLONES
#endif

// What the scores need of one anchor, after the step.
struct Anchor {
    double g;
    double up;       // cmax - x
    double down;     // x - cmin
    float diagonal;  // its own entry of its row
};

// The gain numerator M of the pair (anchor, k), no_gain when k is no
// candidate, and the pair's curvature P, raised to floor where it is at or
// below zero and floor above it (floor -inf: as it is); branch-free so
// that it vectorises.
inline double partner_score(const Anchor &a, float Rak, float diag_k, double g_k, double up_k,
                            double down_k, double epsgr, double eps_small, float floor,
                            float &P_out)
{
    const double d = a.g - g_k;
    const float raw = (a.diagonal + diag_k) + (-2.0f * Rak);
    const float Pf = raw <= 0.0f && floor > raw ? floor : raw;
    const double P = double(Pf);
    const bool rises = (d >= epsgr) & (a.up > eps_small) & (down_k > eps_small);
    const bool falls = (d <= -epsgr) & (a.down > eps_small) & (up_k > eps_small);
    // Anchor rises, k falls: O = min(d, T P); anchor falls: O = max(d, -T P).
    const double T_rise = down_k < a.up ? down_k : a.up;
    const double T_fall = up_k < a.down ? up_k : a.down;
    const double TP_rise = T_rise * P;
    const double TP_fall = -(T_fall * P);
    const double O_rise = TP_rise < d ? TP_rise : d;
    const double O_fall = d < TP_fall ? TP_fall : d;
    const double O = rises ? O_rise : O_fall;
    const double M = (2.0 * d - O) * O;
    P_out = Pf;
    return (rises | falls) ? M : no_gain;
}

PELKO_VECTOR_CLONES
void update_gradient(int count, double step, const float *__restrict Ri,
                     const float *__restrict Rj, double *__restrict g)
{
    for (int q = 0; q < count; ++q)
        g[q] -= double(Ri[q] - Rj[q]) * step;
}

// The gradient pass of a step, scoring the partners of both anchors on the
// way: j (falling, row Rj) and i (rising, row Ri).
PELKO_VECTOR_CLONES
void update_gradient_and_score(int count, double step, const float *__restrict Ri,
                               const float *__restrict Rj, double *__restrict g,
                               const double *__restrict x, const double *__restrict cmin,
                               const double *__restrict cmax, const float *__restrict diag,
                               Anchor aj, Anchor ai, double epsgr, double eps_small,
                               float floor, double *__restrict gain_j, float *__restrict curvature_j,
                               double *__restrict gain_i, float *__restrict curvature_i)
{
    for (int k = 0; k < count; ++k) {
        const double g_k = g[k] - double(Ri[k] - Rj[k]) * step;
        g[k] = g_k;
        const double up_k = cmax[k] - x[k];
        const double down_k = x[k] - cmin[k];
        gain_j[k] = partner_score(aj, Rj[k], diag[k], g_k, up_k, down_k, epsgr, eps_small,
                                  floor, curvature_j[k]);
        gain_i[k] = partner_score(ai, Ri[k], diag[k], g_k, up_k, down_k, epsgr, eps_small,
                                  floor, curvature_i[k]);
    }
}

// The same pass for a solve with groups: a position outside the anchors'
// group (own) is no partner. A copy rather than a flag, so that the pass
// without groups stays as it is, each clone with its own vectors.
PELKO_VECTOR_CLONES
void update_gradient_and_score_in_group(int count, double step, const float *__restrict Ri,
                                        const float *__restrict Rj, double *__restrict g,
                                        const double *__restrict x, const double *__restrict cmin,
                                        const double *__restrict cmax,
                                        const float *__restrict diag, const int *__restrict group,
                                        int own, Anchor aj, Anchor ai, double epsgr,
                                        double eps_small, float floor, double *__restrict gain_j,
                                        float *__restrict curvature_j, double *__restrict gain_i,
                                        float *__restrict curvature_i)
{
    for (int k = 0; k < count; ++k) {
        const double g_k = g[k] - double(Ri[k] - Rj[k]) * step;
        g[k] = g_k;
        const double up_k = cmax[k] - x[k];
        const double down_k = x[k] - cmin[k];
        const bool member = group[k] == own;
        const double score_j = partner_score(aj, Rj[k], diag[k], g_k, up_k, down_k, epsgr,
                                             eps_small, floor, curvature_j[k]);
        const double score_i = partner_score(ai, Ri[k], diag[k], g_k, up_k, down_k, epsgr,
                                             eps_small, floor, curvature_i[k]);
        gain_j[k] = member ? score_j : no_gain;
        gain_i[k] = member ? score_i : no_gain;
    }
}

// The first strict improvement of M > best * P wins, in position order. A
// block in which no entry beats the current best leaves it as it is, so
// such blocks are dismissed with one vectorised test.
PELKO_VECTOR_CLONES
void pick_best_partner(int count, const double *__restrict gain,
                       const float *__restrict curvature, int a, double &best, int &best_a,
                       int &best_k)
{
    constexpr int block = 32;
    double current = best;
    for (int k0 = 0; k0 < count; k0 += block) {
        const int end = k0 + block < count ? k0 + block : count;
        if (end - k0 == block) {
            int64_t any = 0;
            for (int k = k0; k < k0 + block; ++k)
                any += gain[k] > current * double(curvature[k]);
            if (any == 0)
                continue;
        }
        for (int k = k0; k < end; ++k) {
            const double P = double(curvature[k]);
            if (gain[k] > current * P) {
                current = gain[k] / P;
                best_a = a;
                best_k = k;
            }
        }
    }
    best = current;
}

} // namespace

bool PELKO::chain_pair(int last_falling, int last_rising, double *gain_j, float *curvature_j,
                       double *gain_i, float *curvature_i, int &rising, int &falling)
{
    double best = 0.0;
    int best_a = -1, best_k = -1;
    // Falling anchor first, then the rising one; an anchor whose row was
    // evicted since the step offers no partners.
    if (rows[last_falling]->size >= active_size) {
        gain_j[last_falling] = no_gain;  // an anchor is no partner of itself
        pick_best_partner(active_size, gain_j, curvature_j, last_falling, best, best_a, best_k);
    }
    if (rows[last_rising]->size >= active_size) {
        gain_i[last_rising] = no_gain;
        pick_best_partner(active_size, gain_i, curvature_i, last_rising, best, best_a, best_k);
    }
    if (!(best > 0.0))
        return false;
    if (g[best_a] > g[best_k]) {
        rising = best_a;
        falling = best_k;
    } else {
        rising = best_k;
        falling = best_a;
    }
    g_hi = g[rising];
    g_lo = g[falling];
    return true;
}

// With groups, a chain that stays in one group while another's gap is wider
// solves the groups in turn, each again after the others moved its
// gradients: the chain goes on only in the group of the widest gap.
bool PELKO::in_widest_group(int p)
{
    const Extremes e = group_extremes(active_size);
    return e.rising >= 0 && group[e.rising] == group[p];
}

// ---- the loop -------------------------------------------------------------

int PELKO::iterate_gs2()
{
    const size_t count = static_cast<size_t>(active_size);
    std::vector<unsigned char> touched(count, 0);
    std::vector<double> gain_j(count), gain_i(count);
    std::vector<float> curvature_j(count), curvature_i(count);
    int steps = 0;
    int distinct = 0;
    int last_falling = -1, last_rising = -1;
    bool chaining = false;
    for (;;) {
        if (const int stop = before_step())
            return stop;
        int i = -1, j = -1;  // i rises, j falls
        if (chaining && group != nullptr && !in_widest_group(last_falling))
            chaining = false;
        if (!(chaining && chain_pair(last_falling, last_rising, gain_j.data(),
                                     curvature_j.data(), gain_i.data(), curvature_i.data(),
                                     i, j))) {
            if (!select_violating_pair(i, j))
                return 0;
        }
        if (const int stop = before_move())
            return stop;

        // ---- bookkeeping and give-up rule ----
        for (int p : {i, j}) {
            if (touched[size_t(p)] == 0) {
                touched[size_t(p)] = 1;
                ++distinct;
            }
        }
        ++steps;
        // Many steps over few positions: let the caller shrink first.
        if (distinct < active_size && steps > distinct + 200)
            return 1;

        // ---- step along the pair ----
        cache_clean();
        const float *Ri = getrow(i, active_size, true);
        const float *Rj = getrow(j, active_size, true);
        const double room_up = cmax[i] - x[i];
        const double room_down = x[j] - cmin[j];
        const bool j_limits = room_down < room_up;
        const double step_limit = j_limits ? room_down : room_up;
        const double K = double(((Ri[i] + Rj[j]) - Ri[j]) - Rj[i]);
        double step;
        bool bounded;
        if (!clipped_newton(K, g_hi - g_lo, step_limit, step, bounded))
            return error("Function is not convex (negative curvature)");
        x[i] += step;
        x[j] -= step;
        // Both at their bounds after a bounded step: no chain can start here.
        chaining = !bounded || !(x[i] >= cmax[i] - eps_small && x[j] <= cmin[j] + eps_small);

        if (chaining) {
            // The anchors' own gradients first, as the pass will compute them.
            const double g_i = g[i] - double(Ri[i] - Rj[i]) * step;
            const double g_j = g[j] - double(Ri[j] - Rj[j]) * step;
            const Anchor ai = {g_i, cmax[i] - x[i], x[i] - cmin[i], Ri[i]};
            const Anchor aj = {g_j, cmax[j] - x[j], x[j] - cmin[j], Rj[j]};
            double *const gj = gain_j.data(), *const gi = gain_i.data();
            float *const cj = curvature_j.data(), *const ci = curvature_i.data();
            const float floor = indefinite ? float(tiny_curvature)
                                           : -std::numeric_limits<float>::infinity();
            if (group != nullptr) {
                // The anchors share a group; partners come from it alone.
                const int own = group[i];
                for_parts(0, active_size, [&](int, int from, int to) {
                    update_gradient_and_score_in_group(
                        to - from, step, Ri + from, Rj + from, g + from, x + from, cmin + from,
                        cmax + from, position_diag + from, group + from, own, aj, ai, epsgr,
                        eps_small, floor, gj + from, cj + from, gi + from, ci + from);
                });
            } else {
                for_parts(0, active_size, [&](int, int from, int to) {
                    update_gradient_and_score(to - from, step, Ri + from, Rj + from, g + from,
                                              x + from, cmin + from, cmax + from,
                                              position_diag + from, aj, ai, epsgr, eps_small,
                                              floor, gj + from, cj + from, gi + from, ci + from);
                });
            }
        } else {
            for_parts(0, active_size, [&](int, int from, int to) {
                update_gradient(to - from, step, Ri + from, Rj + from, g + from);
            });
        }
        ++iterations;

        if (bounded)
            togbar(j_limits ? j : i);
        last_falling = j;
        last_rising = i;
    }
}
