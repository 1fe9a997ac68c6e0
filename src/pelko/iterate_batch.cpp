// The batch method: rounds over a working set whose kernel rows come as one
// block, a subproblem solved on the set's own q x q block, and one gradient
// pass over all positions from the set's change. A round's new rows come
// in one call, which a host computes as one matrix product, far faster per
// entry than row by row, and many steps then share them.
#include "strict_fp.h"
#include "pelko.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

double gap_of(double hi, double lo)
{
    const double d = hi - lo;
    return d > 0.0 ? d : 0.0;
}

// Per step beyond its pass over the set, as the pair method counts it.
constexpr int64_t work_per_step = 64;
// Entries of the gradient pass between two polls: a few milliseconds on
// one thread, so that a pass over a million positions still polls.
constexpr int64_t entries_per_slab = int64_t(1) << 24;
// Positions a part of the gradient pass updates at once: their gradients
// stay in the first-level cache while the set's rows stream past.
constexpr int positions_per_tile = 1024;

} // namespace

struct PELKO::BatchWork {
    std::vector<int> set;       // positions of the working set, in round order
    std::vector<int> previous;  // last round's set
    std::vector<unsigned char> in_set;  // per position
    std::vector<int> rising, falling;   // candidates, best first
    std::vector<const float *> row;     // per member: its row over all positions
    std::vector<float> block;           // rows fetched this round, row-major
    std::vector<int> fetch_index;       // their kernel indices
    std::vector<Arow *> fetch_row;      // their records
    std::vector<float> Q;               // the set's block, row-major
    std::vector<double> local_g;        // the set's gradients during the round
    std::vector<double> x_start;        // the set's x at the start of the round
};

// ---- the working set ----------------------------------------------------------

namespace {

// The first `count` candidates by the order `before`, sorted.
template <class Before>
void keep_best(std::vector<int> &candidates, size_t count, Before before)
{
    count = std::min(count, candidates.size());
    if (count < candidates.size())
        std::nth_element(candidates.begin(), candidates.begin() + long(count), candidates.end(),
                         before);
    candidates.resize(count);
    std::sort(candidates.begin(), candidates.end(), before);
}

} // namespace

void PELKO::select_working_set(BatchWork &work) const
{
    const size_t q = size_t(std::min(batch_size, n));
    // Half the set fresh, but the top pair always.
    const size_t fresh = std::max(std::min<size_t>(q, 2), q - q / 2);
    for (const int p : work.set)
        work.in_set[size_t(p)] = 0;
    work.previous.swap(work.set);
    work.set.clear();

    // The same tests and start values as g_hi and g_lo: NaN never qualifies,
    // so the orders below are strict.
    const double hi_start = sum_constraint ? -inf_bound : 0.0;
    const double lo_start = sum_constraint ? inf_bound : 0.0;
    work.rising.clear();
    work.falling.clear();
    for (int p = 0; p < n; ++p) {
        if (x[p] < cmax[p] && g[p] > hi_start)
            work.rising.push_back(p);
        if (x[p] > cmin[p] && g[p] < lo_start)
            work.falling.push_back(p);
    }
    // Ties go to the lower position, whatever the thread count.
    keep_best(work.rising, q,
              [this](int a, int b) { return g[a] > g[b] || (g[a] == g[b] && a < b); });
    keep_best(work.falling, q,
              [this](int a, int b) { return g[a] < g[b] || (g[a] == g[b] && a < b); });

    size_t next_rising = 0, next_falling = 0;
    const auto take = [&](int p) {
        if (work.in_set[size_t(p)] == 0 && work.set.size() < q) {
            work.in_set[size_t(p)] = 1;
            work.set.push_back(p);
        }
    };
    const auto take_violators = [&](size_t until) {
        while (work.set.size() < until &&
               (next_rising < work.rising.size() || next_falling < work.falling.size())) {
            if (next_rising < work.rising.size())
                take(work.rising[next_rising++]);
            if (next_falling < work.falling.size() && work.set.size() < until)
                take(work.falling[next_falling++]);
        }
    };
    take_violators(fresh);
    // Kept members, free ones first: they are where the last round's
    // subproblem was still moving.
    for (const bool free_pass : {true, false})
        for (const int p : work.previous) {
            const bool free = cmin[p] < x[p] && x[p] < cmax[p];
            if (free == free_pass && cmin[p] < cmax[p])
                take(p);
        }
    take_violators(q);
}

