// Positions, shrinking and gradient reconstruction: the active set is the
// prefix 0 .. active_size-1; set-aside positions get their gradient rebuilt
// from gbar, the gradient at the reference point xbar.
#include "strict_fp.h"
#include "pelko.h"

#include <cstddef>
#include <utility>
#include <vector>

// ---- exchanges ------------------------------------------------------------

void PELKO::swap(int i, int j)
{
    if (i == j)
        return;
    exchange_entries(i, j);
    cache_swap(i, j);
}

void PELKO::exchange_entries(int i, int j)
{
    std::swap(kernel_index[i], kernel_index[j]);
    std::swap(b[i], b[j]);
    std::swap(cmin[i], cmin[j]);
    std::swap(cmax[i], cmax[j]);
    std::swap(x[i], x[j]);
    std::swap(g[i], g[j]);
    std::swap(gbar[i], gbar[j]);
    std::swap(xbar[i], xbar[j]);
    std::swap(orig_index[i], orig_index[j]);
    if (group != nullptr)
        std::swap(group[i], group[j]);
}

void PELKO::unswap()
{
    std::vector<int> position_of(size_t(n > 0 ? n : 0));
    for (int k = 0; k < n; ++k)
        position_of[size_t(orig_index[k])] = k;
    for (int i = 0; i < n; ++i) {
        const int j = position_of[size_t(i)];
        swap(i, j);
        position_of[size_t(orig_index[i])] = i;
        position_of[size_t(orig_index[j])] = j;
    }
}

// ---- extreme gradients and objective --------------------------------------

namespace {

// Position p into the extremes e, by strict tests (no tolerance: NaN never
// qualifies), so the first position of an extreme stays.
template <class Extremes>
inline void consider_position(Extremes &e, int p, const double *g, const double *x,
                              const double *cmin, const double *cmax)
{
    if (g[p] > e.hi && x[p] < cmax[p]) {
        e.hi = g[p];
        e.rising = p;
    }
    if (g[p] < e.lo && x[p] > cmin[p]) {
        e.lo = g[p];
        e.falling = p;
    }
}

// The extremes f of a later part into e, with the same strict tests: the
// combination is that of one scan in position order.
template <class Extremes>
inline void merge_later_part(Extremes &e, const Extremes &f)
{
    if (f.rising >= 0 && f.hi > e.hi) {
        e.hi = f.hi;
        e.rising = f.rising;
    }
    if (f.falling >= 0 && f.lo < e.lo) {
        e.lo = f.lo;
        e.falling = f.falling;
    }
}

} // namespace

// Largest gradient among positions 0 .. end-1 that can rise and smallest
// among those that can fall, each with its lowest position (-1: none beats
// the start value). Strict tests, no tolerance: NaN never qualifies.
PELKO::Extremes PELKO::scan_range(int from, int to, double hi_start, double lo_start) const
{
    PELKO::Extremes e = {hi_start, lo_start, -1, -1};
    for (int p = from; p < to; ++p)
        consider_position(e, p, g, x, cmin, cmax);
    return e;
}

// Parts scan from the same start values and combine in position order with
// the same strict tests: the first position of the extreme wins, as in one
// scan.
PELKO::Extremes PELKO::scan_extremes(int end, double hi_start, double lo_start) const
{
    const int parts = part_count(end);
    if (parts <= 1)
        return scan_range(0, end, hi_start, lo_start);
    std::vector<Extremes> found(size_t(parts), Extremes{hi_start, lo_start, -1, -1});
    for_parts(0, end, [&](int part, int from, int to) {
        found[size_t(part)] = scan_range(from, to, hi_start, lo_start);
    });
    Extremes e = found[0];
    for (int part = 1; part < parts; ++part)
        merge_later_part(e, found[size_t(part)]);
    return e;
}

// Each group's extremes, scanned as scan_range scans one; parts combine
// per group in position order, so any pool gives the same choice.
void PELKO::scan_group_range(int from, int to, Extremes *found) const
{
    for (int p = from; p < to; ++p)
        consider_position(found[group[p]], p, g, x, cmin, cmax);
}

