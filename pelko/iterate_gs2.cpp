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

// Best gain over the partners of one anchor; updates best/best_a/best_k.
void PELKO::scan_chain_partners(int a, double &best, int &best_a, int &best_k) const
{
    const Arow *anchor = rows[a];
    if (anchor->size < active_size)
        return;  // evicted since it was fetched
    const float *Ra = anchor->data;
    const float Raa = Ra[a];
    const double up_a = cmax[a] - x[a];
    const double down_a = x[a] - cmin[a];
    for (int k = 0; k < active_size; ++k) {
        if (k == a)
            continue;
        const double d = g[a] - g[k];
        double O;
        double P;
        if (d >= epsgr && up_a > eps_small && x[k] - cmin[k] > eps_small) {
            const double T = std::min(up_a, x[k] - cmin[k]);
            P = double((Raa + rows[k]->diag) + (-2.0f * Ra[k]));
            O = std::min(d, T * P);
        } else if (d <= -epsgr && down_a > eps_small && cmax[k] - x[k] > eps_small) {
            const double T = std::min(down_a, cmax[k] - x[k]);
            P = double((Raa + rows[k]->diag) + (-2.0f * Ra[k]));
            O = std::max(d, -T * P);
        } else {
            continue;
        }
        const double M = (2.0 * d - O) * O;
        if (M > best * P) {
            best = M / P;
            best_a = a;
            best_k = k;
        }
    }
}

bool PELKO::chain_pair(int last_falling, int last_rising, int &rising, int &falling)
{
    double best = 0.0;
    int best_a = -1, best_k = -1;
    scan_chain_partners(last_falling, best, best_a, best_k);
    scan_chain_partners(last_rising, best, best_a, best_k);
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
    int steps = 0;
    int distinct = 0;
    int last_falling = -1, last_rising = -1;
    bool chaining = false;
    for (;;) {
        int i = -1, j = -1;  // i rises, j falls
        if (!(chaining && chain_pair(last_falling, last_rising, i, j))) {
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
