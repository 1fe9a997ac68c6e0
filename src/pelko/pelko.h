// PELKO: a decomposition solver for the support-vector dual QP.
//
// Problem. For n variables x, a symmetric kernel matrix A (obtained entry by
// entry through a callback), a linear term b and a box cmin <= x <= cmax,
//
//     maximise   w(x) = b'x - x'Ax/2
//     subject to cmin <= x <= cmax
//     and, when sum_constraint is set, sum(x) = sum(x at the start).
//
// Method. Coordinates are moved two at a time (one at a time without the
// sum constraint) by clipped Newton steps; after each pair step the next
// pair is chained by a second-order gain search over the two rows just
// used. Kernel rows are cached in single precision under a byte budget, and
// coordinates pinned at a bound are set aside ("shrinking") with their
// gradient rebuilt from a reference point before convergence is declared.
// A second method (method = Method::batch, below) moves a working set of
// many variables per round, its rows fetched as one block.
//
// Use. Construct for n variables, set kernel_fn (and kernel_closure), fill
// b, cmin, cmax and, as needed, x, kernel_index, sum_constraint, verbosity,
// epsgr and maxcachesize (and, if wanted, the caller's limits, a poll hook
// and a thread pool); call run(true, true); read x, g, g_lo, g_hi, w,
// iterations, last_error and the run report (limit_reached, shrinks,
// cache_peak_bytes). All per-variable arrays are owned by the object and
// indexed by position; after run(true, true) positions are the caller's
// indices again.
//
// Memory. Rows live in the C heap; releasing the cache (cache_fini, the
// destructor, the end of run(true, true)) hands the freed heap back to the
// system where the C library allows (glibc's malloc_trim), unless
// trim_heap is off: a host running several solves at once turns it off
// and calls pelko_release_free_heap once they have all ended. A row that
// cannot grow makes room by evicting, so a cache under a memory cap keeps
// working with less; std::bad_alloc leaves run only when no row can go.
//
// Ending. A run ends by convergence (the gap g_hi - g_lo below epsgr on
// the whole problem), at one of the caller's limits (max_iterations,
// max_seconds), on an error (below, at run), or when the steps stop making
// progress. That guard works at checkpoints every L = max(10^6, 1000 n)
// steps: the objective w(x) is computed in double directly from kernel_fn
// (entries rounded to single precision, the matrix the steps work on) over
// the nonzero x, in the caller's order, at L/2 steps before each
// checkpoint and at the checkpoint; the run ends with "No progress: ..."
// when it rose by no more than L/2 * DBL_EPSILON * max(|w then|, 1), less
// than one unit of double rounding per step on average (a NaN objective
// counts as no progress). A solve on a symmetric positive semidefinite
// matrix that can still converge gains far more, so only cycling solves (a
// matrix that is not symmetric, an epsgr finer than single-precision rows
// resolve) end there. The guard reads no cached row and changes nothing
// that selection depends on: the steps are exactly those of a run without
// it (progress_check = false).
//
// Output. Progress and error text goes through pelko_print (below), which
// defaults to standard output; a host replaces it to reach its own console.
#ifndef PELKO_PELKO_H
#define PELKO_PELKO_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class ThreadPool;

// Prints one formatted report; flush asks for the text to be shown now.
// The default writes with vprintf and, when asked, flushes stdout.
using PrintFunction = void (*)(bool flush, const char *format, va_list args);
extern PrintFunction pelko_print;
void pelko_default_print(bool flush, const char *format, va_list args);

// Returns A(i, j) for two kernel indices; closure is kernel_closure.
using KernelFunction = double (*)(int i, int j, void *closure);

// Optional bulk fill: out[q - from] = float(A(k, kernel_index[q])) for
// from <= q < to. When set, getrow uses it instead of calling kernel_fn per
// entry; it must produce exactly the values kernel_fn would.
using RowFillFunction = void (*)(int k, const int *kernel_index, int from,
                                 int to, float *out, void *closure);

