// Kernel row cache: single-precision rows shared by kernel index, computed
// only as far as asked, kept in recency order under a byte budget.
#include "strict_fp.h"
#include "pelko.h"

#include <climits>
#include <cstddef>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// ---- rows -----------------------------------------------------------------

void *pelko_default_row_realloc(void *data, std::size_t bytes)
{
    if (bytes == 0) {
        std::free(data);
        return nullptr;
    }
    return std::realloc(data, bytes);
}

RowReallocFunction pelko_row_realloc = pelko_default_row_realloc;

// Entry arrays live in the C heap so that a row can shrink and often grow
// in place (realloc) instead of being copied on every truncation and growth.
PELKO::Arow::~Arow()
{
    pelko_row_realloc(data, 0);
}

void PELKO::Arow::refile(Arow *after)
{
    if (size > 0 && after == this)
        return;
    if (prev != nullptr && next != nullptr) {
        prev->next = next;
        next->prev = prev;
    }
    if (size <= 0) {
        prev = nullptr;
        next = nullptr;
        return;
    }
    prev = after;
    next = after->next;
    next->prev = this;
    after->next = this;
}

int64_t PELKO::Arow::resize(int new_size)
{
    if (new_size == size)
        return 0;
    if (new_size > 0) {
        // realloc keeps the leading entries and, when it fails, the old
        // array, which still serves a row that only got shorter.
        void *fresh = pelko_row_realloc(data, size_t(new_size) * sizeof(float));
        if (fresh != nullptr)
            data = static_cast<float *>(fresh);
        else if (new_size > size)
            throw std::bad_alloc();
    } else {
        data = static_cast<float *>(pelko_row_realloc(data, 0));
    }
    const int64_t delta = int64_t(4) * (int64_t(new_size) - int64_t(size));
    size = new_size;
    return delta;
}

// ---- building and releasing -----------------------------------------------

namespace {

// Negative kernel indices are placed by their non-negative residue, so that
// they share rows like any other index instead of indexing outside the table.
int bucket_of(int k, int n)
{
    const int r = k % n;
    return r < 0 ? r + n : r;
}

} // namespace

void PELKO::cache_init()
{
    cache_fini();
    cache_bytes = 0;
    cache_limit_reported = false;
    cache_cut = INT64_MAX;
    held_count = 0;

    lru = new Arow;
    lru->prev = lru;
    lru->next = lru;
    // A failure below leaves a consistent cache of the rows made so far.
    std::fill(rows, rows + std::max(n, 0), nullptr);

    std::vector<Arow *> buckets(size_t(std::max(n, 0)), nullptr);
    for (int j = 0; j < n; ++j) {
        const int k = kernel_index[j];
        Arow *&chain = buckets[size_t(bucket_of(k, n))];
        Arow *r = chain;
        while (r != nullptr && r->index != k)
            r = r->next;
        const bool first_of_index = r == nullptr;
        if (first_of_index) {
            r = new Arow;
            r->index = k;
            r->next = chain;
            chain = r;
            distinct_rows[distinct_count++] = r;
        }
        rows[j] = r;
        if (first_of_index)
            r->diag = float(kernel_fn(k, k, kernel_closure));
        position_diag[j] = r->diag;
    }
}

void PELKO::cache_fini()
{
    if (lru == nullptr)
        return;
    // Each record stands once among the distinct rows, however many
    // positions share it.
    for (int t = 0; t < distinct_count; ++t)
        delete distinct_rows[t];
    std::fill(rows, rows + std::max(n, 0), nullptr);
    cache_bytes = 0;
    distinct_count = 0;
    held_count = 0;
    std::vector<int>().swap(deferred_exchanges);
    delete lru;
    lru = nullptr;
    // The freed rows lie scattered in the heap, below blocks still in use,
    // where free() alone keeps them with the process.
    if (trim_heap)
        pelko_release_free_heap(0);
}

void pelko_release_free_heap(std::size_t min_free)
{
#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 33)
    if (min_free > 0 && mallinfo2().fordblks < min_free)
        return;
#endif
    malloc_trim(0);
#else
    (void)min_free;
#endif
}

// ---- fetching -------------------------------------------------------------

void PELKO::fill_row(Arow *r, int k, int from, int to)
{
    float *out = r->data;
    if (row_fill != nullptr) {
        row_fill(k, kernel_index, from, to, out + from, kernel_closure);
        return;
    }
    for (int q = from; q < to; ++q)
        out[q] = float(kernel_fn(k, kernel_index[q], kernel_closure));
}

