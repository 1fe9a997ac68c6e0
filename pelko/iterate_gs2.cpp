// Pair iteration under the equality constraint: pairs move by equal and
// opposite amounts, chosen first-order (maximal violating pair) or chained
// second-order from the two rows the previous step fetched.
#include "pelko.h"

#include <cstddef>
#include <algorithm>
#include <initializer_list>
#include <vector>

// ---- first-order selection ------------------------------------------------

bool PELKO::select_violating_pair(int &rising, int &falling)
{
    double hi = -inf_bound, lo = inf_bound;
    int up = -1, down = -1;
    for (int q = 0; q < active_size; ++q) {
        if (g[q] > hi && x[q] < cmax[q]) {
            hi = g[q];
            up = q;
        }
        if (g[q] < lo && x[q] > cmin[q]) {
            lo = g[q];
            down = q;
        }
    }
    g_hi = hi;
    g_lo = lo;
    if (up < 0 || down < 0 || hi - lo < epsgr)
        return false;
    rising = up;
    falling = down;
    return true;
}

// ---- second-order chaining ------------------------------------------------

namespace {

constexpr double no_gain = -__builtin_huge_val();

// The scan dominates a solve; wider vectors pay where the machine has them.
#define PELKO_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))

// Phase one of a partner scan, branch-free so that it vectorises: for every
// partner k of anchor a, the gain numerator M (no_gain when k is no
// candidate) and the pair curvature P.
PELKO_VECTOR_CLONES
void partner_gains(int count, double ga, double up_a, double down_a, float Raa,
                   const float *__restrict Ra, const float *__restrict diag,
                   const double *__restrict g, const double *__restrict x,
                   const double *__restrict cmin, const double *__restrict cmax,
                   double epsgr, double eps_small, double *__restrict gain,
                   double *__restrict curvature)
{
    const bool a_can_rise = up_a > eps_small;
    const bool a_can_fall = down_a > eps_small;
    for (int k = 0; k < count; ++k) {
        const double d = ga - g[k];
        const double down_k = x[k] - cmin[k];
        const double up_k = cmax[k] - x[k];
        const double P = double((Raa + diag[k]) + (-2.0f * Ra[k]));
        const bool rises = (d >= epsgr) & a_can_rise & (down_k > eps_small);
        const bool falls = (d <= -epsgr) & a_can_fall & (up_k > eps_small);
        // Anchor rises, k falls: O = min(d, T P); anchor falls: O = max(d, -T P).
        const double T_rise = down_k < up_a ? down_k : up_a;
        const double T_fall = up_k < down_a ? up_k : down_a;
        const double TP_rise = T_rise * P;
        const double TP_fall = -(T_fall * P);
        const double O_rise = TP_rise < d ? TP_rise : d;
        const double O_fall = d < TP_fall ? TP_fall : d;
        const double O = rises ? O_rise : O_fall;
        const double M = (2.0 * d - O) * O;
        gain[k] = (rises | falls) ? M : no_gain;
        curvature[k] = P;
    }
}

PELKO_VECTOR_CLONES
bool any_beats(int count, const double *__restrict gain, const double *__restrict curvature,
               double best)
{
    int64_t any = 0;
    for (int k = 0; k < count; ++k)
        any += gain[k] > best * curvature[k];
    return any != 0;
}

// Phase two: the first strict improvement of M > best * P wins, in position
// order. A block in which no entry beats the current best leaves it as it
// is, so such blocks are dismissed with one vectorised test.
void pick_best_partner(int count, const double *gain, const double *curvature, int a,
                       double &best, int &best_a, int &best_k)
{
    constexpr int block = 32;
    for (int start = 0; start < count; start += block) {
        const int end = start + block < count ? start + block : count;
        if (!any_beats(end - start, gain + start, curvature + start, best))
            continue;
        for (int k = start; k < end; ++k) {
            if (gain[k] > best * curvature[k]) {
                best = gain[k] / curvature[k];
                best_a = a;
                best_k = k;
            }
        }
    }
}

} // namespace

void PELKO::scan_chain_partners(int a, double *gain, double *curvature, double &best,
                                int &best_a, int &best_k) const
{
    const Arow *anchor = rows[a];
    if (anchor->size < active_size)
        return;  // evicted since it was fetched
    const float *Ra = anchor->data;
    partner_gains(active_size, g[a], cmax[a] - x[a], x[a] - cmin[a], Ra[a], Ra,
                  position_diag, g, x, cmin, cmax, epsgr, eps_small, gain, curvature);
    gain[a] = no_gain;  // an anchor is no partner of itself
    pick_best_partner(active_size, gain, curvature, a, best, best_a, best_k);
}

bool PELKO::chain_pair(int last_falling, int last_rising, double *gain, double *curvature,
                       int &rising, int &falling)
{
    double best = 0.0;
    int best_a = -1, best_k = -1;
    scan_chain_partners(last_falling, gain, curvature, best, best_a, best_k);
    scan_chain_partners(last_rising, gain, curvature, best, best_a, best_k);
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

// ---- the loop -------------------------------------------------------------

int PELKO::iterate_gs2()
{
    std::vector<unsigned char> touched(size_t(active_size), 0);
    std::vector<double> gain(static_cast<size_t>(active_size));
    std::vector<double> curvature(static_cast<size_t>(active_size));
    int steps = 0;
    int distinct = 0;
    int last_falling = -1, last_rising = -1;
    bool chaining = false;
    const int limit = iteration_limit();
    for (;;) {
        if (iterations >= limit)
            return error("Iteration limit reached: the steps do not converge");
        int i = -1, j = -1;  // i rises, j falls
        if (!(chaining && chain_pair(last_falling, last_rising, gain.data(), curvature.data(), i, j))) {
            if (!select_violating_pair(i, j))
                return 0;
        }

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
        const double limit = j_limits ? room_down : room_up;
        const double K = double(((Ri[i] + Rj[j]) - Ri[j]) - Rj[i]);
        double step = limit;
        bool bounded = true;
        if (K >= eps_small) {
            const double newton = (g_hi - g_lo) / K;
            if (limit > newton) {
                step = newton;
                bounded = false;
            }
        } else if (K + eps_small < 0.0) {
            return error("Function is not convex (negative curvature)");
        }
        x[i] += step;
        x[j] -= step;
        for (int q = 0; q < active_size; ++q)
            g[q] -= double(Ri[q] - Rj[q]) * step;
        ++iterations;

        if (bounded) {
            // Both at their bounds: no chain can start from this pair.
            chaining = !(x[i] >= cmax[i] - eps_small && x[j] <= cmin[j] + eps_small);
            togbar(j_limits ? j : i);
        } else {
            chaining = true;
        }
        last_falling = j;
        last_rising = i;
    }
}