// ---- the set's rows ----------------------------------------------------------------

void PELKO::fetch_block(BatchWork &work)
{
    const size_t m = work.set.size();
    const size_t length = size_t(n);
    work.row.assign(m, nullptr);
    work.fetch_index.clear();
    work.fetch_row.clear();
    // Members that share a kernel index share one fetched row.
    std::unordered_map<const Arow *, size_t> slot_of;
    std::vector<size_t> member_slot(m, 0);
    for (size_t a = 0; a < m; ++a) {
        Arow *r = rows[work.set[a]];
        if (r->size >= n) {
            settle(r);
            work.row[a] = r->data;
            r->refile(lru);
            continue;
        }
        const auto found = slot_of.emplace(r, work.fetch_row.size());
        if (found.second) {
            work.fetch_row.push_back(r);
            work.fetch_index.push_back(r->index);
        }
        member_slot[a] = found.first->second;
    }
    const size_t count = work.fetch_row.size();
    if (count == 0)
        return;
    work.block.resize(count * length);
    float *block = work.block.data();
    if (block_fill != nullptr) {
        block_fill(work.fetch_index.data(), int(count), kernel_index, n, block, kernel_closure);
        tick(int64_t(count) * n);
    } else {
        for (size_t s = 0; s < count; ++s) {
            float *out = block + s * length;
            const int k = work.fetch_index[s];
            if (row_fill != nullptr) {
                row_fill(k, kernel_index, 0, n, out, kernel_closure);
            } else {
                for (int p = 0; p < n; ++p)
                    out[p] = float(kernel_fn(k, kernel_index[p], kernel_closure));
            }
            tick(n);
        }
    }
    for (size_t a = 0; a < m; ++a)
        if (work.row[a] == nullptr)
            work.row[a] = block + member_slot[a] * length;
}

// Into the cache, as many as the budget holds, first members first; the
// rows the cache held already were refiled as most recent when fetched.
void PELKO::keep_block_rows(BatchWork &work)
{
    cache_clean();
    const int64_t budget = std::min(maxcachesize, cache_cut);
    const int64_t row_bytes = int64_t(4) * n;
    if (row_bytes == 0)
        return;
    const size_t fit =
        size_t(std::min<int64_t>(budget / row_bytes, int64_t(work.fetch_row.size())));
    for (size_t s = 0; s < fit; ++s) {
        Arow *r = work.fetch_row[s];
        try {
            cache_bytes += grow_row(r, n);
        } catch (const std::bad_alloc &) {
            break;  // the round is done with its rows; the cache is optional
        }
        std::memcpy(r->data, work.block.data() + s * size_t(n), size_t(n) * sizeof(float));
        r->exchanged = int(deferred_exchanges.size());  // every entry is new
        r->refile(lru);
        cache_peak_bytes = std::max(cache_peak_bytes, cache_bytes);
    }
    cache_clean();
}

// ---- the subproblem -------------------------------------------------------------------