float *PELKO::getrow(int i, int len, bool hot)
{
    Arow *r = rows[i];
    settle(r);
    const int old = r->size;
    if (old >= len) {
        if (hot)
            r->refile(lru);
        hold(r);
        return r->data;
    }
    cache_bytes += grow_row(r, len);
    if (cache_bytes > cache_peak_bytes)
        cache_peak_bytes = cache_bytes;
    fill_row(r, kernel_index[i], old, len);
    if (hot)
        r->refile(lru);
    else if (old == 0)
        r->refile(lru->prev);  // whole-row fetches are the first to go
    hold(r);
    return r->data;
}

// A step holds at most the two rows it fetched last.
void PELKO::hold(Arow *r)
{
    if (held_count == 2) {
        held_rows[0] = held_rows[1];
        held_rows[1] = r;
    } else {
        held_rows[held_count++] = r;
    }
}

// Memory ran out below the budget: the cache lives with what it holds now,
// giving up its least recently used rows, but never one that getrow
// handed out since the last cache_clean or the row being grown.
int64_t PELKO::grow_row(Arow *r, int len)
{
    for (;;) {
        try {
            return r->resize(len);
        } catch (const std::bad_alloc &) {
            Arow *victim = lru->prev;
            while (victim != lru &&
                   (victim == r || (held_count > 0 && victim == held_rows[0]) ||
                    (held_count > 1 && victim == held_rows[1])))
                victim = victim->prev;
            if (victim == lru)
                throw;
            cache_cut = std::min(cache_cut, cache_bytes);
            cache_bytes += victim->resize(0);
            victim->refile(nullptr);
        }
    }
}

int64_t PELKO::cache_clean()
{
    held_count = 0;
    if (!deferred_log_fits(deferred_exchanges.size() / 2))
        settle_rows();
    const int64_t budget = std::min(maxcachesize, cache_cut);
    if (cache_bytes <= budget)
        return cache_bytes;
    if (!cache_limit_reported)
        info("@", "@ Reached maxcachesize (%ld MB)\n", long(maxcachesize >> 20));
    cache_limit_reported = true;
    while (cache_bytes > budget) {
        Arow *r = lru->prev;
        if (r == lru)
            break;
        cache_bytes += r->resize(0);
        r->refile(nullptr);
    }
    return cache_bytes;
}

// ---- position exchanges ---------------------------------------------------

void PELKO::cache_swap(int i, int j)
{
    const int pair[2] = {i, j};
    cache_swap_batch(pair, 1);
}

void PELKO::cache_swap_batch(const int *log, int count)
{
    if (lru == nullptr || count == 0)
        return;
    for (int t = 0; t < count; ++t) {
        const int i = log[2 * t], j = log[2 * t + 1];
        std::swap(rows[i], rows[j]);
        std::swap(position_diag[i], position_diag[j]);
    }
    // A batch the log has no room for goes to every row at once, as all did
    // before the log: its memory stays small and bounded.
    const bool defer = deferred_log_fits(deferred_exchanges.size() / 2 + size_t(count));
    if (defer)
        deferred_exchanges.insert(deferred_exchanges.end(), log, log + 2 * size_t(count));
    else
        settle_rows();
    exchange_rows_now(log, count, !defer);
}

