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
    const Extremes e = scan_extremes(active_size, 0.0, 0.0);
    g_hi = e.hi;
    g_lo = e.lo;
    if ((e.hi == 0.0 && e.lo == 0.0) || e.hi - e.lo < epsgr)
        return -1;
    return e.lo + e.hi < 0.0 ? e.falling : e.rising;
}

// The step of both iterations: the Newton length slope / K when the
// curvature K is at least eps_small and the room exceeds it (interior),
// else the room (bounded; also for NaN). False for curvature below
// -eps_small: the function is not convex along the step (unless
// indefinite, which takes tiny_curvature for curvature at or below zero).
bool PELKO::clipped_newton(double K, double slope, double room, double &length,
                           bool &bounded) const
{
    if (indefinite && K <= 0.0)
        K = tiny_curvature;
    length = room;
    bounded = true;
    if (K >= eps_small) {
        const double newton = slope / K;
        if (room > newton) {
            length = newton;
            bounded = false;
        }
        return true;
    }
    return !(K + eps_small < 0.0);
}

int PELKO::iterate_gs1()
{
    std::vector<unsigned char> touched(size_t(active_size), 0);
    int steps = 0;
    int distinct = 0;  // twice the number of coordinates selected so far
    for (;;) {
        if (const int stop = before_step())
            return stop;
        // ---- selection and give-up rule ----
        const int c = select_coordinate();
        if (c < 0)
            return 0;
        if (const int stop = before_move())
            return stop;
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
        double length;
        bool bounded;
        if (!clipped_newton(K, std::fabs(g[c]), room, length, bounded))
            return error("Function is not convex (negative curvature)");
        const double step = falls ? -length : length;
        x[c] += step;
        for_parts(0, active_size, [&](int, int from, int to) {
            for (int q = from; q < to; ++q)
                g[q] -= double(row[q]) * step;
        });
        ++iterations;
        if (bounded)
            togbar(c);
    }
}