// Pair steps (single-coordinate steps without the sum constraint) on the
// set, x moved in place, the set's gradients kept in local_g. steps: those
// taken; out_of_time: max_seconds passed. Returns 0, or the error result of
// a limit or of negative curvature.
int PELKO::solve_subproblem(BatchWork &work, int &steps, bool &out_of_time)
{
    const size_t m = work.set.size();
    const int *set = work.set.data();
    work.Q.resize(m * m);
    work.local_g.resize(m);
    work.x_start.resize(m);
    for (size_t a = 0; a < m; ++a) {
        const float *r = work.row[a];
        float *Qa = work.Q.data() + a * m;
        for (size_t c = 0; c < m; ++c)
            Qa[c] = r[set[c]];
        work.local_g[a] = g[set[a]];
        work.x_start[a] = x[set[a]];
    }
    const float *Q = work.Q.data();
    double *lg = work.local_g.data();
    // Past a few sweeps of the set its steps gain little that the next
    // round, with fresh members and gradients, would not gain faster: on an
    // RBF problem at C = 1000 a cap of 10 q took 1.6x as long as 2 q, for
    // the same rows fetched at C = 1.
    const int step_cap = 2 * int(m) + 100;
    double local_eps = 0.0;
    steps = 0;
    out_of_time = false;
    for (;;) {
        int i = -1, j = -1;  // i rises, j falls (or c = i moves alone)
        double gap;
        if (sum_constraint) {
            double hi = -inf_bound, lo = inf_bound;
            for (size_t a = 0; a < m; ++a) {
                const int p = set[a];
                if (lg[a] > hi && x[p] < cmax[p]) {
                    hi = lg[a];
                    i = int(a);
                }
            }
            // Second order: the partner of the largest gain d^2 / K.
            double best = 0.0;
            for (size_t a = 0; a < m && i >= 0; ++a) {
                const int p = set[a];
                if (!(x[p] > cmin[p]))
                    continue;
                lo = std::min(lo, lg[a]);
                const double d = hi - lg[a];
                if (!(d > 0.0))
                    continue;
                const double K = double(((Q[size_t(i) * m + size_t(i)] + Q[a * m + a]) -
                                         Q[size_t(i) * m + a]) - Q[a * m + size_t(i)]);
                // A flat direction is worth taking, not worth infinitely much.
                const double score = d * d / std::max(K, tiny_curvature);
                if (score > best) {
                    best = score;
                    j = int(a);
                }
            }
            if (i < 0 || j < 0)
                break;
            gap = gap_of(hi, lo);
        } else {
            double hi = 0.0, lo = 0.0;
            int rising = -1, falling = -1;
            for (size_t a = 0; a < m; ++a) {
                const int p = set[a];
                if (lg[a] > hi && x[p] < cmax[p]) {
                    hi = lg[a];
                    rising = int(a);
                }
                if (lg[a] < lo && x[p] > cmin[p]) {
                    lo = lg[a];
                    falling = int(a);
                }
            }
            i = lo + hi < 0.0 ? falling : rising;
            if (i < 0)
                break;
            gap = hi - lo;
        }
        if (steps == 0)
            local_eps = std::max(epsgr / 10.0, gap / 10.0);
        else if (gap < local_eps || steps >= step_cap)
            break;
        if (const int stop = before_move())
            return stop;

        const int pi = set[i];
        const float *Qi = Q + size_t(i) * m;
        double step;
        bool bounded;
        if (sum_constraint) {
            const int pj = set[j];
            const float *Qj = Q + size_t(j) * m;
            const double K = double(((Qi[i] + Qj[j]) - Qi[j]) - Qj[i]);
            const double room = std::min(cmax[pi] - x[pi], x[pj] - cmin[pj]);
            if (!clipped_newton(K, lg[i] - lg[j], room, step, bounded))
                return error("Function is not convex (negative curvature)");
            x[pi] += step;
            x[pj] -= step;
            for (size_t c = 0; c < m; ++c)
                lg[c] -= double(Qi[c] - Qj[c]) * step;
        } else {
            const bool falls = lg[i] < 0.0;
            const double room = falls ? x[pi] - cmin[pi] : cmax[pi] - x[pi];
            double length;
            if (!clipped_newton(double(Qi[i]), std::fabs(lg[i]), room, length,
                                bounded))
                return error("Function is not convex (negative curvature)");
            step = falls ? -length : length;
            x[pi] += step;
            for (size_t c = 0; c < m; ++c)
                lg[c] -= double(Qi[c]) * step;
        }
        ++steps;
        ++iterations;
        if (!tick(int64_t(m) + work_per_step)) {
            out_of_time = true;
            break;
        }
    }
    return 0;
}

// ---- the gradient pass ------------------------------------------------------------------

namespace {

// g[k] -= sum over t of rows[t][k] * change[t], for from <= k < to, the
// terms in t order: four rows per sweep, each position's sum unchanged.
void subtract_rows(int from, int to, const float *const *rows, const double *change, size_t count,
                   double *g)
{
    for (int k0 = from; k0 < to; k0 += positions_per_tile) {
        const int k1 = std::min(to, k0 + positions_per_tile);
        size_t t = 0;
        for (; t + 4 <= count; t += 4) {
            const float *r0 = rows[t], *r1 = rows[t + 1], *r2 = rows[t + 2], *r3 = rows[t + 3];
            const double d0 = change[t], d1 = change[t + 1], d2 = change[t + 2],
                         d3 = change[t + 3];
            for (int k = k0; k < k1; ++k) {
                double v = g[k];
                v -= double(r0[k]) * d0;
                v -= double(r1[k]) * d1;
                v -= double(r2[k]) * d2;
                v -= double(r3[k]) * d3;
                g[k] = v;
            }
        }
        for (; t < count; ++t) {
            const float *r = rows[t];
            const double d = change[t];
            for (int k = k0; k < k1; ++k)
                g[k] -= double(r[k]) * d;
        }
    }
}

} // namespace

