// Single-coordinate iteration for the box-only problem: each step moves the
// most violating coordinate by a Newton step clipped to its box.
#include "strict_fp.h"
#include "pelko.h"

#include <cstddef>
#include <cmath>
#include <vector>

// Returns the chosen coordinate, or -1 when the active set is optimal.
int PELKO::select_coordinate()
{
    double hi = 0.0, lo = 0.0;
    int rising = -1, falling = -1;
    for (int q = 0; q < active_size; ++q) {
        if (g[q] > hi && x[q] < cmax[q]) {
            hi = g[q];
            rising = q;
        }
        if (g[q] < lo && x[q] > cmin[q]) {
            lo = g[q];
            falling = q;
        }
    }
    g_hi = hi;
    g_lo = lo;
    if ((hi == 0.0 && lo == 0.0) || hi - lo < epsgr)
        return -1;
    return lo + hi < 0.0 ? falling : rising;
}

int PELKO::iterate_gs1()
{
    std::vector<unsigned char> touched(size_t(active_size), 0);
    int steps = 0;
    int distinct = 0;  // twice the number of coordinates selected so far
    const int limit = iteration_limit();
    for (;;) {
        if (iterations >= limit)
            return error("Iteration limit reached: the steps do not converge");
        // ---- selection and give-up rule ----
        const int c = select_coordinate();
        if (c < 0)
            return 0;
        if (touched[size_t(c)] == 0) {
            touched[size_t(c)] = 1;
            distinct += 2;
        }
        ++steps;
        // Many steps over few coordinates: let the caller shrink first.
        if (distinct < active_size && steps > distinct + 200)
            return 1;

        // ---- step ----
        cache_clean();
        const float *row = getrow(c, active_size, true);
        const bool falls = g[c] < 0.0;
        const double room = falls ? x[c] - cmin[c] : cmax[c] - x[c];
        const double K = row[c];
        double length = room;
        bool bounded = true;
        if (K >= eps_small) {
            const double newton = std::fabs(g[c]) / K;
            if (room > newton) {
                length = newton;
                bounded = false;
            }
        } else if (K + eps_small < 0.0) {
            return error("Function is not convex (negative curvature)");
        }
        const double step = falls ? -length : length;
        x[c] += step;
        for (int q = 0; q < active_size; ++q)
            g[q] -= double(row[q]) * step;
        ++iterations;
        if (bounded)
            togbar(c);
    }
}