// Optional block fill for the batch method: out[r * n + q] =
// float(A(row_index[r], kernel_index[q])) for 0 <= r < count and
// 0 <= q < n, one row-major block of count rows over every position (the
// form a matrix product gives). It must produce exactly the values
// kernel_fn would.
using BlockFillFunction = void (*)(const int *row_index, int count, const int *kernel_index,
                                   int n, float *out, void *closure);

// Resizes a row's entry array as std::realloc does: the leading entries
// kept, null on failure with the old array untouched, null for size 0 with
// the array freed. The default is std::realloc; tests replace it to model a
// memory cap.
using RowReallocFunction = void *(*)(void *data, std::size_t bytes);
extern RowReallocFunction pelko_row_realloc;
void *pelko_default_row_realloc(void *data, std::size_t bytes);

// Hands the heap's free memory back to the system (glibc's malloc_trim)
// when at least min_free bytes of it lie free; elsewhere nothing. It locks
// and walks every arena of the process, stalling every other allocation
// meanwhile: call it only while no solve runs.
void pelko_release_free_heap(std::size_t min_free);

class PELKO {
public:
    // One cached kernel row, shared by every position with the same kernel
    // index, linked into the recency list while it holds entries.
    struct Arow {
        Arow *prev = nullptr;  // more recently used neighbour; null: not listed
        Arow *next = nullptr;  // less recently used neighbour
        int index = 0;         // kernel index of the row
        int size = 0;          // entries 0 .. size-1 are valid
        float diag = 0.0f;     // A(index, index), kept while the cache exists
        // Entries of deferred_exchanges up to here are applied to data; a
        // row without entries has none due. In the padding after diag: a
        // million rows are a million records.
        int exchanged = 0;
        float *data = nullptr; // size entries, owned

        ~Arow();
        // Relinks the row right after `after`; a row without entries leaves
        // the list instead (then `after` may be null).
        void refile(Arow *after);
        // Keeps the leading min(size, new_size) entries; returns the change
        // in bytes (4 per entry). Allocates before changing anything.
        int64_t resize(int new_size);
    };

    // ---- fields, in the order of the design table ----
    int n;                        // number of variables
    KernelFunction kernel_fn;     // kernel callback (null until the caller sets it)
    void *kernel_closure;         // passed unchanged to kernel_fn
    int *kernel_index;            // per position: index handed to kernel_fn
    double *b;                    // linear term
    double *cmin;                 // lower bounds
    double *cmax;                 // upper bounds
    double *x;                    // starting point before, solution after a solve
    bool sum_constraint;          // hold sum(x) fixed (pair iteration)
    int verbosity;                // 0 silent, 1 marks, 2 lines, 3 also "!" lines
    double eps_small;             // bound and curvature tolerance (1e-20)
    double epsgr;                 // gradient-gap stopping tolerance (0.001)
    double inf_bound;             // start of the extreme-gradient searches (1e20)
    int64_t maxcachesize;         // row cache budget in bytes (256 MB)
    const char *last_error;       // message of the latest error(), never cleared
    double g_lo;                  // smallest gradient of a coordinate that can fall
    double g_hi;                  // largest gradient of a coordinate that can rise
    double w;                     // objective b'x - x'Ax/2
    double *g;                    // gradient b - A x (current on active positions)
    int *orig_index;              // per position: the caller's index
    int iterations;               // steps taken by the current solve
    int active_size;              // positions 0 .. active_size-1 are active
    double *xbar;                 // reference point of gbar
    double *gbar;                 // gradient at xbar, on every position
    int64_t cache_bytes;          // bytes of row entries held
    Arow **rows;                  // per position: its cached row
    Arow *lru;                    // head of the recency list; null: no cache
    double *double_block;         // b, cmin, cmax, x, g, gbar, xbar
    int *int_block;               // kernel_index, orig_index
    int marks_on_line;            // one-character marks on the current line
    bool cache_limit_reported;    // the "@" report was issued for this cache