// The rows the batch must reach now: every row (every_row), else those it
// may cut short, which must happen now for cache_bytes; rows that reach
// past all its exchanges wait in the log. They take the exchanges deferred
// before the batch, then the batch, which leaves each at the length the
// exchanges one at a time would.
void PELKO::exchange_rows_now(const int *log, int count, bool every_row)
{
    int highest = 0;
    for (int t = 0; t < 2 * count; ++t)
        highest = std::max(highest, log[t]);
    const auto reached_now = [highest, every_row](const Arow *r) {
        return r->size > 0 && (every_row || r->size <= highest);
    };
    int64_t rows_now = 0;
    for (int r_index = 0; r_index < distinct_count; ++r_index)
        rows_now += reached_now(distinct_rows[r_index]);
    if (rows_now == 0)
        return;
    const size_t due = deferred_exchanges.size();
    const size_t first = every_row ? due : due - 2 * size_t(count);
    // A row no longer than the smallest position of all remaining exchanges
    // is left alone by them: suffix minima let each row stop early.
    std::vector<int> untouched_below(size_t(count) + 1);
    untouched_below[size_t(count)] = n;
    for (int t = count - 1; t >= 0; --t) {
        const int low = std::min(log[2 * t], log[2 * t + 1]);
        untouched_below[size_t(t)] = std::min(low, untouched_below[size_t(t) + 1]);
    }
    // Rows are independent: with a pool, parts of them are exchanged there,
    // and the truncations they find are applied afterwards on this thread.
    const auto exchange_row = [&](Arow *r) {
        replay_deferred(r, first);
        r->exchanged = int(due);
        float *entries = r->data;
        int s = r->size;
        if (s > highest) {
            // Every exchange falls inside the row: no truncation to watch for.
            for (int t = 0; t < count; ++t)
                std::swap(entries[log[2 * t]], entries[log[2 * t + 1]]);
            return s;
        }
        for (int t = 0; t < count && s > untouched_below[size_t(t)]; ++t) {
            const int i = log[2 * t], j = log[2 * t + 1];
            const int low = std::min(i, j);
            const int high = std::max(i, j);
            if (high < s)
                std::swap(entries[i], entries[j]);
            else if (low < s)
                s = low;  // later exchanges see the truncated row
        }
        return s;
    };
    const int64_t work = rows_now * count;
    const int parts = std::min(part_count(int(std::min<int64_t>(work, INT_MAX))), distinct_count);
    if (parts <= 1) {
        for (int r_index = 0; r_index < distinct_count; ++r_index) {
            Arow *r = distinct_rows[r_index];
            if (!reached_now(r))
                continue;
            const int s = exchange_row(r);
            if (s != r->size)
                cache_bytes += r->resize(s);
        }
        return;
    }
    std::vector<int> kept(static_cast<size_t>(distinct_count));
    split_on_pool(parts, 0, distinct_count, [&](int, int from, int to) {
        for (int r_index = from; r_index < to; ++r_index) {
            Arow *r = distinct_rows[r_index];
            kept[size_t(r_index)] = reached_now(r) ? exchange_row(r) : r->size;
        }
    });
    for (int r_index = 0; r_index < distinct_count; ++r_index) {
        Arow *r = distinct_rows[r_index];
        if (kept[size_t(r_index)] != r->size)
            cache_bytes += r->resize(kept[size_t(r_index)]);
    }
}

// A long log costs every row that stays cached, and its memory is not in
// cache_bytes: it holds at most four exchanges per position, and no more
// bytes than the budget has room for or 1/1024 of the rows' (or 32 KB).
bool PELKO::deferred_log_fits(std::size_t pairs) const
{
    if (pairs == 0)
        return true;
    const int64_t budget = std::min(maxcachesize, cache_cut);
    const int64_t room = std::min(budget - cache_bytes, cache_bytes / 1024);
    return pairs <= std::min(4 * size_t(std::max(n, 4096)), size_t(INT_MAX / 2)) &&
           int64_t(pairs * 2 * sizeof(int)) <= std::max(room, int64_t(32) << 10);
}

// The deferred exchanges from r's place in the log up to entry upto.
void PELKO::replay_deferred(Arow *r, std::size_t upto)
{
    const int *log = deferred_exchanges.data();
    float *entries = r->data;
    for (size_t t = size_t(r->exchanged); t < upto && r->size > 0; t += 2)
        std::swap(entries[log[t]], entries[log[t + 1]]);
    r->exchanged = int(upto);
}

void PELKO::settle(Arow *r)
{
    replay_deferred(r, deferred_exchanges.size());
}

void PELKO::settle_rows()
{
    if (lru == nullptr)
        return;
    const int parts = std::min(part_count(int(std::min<int64_t>(
                                   int64_t(distinct_count) * int64_t(deferred_exchanges.size() / 2),
                                   INT_MAX))),
                               std::max(distinct_count, 1));
    // Each row is back at the start of the log, which is emptied after.
    const auto settle_part = [&](int, int from, int to) {
        for (int r_index = from; r_index < to; ++r_index) {
            settle(distinct_rows[r_index]);
            distinct_rows[r_index]->exchanged = 0;
        }
    };
    if (parts <= 1)
        settle_part(0, 0, distinct_count);
    else
        split_on_pool(parts, 0, distinct_count, settle_part);
    deferred_exchanges.clear();
}