void PELKO::update_from_set(BatchWork &work)
{
    std::vector<const float *> moved_rows;
    std::vector<double> change;
    for (size_t a = 0; a < work.set.size(); ++a) {
        const double d = x[work.set[a]] - work.x_start[a];
        if (d != 0.0) {
            moved_rows.push_back(work.row[a]);
            change.push_back(d);
        }
    }
    const size_t moved = change.size();
    const size_t slab = size_t(std::max<int64_t>(1, entries_per_slab / std::max(n, 1)));
    for (size_t t0 = 0; t0 < moved; t0 += slab) {
        const size_t count = std::min(slab, moved - t0);
        const float *const *r = moved_rows.data() + t0;
        const double *d = change.data() + t0;
        const int64_t entries = int64_t(count) * n;
        const int parts = part_count(int(std::min<int64_t>(entries, INT_MAX)));
        if (parts <= 1)
            subtract_rows(0, n, r, d, count, g);
        else
            split_on_pool(parts, 0, n, [&](int, int from, int to) {
                subtract_rows(from, to, r, d, count, g);
            });
        tick(entries);  // the poll; a time limit is seen after the pass
    }
}

// ---- the rounds -------------------------------------------------------------------------

// g = b - A x over every position, the rows of the nonzero x fetched a set
// at a time as the rounds fetch theirs; each position subtracts them in
// position order, as unshrink does. False when max_seconds passed.
bool PELKO::start_gradient(BatchWork &work)
{
    for (int p = 0; p < n; ++p)
        g[p] = b[p];
    const size_t q = size_t(std::min(batch_size, n));
    int p = 0;
    for (;;) {
        work.set.clear();
        for (; p < n && work.set.size() < q; ++p)
            if (x[p] != 0.0)
                work.set.push_back(p);
        if (work.set.empty())
            break;
        fetch_block(work);
        work.x_start.assign(work.set.size(), 0.0);
        update_from_set(work);
        keep_block_rows(work);
        if (time_up)
            return false;
    }
    work.set.clear();
    for (int k = 0; k < n; ++k) {
        gbar[k] = g[k];
        xbar[k] = x[k];
    }
    gbar_current = true;
    active_size = n;
    set_extreme_gradients(n);
    w = objective();
    return true;
}

int PELKO::solve_batch(double &pass_gap)
{
    BatchWork work;
    work.in_set.assign(size_t(n), 0);
    if (!start_gradient(work))
        return stop_at_limit("Time limit reached");
    pass_gap = gap_of(g_hi, g_lo);
    info("*", "* it:%d l:%d |g|:%f w:%f\n", iterations, active_size, pass_gap, w);
    for (;;) {
        if (pass_gap < epsgr) {
            w = objective();
            return 0;
        }
        if (const int stop = before_step())
            return stop;
        select_working_set(work);
        fetch_block(work);
        int steps = 0;
        bool out_of_time = false;
        const int result = solve_subproblem(work, steps, out_of_time);
        update_from_set(work);
        keep_block_rows(work);
        set_extreme_gradients(n);
        pass_gap = gap_of(g_hi, g_lo);
        if (result < 0 || out_of_time || steps == 0) {
            w = objective();
            if (result < 0)
                return result;
            if (out_of_time || time_up)
                return stop_at_limit("Time limit reached");
            // The gap is open, yet the set offers no step: a gradient at or
            // beyond inf_bound. Another round would choose the same.
            return error("Gradient is infinite or exceeds inf_bound");
        }
        info("+", "+ it:%d ws:%d rows:%d |g|:%f\n", iterations, int(work.set.size()),
             int(work.fetch_row.size()), pass_gap);
    }
}