    // Bulk row fill used by getrow when set (null: per-entry kernel_fn).
    RowFillFunction row_fill;
    // Per position: the diag of its row, kept in step with the exchanges
    // while the cache exists, so the chaining scan reads it contiguously.
    float *position_diag;
    // Every row record of the cache once, so that an exchange reaches all
    // rows with independent loads instead of walking the recency list.
    Arow **distinct_rows;
    int distinct_count;
    // The exchanges of one shrink, applied to the cached rows afterwards row
    // by row (same result as one at a time, with far better locality).
    int *exchange_log;

    // ---- the caller's limits and the host's poll (defaults: none) ----
    // Steps allowed in one run; 0: no limit. Reaching it ends the run
    // through error("Iteration limit reached") after exactly that many.
    int64_t max_iterations;
    // Wall-clock seconds allowed in one run; 0 or infinity: no limit.
    // Checked at every poll point (about every few microseconds of work);
    // reaching it ends the run through error("Time limit reached").
    double max_seconds;
    // Set when the last run ended at max_iterations or max_seconds (x is
    // then the point reached); cleared at the start of every run.
    bool limit_reached;
    // Called on the calling thread about every poll_interval seconds while
    // run works, whatever the verbosity: between steps, inside the gradient
    // rebuild of unshrink and inside the progress check. It may throw (a
    // host's interrupt): the exception leaves run with every per-call
    // scratch released and the object destructible, though not otherwise
    // consistent. kernel_fn and row_fill may throw with the same guarantee.
    using PollFunction = void (*)(void *closure);
    PollFunction poll_fn;         // null: no polling
    void *poll_closure;           // passed unchanged to poll_fn
    double poll_interval;         // seconds between polls (0.1)
    // The no-progress guard at every checkpoint (see Ending above); true.
    // Off, a cycling solve runs until a caller's limit stops it.
    bool progress_check;
    // Releasing the cache trims the heap (see Memory above); true.
    bool trim_heap;
    // Steps and pair scores of curvature <= 0 take tiny_curvature, so that a kernel that
    // is not PSD (the sigmoid) still trains; false (default): the negative-curvature error.
    bool indefinite;
    static constexpr double tiny_curvature = 1e-12;

    // Workers for the O(n) sweeps (gradient updates with the chained
    // scoring, the extreme-gradient scans, unshrink's rebuild, the fold
    // into gbar, shrinking's row exchanges), used when a sweep is long
    // enough to pay; null (default):
    // all on the calling thread. Results are bit for bit the same for any
    // pool: sweeps split element by element, and scans combine their parts
    // in position order with the serial comparisons. Callbacks (kernel_fn,
    // row_fill, poll_fn, pelko_print) are still called on the calling
    // thread only. The pool is the caller's and must outlive the runs.
    ThreadPool *pool;
    // Entries per part below which a sweep stays on the calling thread
    // (default 65536): only a sweep long enough to hide the pool's
    // hand-off is split (bench/NOTES.md has the measurements behind the
    // default).
    int min_part;