// Fills group_hi and group_lo over positions 0 .. end-1 and returns the
// extremes of the group with the largest gap, the first of equal ones.
PELKO::Extremes PELKO::group_extremes(int end)
{
    const size_t groups = size_t(group_count);
    const Extremes start = {-inf_bound, inf_bound, -1, -1};
    const int parts = part_count(end);
    // Kept from call to call: this runs before every step.
    std::vector<Extremes> &found = group_scan;
    found.assign(size_t(parts) * groups, start);
    if (parts <= 1)
        scan_group_range(0, end, found.data());
    else
        for_parts(0, end, [&](int part, int from, int to) {
            scan_group_range(from, to, found.data() + size_t(part) * groups);
        });
    for (int part = 1; part < parts; ++part) {
        for (size_t k = 0; k < groups; ++k)
            merge_later_part(found[k], found[size_t(part) * groups + k]);
    }
    Extremes widest = start;
    for (size_t k = 0; k < groups; ++k) {
        group_hi[k] = found[k].hi;
        group_lo[k] = found[k].lo;
        if (k == 0 || found[k].hi - found[k].lo > widest.hi - widest.lo)
            widest = found[k];
    }
    return widest;
}

void PELKO::set_extreme_gradients(int end)
{
    if (group != nullptr) {
        const Extremes e = group_extremes(end);
        g_hi = e.hi;
        g_lo = e.lo;
        return;
    }
    const Extremes e = sum_constraint ? scan_extremes(end, -inf_bound, inf_bound)
                                      : scan_extremes(end, 0.0, 0.0);
    g_hi = e.hi;
    g_lo = e.lo;
}

double PELKO::objective() const
{
    double sum = 0.0;
    for (int p = 0; p < n; ++p)
        sum += (b[p] + g[p]) * x[p];
    return 0.5 * sum;
}

// ---- shrinking ------------------------------------------------------------

bool PELKO::removable(int p) const
{
    const double hi = !sum_constraint ? 0.0 : group != nullptr ? group_hi[group[p]] : g_hi;
    const double lo = !sum_constraint ? 0.0 : group != nullptr ? group_lo[group[p]] : g_lo;
    return (g[p] >= hi && x[p] >= cmax[p] - eps_small) ||
           (g[p] <= lo && x[p] <= cmin[p] + eps_small);
}

void PELKO::shrink()
{
    set_extreme_gradients(active_size);
    const int size_before = active_size;
    int logged = 0;
    int p = 0;
    while (p < active_size) {
        if (removable(p)) {
            --active_size;
            // p now holds the last active variable; the cached rows follow
            // in one batch below.
            if (p != active_size) {
                exchange_entries(p, active_size);
                exchange_log[2 * logged] = p;
                exchange_log[2 * logged + 1] = active_size;
                ++logged;
            }
        } else {
            ++p;
        }
    }
    cache_swap_batch(exchange_log, logged);
    if (active_size < size_before)
        ++shrinks;
}

// ---- gradient reconstruction ----------------------------------------------

bool PELKO::rebuild_set_aside(bool gbarflag)
{
    const double *base = gbarflag ? gbar : b;
    for (int k = active_size; k < n; ++k)
        g[k] = base[k];
    for (int j = 0; j < n; ++j) {
        const double d = gbarflag ? x[j] - xbar[j] : x[j];
        if (d == 0.0)
            continue;
        if (!tick(n))
            return false;
        cache_clean();
        const float *row = getrow(j, n, false);
        for_parts(active_size, n, [&](int, int from, int to) {
            for (int k = from; k < to; ++k)
                g[k] -= double(row[k]) * d;
        });
    }
    return true;
}

bool PELKO::unshrink(bool gbarflag)
{
    if (active_size < n) {
        if (!rebuild_set_aside(gbarflag))
            return false;
        for (int j = 0; j < n; ++j) {
            gbar[j] = g[j];
            xbar[j] = x[j];
        }
        gbar_current = true;
    }
    active_size = n;
    set_extreme_gradients(n);
    w = objective();
    return true;
}

// The steps have already ended at the limit; the caller still reads g of
// every position (f = A x + bias), so the one rebuild runs past it.
void PELKO::complete_gradient()
{
    if (active_size >= n)
        return;
    const double limit = max_seconds;
    max_seconds = 0.0;
    time_up = false;
    try {
        rebuild_set_aside(gbar_current);
    } catch (...) {
        max_seconds = limit;
        throw;
    }
    max_seconds = limit;
}

void PELKO::togbar(int i)
{
    const double d = x[i] - xbar[i];
    if (d == 0.0)
        return;
    cache_clean();
    const float *row = getrow(i, n, false);
    for_parts(0, n, [&](int, int from, int to) {
        for (int k = from; k < to; ++k)
            gbar[k] -= double(row[k]) * d;
    });
    xbar[i] = x[i];
    tick(n);  // counts the pass; the next step sees a time limit reached
}
