// The solver object: construction, destruction and progress reporting.
#include "strict_fp.h"
#include "pelko.h"
#include "thread_pool.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <memory>

// ---- output hook ----------------------------------------------------------

void pelko_default_print(bool flush, const char *format, va_list args)
{
    std::vprintf(format, args);
    // Progress marks carry no line break, so a line-buffered stdout would hold them back; info
    // therefore passes true, while error and stop_at_limit leave the flushing to the stream.
    if (flush)
        std::fflush(stdout);
}

// Called without a null check, so a replacement must be a real function.
PrintFunction pelko_print = pelko_default_print;

namespace {

// Turns a variable argument list into the va_list that pelko_print takes, so fixed-text reports
// reach the same hook as info.
void print_text(bool flush, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    pelko_print(flush, format, args);
    va_end(args);
}

constexpr int marks_per_line = 40;

} // namespace

// ---- construction ---------------------------------------------------------

PELKO::PELKO(int n_)
    : n(n_), kernel_fn(nullptr), kernel_closure(nullptr), kernel_index(nullptr),
      b(nullptr), cmin(nullptr), cmax(nullptr), x(nullptr), sum_constraint(true),
      verbosity(1), eps_small(1e-20), epsgr(0.001), inf_bound(1e20),
      maxcachesize(int64_t(256) << 20), last_error(nullptr), g_lo(0.0), g_hi(0.0),
      w(0.0), g(nullptr), orig_index(nullptr), iterations(0), active_size(0),
      xbar(nullptr), gbar(nullptr), cache_bytes(0), rows(nullptr), lru(nullptr),
      double_block(nullptr), int_block(nullptr), marks_on_line(0),
      cache_limit_reported(false), row_fill(nullptr), position_diag(nullptr),
      distinct_rows(nullptr), distinct_count(0), exchange_log(nullptr),
      max_iterations(0), max_seconds(0.0), limit_reached(false), poll_fn(nullptr),
      poll_closure(nullptr), poll_interval(0.1), progress_check(true), trim_heap(true), indefinite(false),
      pool(nullptr), min_part(65536), method(Method::pairs), batch_size(256), block_fill(nullptr),
      group(nullptr), group_count(0), group_hi(nullptr), group_lo(nullptr), shrinks(0),
      cache_peak_bytes(0), clock_start_ns(0), next_poll_ns(0), work_since_clock(0),
      time_up(false), next_checkpoint(0), checkpoint_objective(0.0),
      checkpoint_reference_known(false), held_rows{nullptr, nullptr},
      held_count(0), cache_cut(INT64_MAX), gbar_current(false)
{
    allocate_storage();
    // The iterations may also be driven directly, without run.
    next_checkpoint = checkpoint_interval() / 2;
    start_clock();
}

// Zero-filled blocks: the computed fields read as zero until a solve sets
// them, which is what a caller sees after a solve that failed early.
void PELKO::allocate_storage()
{
    // A negative n counts as zero. Widening to size_t first also keeps 7 * count out of int
    // arithmetic.
    const size_t count = n > 0 ? size_t(n) : 0;
    // Each block stays in a local owner until all six allocations have succeeded. A constructor
    // that throws never runs the destructor, so raw members set along the way would leak.
    std::unique_ptr<double[]> doubles(new double[7 * count]());
    std::unique_ptr<int[]> ints(new int[2 * count]);
    std::unique_ptr<Arow *[]> row_pointers(new Arow *[count]());
    std::unique_ptr<float[]> diagonals(new float[count]());
    std::unique_ptr<Arow *[]> distinct(new Arow *[count]());
    std::unique_ptr<int[]> exchanges(new int[2 * count]);

    double_block = doubles.release();
    int_block = ints.release();
    rows = row_pointers.release();
    position_diag = diagonals.release();
    distinct_rows = distinct.release();
    exchange_log = exchanges.release();

    // Seven arrays of count entries share one block: with n = 100, x starts at entry 300 and g at
    // 400. Only double_block may be passed to delete[]; the same goes for int_block.
    b = double_block;
    cmin = double_block + count;
    cmax = double_block + 2 * count;
    x = double_block + 3 * count;
    g = double_block + 4 * count;
    gbar = double_block + 5 * count;
    xbar = double_block + 6 * count;
    kernel_index = int_block;
    orig_index = int_block + count;
    for (int p = 0; p < n; ++p) {
        kernel_index[p] = p;
        orig_index[p] = p;
    }
}