    // ---- the method (default: pairs) ----
    // pairs: the pair (or single-coordinate) steps described above, with
    // shrinking. batch: rounds over a working set of q = min(batch_size, n)
    // variables, every position active throughout (no shrinking; shrinks
    // stays 0). A round takes, alternately, the positions of the largest
    // gradients among those that can rise and of the smallest among those
    // that can fall (beyond -inf_bound and inf_bound, or 0 and 0 without
    // the sum constraint, as g_hi and g_lo count), for half the set, and
    // keeps the rest from the previous round's set (free variables first),
    // so the most violating pair is always in. The set's rows that the
    // cache does not hold in full come in one block_fill call (without it,
    // row by row from row_fill or kernel_fn); the round then solves the
    // problem restricted to the set on its q x q block, by second-order
    // pair steps (single-coordinate steps without the sum constraint),
    // until the set's gap is below max(epsgr / 10, a tenth of its gap at
    // the start of the round) or after 2 q + 100 steps, and updates the
    // gradient of all n positions from the set's change in one pass, split
    // over the pool by positions. Each position sums the set's rows in the
    // set's order, so any pool gives the same bits. The fetched rows then
    // go into the cache, as many as the budget holds; with a budget of 0
    // they live for the round only. The start's gradient is built the same
    // way, the rows of the nonzero x fetched q at a time. Beyond the cache
    // a round holds 4 q n bytes of fetched rows and 4 q^2 of its block;
    // when they cannot be had, std::bad_alloc leaves run. Rows that the
    // cache cannot keep (memory short of the budget) are simply not kept.
    //
    // The rest is as for pairs: convergence on the gap over all n, the
    // outputs, iterations counting pair (or single-coordinate) steps, so
    // that max_iterations stops after exactly that many with g current on
    // every position; the time limit and the poll (between steps, between
    // the rows of a fallback fill and between slabs of the gradient pass;
    // a block_fill call itself is not interrupted), the progress guard at
    // the same checkpoints, and the errors. A round that can take no step
    // while the gap is open ends the run with the error of a gradient
    // beyond inf_bound. At verbosity 1 a round prints the mark "+", at 2
    // and above the line "+ it:<steps> ws:<q> rows:<fetched> |g|:<gap>".
    // The steps differ from the pair method's, so the point reached
    // differs from its within the tolerance.
    enum class Method { pairs, batch };
    Method method;
    // The batch method's working set: at least 2. Default 256. On a
    // 12000 x 784 RBF problem (bench/batch_bench, one thread, fills by
    // plain loops) sets of 64, 128, 256, 512 and 1024 took 2.1, 1.9, 2.4,
    // 4.1 and 5.8 s against 7.0 s for the pair method, fetching 1041,
    // 1100, 1222, 1490 and 2038 rows (the pair method 988) in blocks of
    // 12, 22, 51, 135 and 340 rows on average. Past 256 the extra rows
    // cost more than larger blocks gain; below it the blocks get too
    // small for a matrix product to run near its peak.
    int batch_size;
    BlockFillFunction block_fill;  // null: rows one by one

    // ---- groups of variables (default: none, one sum over all) ----
    // set_groups(count) gives every position a group, group[p] in
    // 0 .. count-1 (all 0 until the caller fills them), and the one sum
    // constraint becomes one per group: the sum of x over each group is held
    // at its start. Needs sum_constraint and the pair method (run refuses
    // anything else). A pair step moves two positions of one group: the
    // first-order pair is the most violating pair of the group with the
    // largest gap, and the chained search takes partners of the anchors'
    // group only, and goes on only while that group has the largest gap
    // (chaining within one group while another lags would solve the groups
    // in turn, each again after the others moved its gradients: on a small
    // nu-SVR problem that took 9 to 25 times the steps). The run converges
    // when every group's gap is below epsgr, shrinking judges each position against its own group's extremes,
    // and g_hi, g_lo are those of the group with the largest gap (the first
    // of equal ones); group_hi, group_lo hold every group's. group stays
    // null without groups, and the solve is then the single-sum one.
    int *group;                   // per position: its group; null: no groups
    int group_count;              // 0 without groups
    double *group_hi;             // per group: the largest gradient that can rise
    double *group_lo;             // per group: the smallest that can fall
    void set_groups(int count);

    // ---- report of the last run ----
    int shrinks;                  // shrink() calls that set aside a position
    int64_t cache_peak_bytes;     // the largest cache_bytes reached

    // Builds an object for n >= 0 variables: bounds, b and x zero, identity
    // kernel_index and orig_index, settings at their defaults. The fields
    // that a solve computes (g, gbar, xbar, g_lo, g_hi, w) start at zero.
    explicit PELKO(int n);
    // Releases the cache (if any), then the per-position storage.
    virtual ~PELKO();
    PELKO(const PELKO &) = delete;
    PELKO &operator=(const PELKO &) = delete;

    // ---- reporting ----
    // Prints a progress report: at verbosity 1 the one-character mark while
    // fewer than 40 marks stand on the line, else the full line `format`;
    // at 2 and above the full line; nothing at 0. Either may be null.
    void info(const char *mark, const char *format, ...);
    // Ends pending marks with a line break, prints "PELKO error: <message>"
    // (verbosity > 0), records message in last_error and returns -1.
    int error(const char *message);

    // ---- row cache ----
    void cache_init();   // fresh empty cache for the current positions
    void cache_fini();   // releases the cache; no-op without one
    // Row of position i with at least entries 0 .. len-1 valid; hot rows
    // become most recently used. Evicts only when memory runs out (sparing
    // the two rows it returned last); valid until the next cache_clean,
    // cache_swap, cache_fini, longer getrow of the same row, or second
    // getrow after it that runs out of memory.
    float *getrow(int i, int len, bool hot);
    // Evicts least recently used rows until cache_bytes is within the
    // budget: maxcachesize, or less after rows failed to grow (getrow then
    // evicts the least recently used rows it is not returning and retries;
    // only when none is left does std::bad_alloc leave getrow).
    int64_t cache_clean();
    // Mirrors the exchange of positions i and j in every cached row.
    void cache_swap(int i, int j);
    // Applies cache_swap(log[2t], log[2t+1]) for t = 0 .. count-1, in order.
    // Sizes (and so cache_bytes) change at once; the entries of a row that
    // reaches past every exchange are exchanged when the row is next read
    // through getrow or settled: most rows of a shrink are never read again.
    // The log of such exchanges holds at most the room left in the budget
    // or 1/1024 of the rows' bytes (at least 32 KB), and four exchanges per
    // position: a batch beyond that reaches every row at once.
    void cache_swap_batch(const int *log, int count);
    // Applies every deferred exchange to every row, as white-box readers of
    // Arow::data need.
    void settle_rows();

    // ---- active set ----
    void swap(int i, int j);        // exchange the variables at i and j
    void shrink();                  // set aside bound-pinned active positions
    // Reactivates every position, rebuilding set-aside gradients from
    // gbar/xbar (gbarflag) or from b/x, then computes g_hi, g_lo and w.
    // False when max_seconds passed during the rebuild: then nothing is
    // reactivated and the set-aside gradients are not meaningful.
    bool unshrink(bool gbarflag);
    // g on the set-aside positions active_size .. n-1 alone, from gbar/xbar
    // or from b/x; false when max_seconds passed meanwhile.
    bool rebuild_set_aside(bool gbarflag);
    // After a solve stopped with positions set aside (or in the first pass
    // over the gradient), their g rebuilt whatever max_seconds says, the
    // active set left as it is.
    void complete_gradient();
    void togbar(int i);             // fold x[i] - xbar[i] into gbar
    void unswap();                  // back to the caller's order

    // ---- iterations: 0 optimal on the active set, 1 shrink please, -1 error ----
    int iterate_gs1();              // single coordinate, box only
    int iterate_gs2();              // pairs, sum of x held constant