void PELKO::set_groups(int count)
{
    const size_t positions = n > 0 ? size_t(n) : 0;
    const size_t groups = count > 0 ? size_t(count) : 0;
    // Every call resets all positions to group 0 and may move the storage, so group numbers are
    // filled in afterwards and pointers taken earlier are no longer valid.
    group_storage.assign(positions, 0);
    group_extreme_storage.assign(2 * groups, 0.0);
    group = group_storage.data();
    group_count = int(groups);
    group_hi = group_extreme_storage.data();
    // Both extremes live in one vector, lows after highs: with 3 groups group_lo starts at entry
    // 3.
    group_lo = group_hi + groups;
}

PELKO::~PELKO()
{
    // Runs while the row pointer arrays still exist; the delete[] of rows below frees the array of
    // pointers, not the records they point to.
    cache_fini();
    delete[] double_block;
    delete[] int_block;
    delete[] rows;
    delete[] position_diag;
    delete[] distinct_rows;
    delete[] exchange_log;
}

// ---- parallel sweeps ------------------------------------------------------

namespace {

// Part boundaries on whole cache lines of the double arrays, so that no
// two threads write the same line.
constexpr int part_alignment = 16;

} // namespace

int PELKO::part_count(int length) const
{
    const int threads = pool != nullptr ? pool->size() : 1;
    // Whole multiples of min_part decide: 200000 entries with min_part 65536 give 3 parts even on
    // 8 threads. A shorter sweep divides to 0 and is raised to 1, and a min_part below 1 counts as
    // 1.
    return std::max(1, std::min(threads, length / std::max(min_part, 1)));
}

// Uses pool unchecked: for_parts comes here only for more than one part, which part_count returns
// only when a pool is set.
void PELKO::split_on_pool(int parts, int begin, int end,
                          const std::function<void(int part, int from, int to)> &range) const
{
    const int length = end - begin;
    // Rounding up can use up the range early: 40 entries in 4 parts give pieces of 16, so the
    // parts hold 16, 16, 8 and 0 entries. The clamps to end below make the last one empty instead
    // of out of range.
    const int piece = (length / parts + part_alignment - 1) / part_alignment * part_alignment;
    pool->run(parts, [&](int part) {
        const int from = std::min(end, begin + part * piece);
        // The last part runs to end because the division drops a remainder: 50 entries in 3 parts
        // give 16, 16 and 18.
        const int to = part == parts - 1 ? end : std::min(end, from + piece);
        range(part, from, to);
    });
}

// ---- reporting ------------------------------------------------------------

void PELKO::info(const char *mark, const char *format, ...)
{
    if (verbosity <= 0)
        return;
    const char *chosen;
    if (format == nullptr) {
        if (mark == nullptr)
            return;
        // Without a format the mark is printed at every verbosity above 0, even on a full line.
        chosen = mark;
    } else if (verbosity == 1 && mark != nullptr && marks_on_line < marks_per_line) {
        chosen = mark;
    } else {
        chosen = format;
    }
    // An empty text prints nothing, and the test also ensures that chosen[1] below exists.
    if (chosen[0] == '\0')
        return;

    va_list args;
    va_start(args, format);
    pelko_print(true, chosen, args);
    va_end(args);

    // Length alone tells marks from lines: any longer text is taken to end the line and restarts
    // the count, so after 40 marks the next full line makes room for marks again.
    if (chosen[1] == '\0')
        ++marks_on_line;
    else
        marks_on_line = 0;
}

int PELKO::error(const char *message)
{
    if (verbosity > 0) {
        if (marks_on_line > 0)
            print_text(false, "\n");
        print_text(false, "PELKO error: %s\n", message);
    }
    // Stores the pointer, not a copy, and does so even when silent; the text must outlive every
    // later read of last_error.
    last_error = message;
    return -1;
}

// A limit the caller set is no failure of the solve: the console reports it
// as an ordinary line ("PELKO: time limit reached"), while the result,
// last_error and limit_reached still tell the caller that x is only the
// point reached.
int PELKO::stop_at_limit(const char *message)
{
    limit_reached = true;
    if (verbosity > 0) {
        if (marks_on_line > 0)
            print_text(false, "\n");
        // "Time limit reached" becomes "time limit reached" after the prefix. The cast matters
        // because tolower is undefined for negative char values other than EOF.
        const char first = char(std::tolower(static_cast<unsigned char>(message[0])));
        // For an empty message, message + 1 would point past the terminator, hence the empty
        // string.
        print_text(false, "PELKO: %c%s\n", first, message[0] != '\0' ? message + 1 : "");
    }
    last_error = message;
    // The same result as error, so callers end the run the same way; limit_reached makes the
    // difference.
    return -1;
}