    // ---- driver ----
    // Solves from the current x. initialize builds the cache first (a call
    // without it reuses the existing cache, or builds one if none exists);
    // finalize releases it and restores the caller's order afterwards.
    // run(false, true) only finalizes. Returns the number of steps, or -1
    // after an error (reported through error()): negative curvature, an
    // epsgr that is not a positive number, a start outside the box,
    // gradients too large to select from (|g| >= inf_bound), no progress
    // at a checkpoint (see Ending above), a caller's limit reached, and a
    // step count at INT_MAX, the range of the result. On every error x is
    // the point reached (feasible) and g is current on the positions that
    // were active.
    int run(bool initialize, bool finalize);

private:
    void allocate_storage();
    // Calls range(part, from, to) on part_count(end - begin) consecutive
    // pieces covering [begin, end): one inline, or several on the pool when
    // the sweep is long enough to pay.
    int part_count(int length) const;
    template <class Range>
    void for_parts(int begin, int end, Range &&range) const
    {
        const int parts = part_count(end - begin);
        if (parts <= 1)
            range(0, begin, end);  // no hand-off, no std::function
        else
            split_on_pool(parts, begin, end, range);
    }
    void split_on_pool(int parts, int begin, int end,
                       const std::function<void(int part, int from, int to)> &range) const;
    // cache
    void fill_row(Arow *r, int k, int from, int to);
    void exchange_entries(int i, int j);
    // active set
    struct Extremes {
        double hi, lo;
        int rising, falling;
    };
    Extremes scan_range(int from, int to, double hi_start, double lo_start) const;
    Extremes scan_extremes(int end, double hi_start, double lo_start) const;
    void set_extreme_gradients(int end);
    Extremes group_extremes(int end);
    void scan_group_range(int from, int to, Extremes *found) const;
    bool in_widest_group(int p);
    double objective() const;
    bool removable(int p) const;
    // iterations
    bool clipped_newton(double K, double slope, double room, double &length,
                        bool &bounded) const;
    int select_coordinate();
    bool select_violating_pair(int &rising, int &falling);
    bool chain_pair(int last_falling, int last_rising, double *gain_j, float *curvature_j,
                    double *gain_i, float *curvature_i, int &rising, int &falling);
    // driver
    bool start_in_box() const;
    int solve_cycles(double &pass_gap);
    int checkpoint_interval() const;
    // batch method (iterate_batch.cpp)
    struct BatchWork;
    int solve_batch(double &pass_gap);
    bool start_gradient(BatchWork &work);
    void select_working_set(BatchWork &work) const;
    void fetch_block(BatchWork &work);
    int solve_subproblem(BatchWork &work, int &steps, bool &out_of_time);
    void update_from_set(BatchWork &work);
    void keep_block_rows(BatchWork &work);
    // Before a selection: the poll, the time limit and the progress check;
    // after it, before the step: the step limit. 0 to go on, else the error
    // result that ends the run.
    int before_step();
    int before_move();
    // Like error, but the console line is the report "PELKO: <message>".
    int stop_at_limit(const char *message);
    int check_progress();
    double exact_objective(bool &stopped);
    // Adds `work` (entries touched) since the last call; reads the clock
    // once enough has accumulated, polls when poll_interval has passed.
    // False once max_seconds has passed.
    bool tick(int64_t work);
    void start_clock();
    int64_t clock_start_ns;
    int64_t next_poll_ns;
    int64_t work_since_clock;
    bool time_up;
    int64_t next_checkpoint;          // step count of the next objective
    double checkpoint_objective;      // objective half an interval ago
    bool checkpoint_reference_known;  // the next objective is compared
    // Rows returned by getrow since the last cache_clean, spared when a
    // failed growth must evict.
    Arow *held_rows[2];
    int held_count;
    int64_t cache_cut;  // budget learnt from a failed growth (INT64_MAX: none)
    bool gbar_current;  // gbar/xbar set since this run began
    int64_t grow_row(Arow *r, int len);  // resize to len, evicting on failure
    std::vector<int> group_storage;
    std::vector<double> group_extreme_storage;
    std::vector<Extremes> group_scan;  // group_extremes' parts, per group
    void hold(Arow *r);
    // Exchanges of earlier batches not yet applied to every row: pairs of
    // positions, in order, cleared once all rows are settled.
    std::vector<int> deferred_exchanges;
    void settle(Arow *r);  // applies the exchanges due to r
    void replay_deferred(Arow *r, std::size_t upto);
    void exchange_rows_now(const int *log, int count, bool every_row);
    bool deferred_log_fits(std::size_t pairs) const;
};

#endif
