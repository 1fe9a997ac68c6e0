// ravelin linked against the MEX double: malformed compressed-column storage
// that no host builds but a careless module can, storage with spare room,
// every allocation failure, host array failure and a warning raised as an
// error. Data arrays are exact-size, so a sanitizer build catches any read
// past the stored entries. Values are checked against dense sums.
#include "host_memory.h"
#include "gateway_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <dirent.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using mexdouble::Faults;
using mexdouble::Inputs;
using mexdouble::Outcome;
using mexdouble::expect_clean_failure;
using mexdouble::expect_interrupted;
using mexdouble::expect_only_polls_evaluated;
using mexdouble::polls_of;

// Dense column-major m by n data, with its host array.
struct Data {
    // v holds m * n values, column after column, so entry (r, c) sits at r + c * m. The accessor
    // checks no bounds.
    mwSize m, n;
    std::vector<double> v;
    double at(mwSize r, mwSize c) const { return v[r + c * m]; }
};

// Columns with empty ones, shared and disjoint rows.
Data first_data()
{
    // Column 0 has rows 0 and 3, column 1 is empty, column 2 has rows 1 and 3, column 3 rows 0 and
    // 2. The spare-room test spells out the same matrix by hand in compressed form, so a change
    // here must be made there too.
    return {5, 4, {1, 0, 0, 2, 0,  0, 0, 0, 0, 0,  0, -3, 0, 0.5, 0,  4, 0, 1, 0, 0}};
}
Data second_data()
{
    // Column 0 is empty, column 1 has rows 0, 2 and 4, column 2 rows 0, 1 and 3. Against the first
    // matrix, its column 2 and this column 1 share no row, so their dot product is 0.
    return {5, 3, {0, 0, 0, 0, 0,  2, 0, 1, 0, 1,  1, 1, 0, 1, 0}};
}

// Reference kernels over every row, zeros included.
double reference(int code, const double *p, const Data &X1, mwSize i, const Data &X2,
                 mwSize k)
{
    // Rows present on one side only add nothing to the dot product but do count in the squared
    // distance, so a sparse kernel that visits shared rows alone would differ from sq.
    double dot = 0.0, sq = 0.0;
    for (mwSize r = 0; r < X1.m; ++r) {
        dot += X1.at(r, i) * X2.at(r, k);
        const double d = X1.at(r, i) - X2.at(r, k);
        sq += d * d;
    }
    // Code 0 reads no parameter, code 2 reads p[0] alone and code 1 needs all three.
    if (code == 0)
        return dot;
    // First column 0 with second column 1 gives dot = 1 * 2 = 2; with parameters 0.5, 1, 2 the
    // value is (2 * 0.5 + 1)^2 = 4.
    if (code == 1)
        return std::pow(dot * p[0] + p[1], p[2]);
    // For the same two columns sq = 1 + 1 + 4 + 1 = 7, so p[0] = 0.5 gives exp(-3.5).
    return std::exp(sq * (-p[0]));
}

// The order is the gateway's argument order; tests that pass options append them as a fifth array.
// Assigning replaces the whole list, so arrays from an earlier fill have to be dealt with first.
void make_inputs(Inputs &in, mxArray *X1, mxArray *X2, double code,
                 const std::vector<double> &p)
{
    in.arrays = {X1, X2, mexdouble::scalar(code), mexdouble::column(p)};
}

// The ASSERT lines leave only this helper, not the calling test, so a loop around it goes on to
// its next case after a failure.
void expect_reference_values(const Outcome &o, int code, const std::vector<double> &p,
                             const Data &X1, const Data &X2)
{
    ASSERT_FALSE(o.raised) << o.error.id << ": " << o.error.message;
    // One row per column of X1 and one column per column of X2. This has to hold before the loops
    // index K as i + k * X1.n.
    ASSERT_EQ(mexdouble::dims(o.output(0)), (std::vector<mwSize>{X1.n, X2.n}));
    const std::vector<double> K = mexdouble::values(o.output(0));
    for (mwSize k = 0; k < X2.n; ++k)
        for (mwSize i = 0; i < X1.n; ++i)
            EXPECT_DOUBLE_EQ(K[i + k * X1.n], reference(code, p.data(), X1, i, X2, k))
                << "code " << code << " at (" << i << ", " << k << ")";
}

// One list serves the three kernels: p[0] is the factor in codes 1 and 2, while the offset 1 and
// the power 2 matter to code 1 alone.
const std::vector<double> parameters = {0.5, 1.0, 2.0};

// ---- storage ----------------------------------------------------------------

// Spare room behind the stored entries holds garbage that must not be read.
TEST(RavelinGateway, SpareRoomBehindStoredEntriesIsIgnored)
{
    const Data A = first_data(), B = second_data();
    for (int code : {0, 1, 2}) {
        Inputs in;
        // The last column start is 6, so only the first six rows and values count. The three
        // entries with row 4 and value 99 lie behind them, and nzmax 12 is larger still: neither
        // the array length nor nzmax may be taken for the entry count.
        mxArray *X1 = mexdouble::sparse(A.m, A.n, {0, 2, 2, 4, 6},
                                        {0, 3, 1, 3, 0, 2, 4, 4, 4},
                                        {1, 2, -3, 0.5, 4, 1, 99, 99, 99}, 12);
        make_inputs(in, X1, mexdouble::sparse_from_dense(B.m, B.n, B.v), code, parameters);
        expect_reference_values(mexdouble::call(1, in.list()), code, parameters, A, B);
    }
}

struct BadStorage {
    // Becomes the name of the generated test, so it must be unique and use only letters, digits
    // and underscores.
    const char *name;
    // One start per column and a closing one: four values for the three columns used here.
    std::vector<mwIndex> jc;
    // Its length also sets how many values the test supplies.
    std::vector<mwIndex> ir;
    // The storage size stated to the host; a last column start above it is one of the refused
    // cases.
    mwSize nzmax;
};

class RavelinBadStorage : public ::testing::TestWithParam<BadStorage> {
};

// Each malformed storage, in either data slot, is refused without a read
// outside its arrays (the sanitizer build checks that part).
TEST_P(RavelinBadStorage, IsRefused)
{
    const BadStorage &bad = GetParam();
    const Data B = second_data();
    for (int slot : {0, 1}) {
        Inputs in;
        // Same 5 by 3 shape as the good matrix, so the storage is the only thing that can cause
        // the refusal.
        mxArray *broken = mexdouble::sparse(5, 3, bad.jc, bad.ir,
                                            std::vector<double>(bad.ir.size(), 1.0),
                                            bad.nzmax);
        mxArray *good = mexdouble::sparse_from_dense(B.m, B.n, B.v);
        if (slot == 0)
            make_inputs(in, broken, good, 2, parameters);
        else
            make_inputs(in, good, broken, 2, parameters);
        // Counted after the inputs are built, so they belong to the baseline and only arrays left
        // by the call would show up.
        const long arrays_before = mexdouble::live_arrays();
        const Outcome o = mexdouble::call(1, in.list());
        SCOPED_TRACE(slot == 0 ? "as X1" : "as X2");
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "ravelin:badSparse");
        // The refusal must come before the output is created, not merely before it is handed out.
        EXPECT_EQ(o.creates, 0);
        expect_clean_failure(o, arrays_before);
    }
}

// Multiplied by an eight-byte element size this is 2^65, which wraps to 0 in 64 bits, so a bounds
// check done on byte offsets would miss it.
const mwIndex huge = mwIndex(1) << 62;

// Each case breaks the rules that starts begin at 0, never fall and end within nzmax, or that rows
// rise strictly within a column and stay below the row count. In starts_decrease the last start,
// 3, fits the storage, so only comparing neighbours (3, then 1) finds it. Row 5 is the first one
// past rows 0 to 4.
INSTANTIATE_TEST_SUITE_P(
    Storage, RavelinBadStorage,
    ::testing::Values(
        BadStorage{"first_start_not_zero", {1, 2, 3, 3}, {0, 1, 2}, 3},
        BadStorage{"starts_decrease", {0, 3, 1, 3}, {0, 1, 2}, 3},
        BadStorage{"last_start_beyond_storage", {0, 1, 2, 4}, {0, 1, 2}, 3},
        BadStorage{"huge_start", {0, 1, huge, huge}, {0, 1, 2}, 3},
        BadStorage{"rows_unsorted", {0, 2, 2, 3}, {3, 1, 2}, 3},
        BadStorage{"row_repeated", {0, 2, 2, 3}, {1, 1, 2}, 3},
        BadStorage{"row_beyond_row_count", {0, 1, 1, 2}, {0, 5}, 2},
        BadStorage{"huge_row", {0, 1, 1, 2}, {0, huge}, 2}),
    [](const ::testing::TestParamInfo<BadStorage> &info) { return info.param.name; });

// ---- failures of allocation and of the host ----------------------------------

// Scratch storage may fail at any point; the result must then be the same
// values, or an out-of-memory error with nothing left allocated.
TEST(RavelinGateway, EveryAllocationFailureKeepsValuesOrIsReported)
{
    // If allocations were not counted, the loop bound below could be 0 and the test would pass
    // without trying a single failure.
    ASSERT_TRUE(mexdouble::heap::linked());
    const Data A = first_data(), B = second_data();
    for (int code : {0, 1, 2}) {
        Inputs in;
        make_inputs(in, mexdouble::sparse_from_dense(A.m, A.n, A.v),
                    mexdouble::sparse_from_dense(B.m, B.n, B.v), code, parameters);
        const long arrays_before = mexdouble::live_arrays();
        // The run without faults gives the number of allocations, which is the range of failure
        // points to try.
        const Outcome normal = mexdouble::call(1, in.list());
        expect_reference_values(normal, code, parameters, A, B);
        // Counting starts at 1, and each round repeats the whole call on the same inputs with a
        // different allocation failing.
        for (long n = 1; n <= normal.allocations; ++n) {
            Faults f;
            f.fail_new_at = n;
            const Outcome o = mexdouble::call(1, in.list(), f);
            SCOPED_TRACE("code " + std::to_string(code) + ", allocation " +
                         std::to_string(n));
            // Checked on both paths: a call that copes with the failure and still returns values
            // must not lose a block either.
            EXPECT_EQ(o.leaked_blocks, 0);
            if (o.raised) {
                EXPECT_EQ(o.error.id, "ravelin:outOfMemory");
                expect_clean_failure(o, arrays_before);
            } else {
                expect_reference_values(o, code, parameters, A, B);
            }
        }
    }
}

TEST(RavelinGateway, HostFailingToCreateTheOutputLeavesNothing)
{
    const Data A = first_data(), B = second_data();
    Inputs in;
    // Code 0 takes no parameters, so the empty list is valid and the call gets as far as creating
    // its output.
    make_inputs(in, mexdouble::sparse_from_dense(A.m, A.n, A.v),
                mexdouble::sparse_from_dense(B.m, B.n, B.v), 0, {});
    const long arrays_before = mexdouble::live_arrays();
    Faults f;
    f.fail_create_at = 1;
    const Outcome o = mexdouble::call(1, in.list(), f);
    ASSERT_TRUE(o.raised);
    // The id carries the host's prefix, not ravelin's: the host's own error comes through
    // unchanged.
    EXPECT_EQ(o.error.id, "mexdouble:outOfMemory");
    expect_clean_failure(o, arrays_before);
}

// Many columns on both sides: the output is far beyond any machine's
// memory, refused before anything is allocated.
TEST(RavelinGateway, OutputTooLargeForTheMachineIsOutOfMemory)
{
    // 2^20 columns on each side ask for 2^40 doubles, which is 2^43 bytes or 8 TiB, although the
    // inputs store no entries.
    const mwSize columns = mwSize(1) << 20;
    Inputs in;
    make_inputs(in, mexdouble::sparse(3, columns, {}, {}, {}),
                mexdouble::sparse(3, columns, {}, {}, {}), 0, {});
    const long arrays_before = mexdouble::live_arrays();
    const Outcome o = mexdouble::call(1, in.list());
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "ravelin:outOfMemory");
    EXPECT_EQ(o.creates, 0);
    expect_clean_failure(o, arrays_before);
}

// The memory check reads MemAvailable from /proc/meminfo on Linux; any
// other line, or another unit, is not it.
TEST(RavelinGateway, MemAvailableIsReadFromItsLineOnly)
{
    struct Case {
        const char *line;
        bool found;
        // Compared only when found is true.
        std::size_t bytes;
    };
    // A reading of 0 kB still counts as found. 2^54 kB is 2^64 bytes, one more than a 64-bit
    // size_t can hold, so the result has to stop at SIZE_MAX instead of wrapping to 0.
    const Case cases[] = {
        {"MemAvailable:   22696156 kB\n", true, std::size_t(22696156) * 1024},
        {"MemAvailable: 0 kB\n", true, 0},
        {"MemAvailable:   18014398509481984 kB\n", true, SIZE_MAX},  // 2^54 kB
        {"MemFree:        21509952 kB\n", false, 0},
        {"MemAvailableX:  5 kB\n", false, 0},
        {"MemAvailable:   5 MB\n", false, 0},
        {"MemAvailable:\n", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // No case expects 7, so a parser that returns true without storing a result is caught.
        std::size_t bytes = 7;
        EXPECT_EQ(host_memory::parse_mem_available(c.line, bytes), c.found);
        if (c.found) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
    EXPECT_GT(host_memory::available_bytes(), std::size_t(0));
}

TEST(RavelinGateway, UnknownKernelWarningRaisedAsErrorHandsOutNothing)
{
    const Data A = first_data();
    Inputs in;
    // Code 7 is outside the kernels 0, 1 and 2 used elsewhere in these tests.
    make_inputs(in, mexdouble::sparse_from_dense(A.m, A.n, A.v),
                mexdouble::sparse_from_dense(A.m, A.n, A.v), 7, {});
    const long arrays_before = mexdouble::live_arrays();
    Faults f;
    // With this set the warning call does not return, so whatever the gateway holds at that moment
    // must still be released.
    f.warnings_raise = true;
    const Outcome o = mexdouble::call(1, in.list(), f);
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "ravelin:unknownKernel");
    expect_clean_failure(o, arrays_before);
}

TEST(RavelinGateway, ReadsNoInputSlotBeyondThoseGiven)
{
    const Data A = first_data();
    Inputs in;
    make_inputs(in, mexdouble::sparse_from_dense(A.m, A.n, A.v),
                mexdouble::sparse_from_dense(A.m, A.n, A.v), 0, {});
    // Four inputs and two repeats of the last one, giving lists of up to six without building more
    // arrays.
    std::vector<const mxArray *> all = in.list();
    all.push_back(all[3]);
    all.push_back(all[3]);
    for (size_t count = 0; count <= all.size(); ++count) {
        // Four arguments, or five with options, are the accepted counts; 0 to 3 and 6 must be
        // refused.
        if (count == 4 || count == 5)
            continue;
        // The vector is copied at exactly the tested length, so reading a slot past it leaves its
        // storage.
        const Outcome o = mexdouble::call(
            1, std::vector<const mxArray *>(all.begin(), all.begin() + long(count)));
        ASSERT_TRUE(o.raised) << count;
        EXPECT_EQ(o.error.id, "ravelin:nargin");
    }
}

// ---- options ------------------------------------------------------------------

mxArray *threads_option(mxArray *value)
{
    return mexdouble::structure({{"threads", value}});
}

TEST(RavelinGateway, ThreadCountsGiveTheReferenceValues)
{
    const Data A = first_data(), B = second_data();
    // Seven threads are more than the columns on either side (4 and 3), so the work cannot be
    // split into one column or more for each.
    for (double threads : {1.0, 2.0, 7.0}) {
        Inputs in;
        make_inputs(in, mexdouble::sparse_from_dense(A.m, A.n, A.v),
                    mexdouble::sparse_from_dense(B.m, B.n, B.v), 2, parameters);
        in.arrays.push_back(threads_option(mexdouble::scalar(threads)));
        expect_reference_values(mexdouble::call(1, in.list()), 2, parameters, A, B);
    }
}

// Refused before the output exists, whatever else is wrong with them.
TEST(RavelinGateway, BadOptionsAreRefusedBeforeAnyAllocation)
{
    const Data A = first_data();
    // Functions rather than ready arrays, so that each case builds its own option. In order: not a
    // struct, a misspelt field, an unknown field beside a valid one, then thread values that are
    // zero, fractional, not scalar, logical, text and too large.
    const std::vector<mxArray *(*)()> options = {
        [] { return mexdouble::scalar(4); },
        [] { return mexdouble::structure({{"thread", mexdouble::scalar(2)}}); },
        [] { return mexdouble::structure({{"threads", mexdouble::scalar(2)},
                                          {"cache_size", mexdouble::scalar(2)}}); },
        [] { return threads_option(mexdouble::scalar(0)); },
        [] { return threads_option(mexdouble::scalar(2.5)); },
        [] { return threads_option(mexdouble::full(1, 2, {2, 2})); },
        [] { return threads_option(mexdouble::logical_scalar(true)); },
        [] { return threads_option(mexdouble::text("4")); },
        [] { return threads_option(mexdouble::scalar(1025)); },
    };
    for (std::size_t c = 0; c < options.size(); ++c) {
        Inputs in;
        make_inputs(in, mexdouble::sparse_from_dense(A.m, A.n, A.v),
                    mexdouble::sparse_from_dense(A.m, A.n, A.v), 2, parameters);
        in.arrays.push_back(options[c]());
        // Taken after the option is built, so the option itself does not look like a leftover.
        const long arrays_before = mexdouble::live_arrays();
        const Outcome o = mexdouble::call(1, in.list());
        SCOPED_TRACE("options case " + std::to_string(c));
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "ravelin:badOption");
        EXPECT_EQ(o.creates, 0);
        expect_clean_failure(o, arrays_before);
    }
}

// ---- the module's threads ------------------------------------------------------------

int threads_of_process()
{
    // Linux lists one entry per thread here. The result is -1 where the directory cannot be
    // opened, and names starting with a dot are not counted.
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

TEST(RavelinGateway, ThreadsLastUntilTheHostUnloadsTheModule)
{
    // Threads kept from earlier tests would otherwise be part of the baseline.
    mexdouble::unload_module();
    const int before = threads_of_process();
    if (before < 0)
        GTEST_SKIP() << "no /proc/self/task";
    const Data A = first_data();
    Inputs in;
    make_inputs(in, mexdouble::sparse_from_dense(A.m, A.n, A.v),
                mexdouble::sparse_from_dense(A.m, A.n, A.v), 2, parameters);
    in.arrays.push_back(threads_option(mexdouble::scalar(4)));
    ASSERT_FALSE(mexdouble::call(1, in.list()).raised);
    // Four threads requested add only three, since the calling thread works as the fourth.
    EXPECT_EQ(threads_of_process(), before + 3);
    ASSERT_FALSE(mexdouble::call(1, in.list()).raised);
    // The second call reuses the threads of the first; starting new ones would give before + 6.
    EXPECT_EQ(threads_of_process(), before + 3);
    mexdouble::unload_module();
    // A joined thread may linger in the task list for a moment.
    for (int wait = 0; wait < 100 && threads_of_process() != before; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(threads_of_process(), before);
}

// ---- interrupts ------------------------------------------------------------------

// Polynomial kernel of n dense points of 400 features.
void make_long_inputs(Inputs &in, mwSize n, double threads)
{
    const mwSize m = 400;
    std::mt19937 rng(5);
    // Values from 0.1 up are never zero, so every column stores all 400 rows, and the fixed seed
    // repeats the same data on each call.
    std::uniform_real_distribution<double> unit(0.1, 1.0);
    std::vector<double> v(m * n);
    for (double &e : v)
        e = unit(rng);
    mxArray *X = mexdouble::sparse_from_dense(m, n, v);
    // The kernel is (dot / 1000)^2; with entries up to 1 the dot product is at most 400, so values
    // stay below 1.
    in.arrays = {X, mexdouble::sparse_from_dense(m, n, v), mexdouble::scalar(1),
                 mexdouble::column({1e-3, 0, 2}), threads_option(mexdouble::scalar(threads))};
}

TEST(RavelinGateway, InterruptLeavesNoOutputAndNothingAllocated)
{
    for (double threads : {1.0, 2.0}) {
        // Points enough for a few poll intervals in this build, sanitized or not.
        Inputs in;
        // Declared outside the size loop because the poll count of its last run sets the interrupt
        // points below.
        Outcome normal;
        // Doubling n makes about four times the work, so at most seven sizes cover fast and slow
        // builds.
        for (mwSize n = 200; n <= 12800; n *= 2) {
            make_long_inputs(in, n, threads);
            normal = mexdouble::call(1, in.list());
            ASSERT_FALSE(normal.raised);
            if (polls_of(normal) >= 4)
                break;
            // The next fill overwrites the list, so these arrays are destroyed by hand and then
            // removed from it. If even 12800 points are too few, the list ends up empty and the
            // assertion below leaves before using it.
            for (mxArray *a : in.arrays)
                mexdouble::destroy(a);
            in.arrays.clear();
        }
        const long polls = polls_of(normal);
        ASSERT_GE(polls, 4) << "the call must last a few poll intervals";
        // Polls come by the clock, and a repeat of the call may run faster
        // (a machine whose load dropped): ask only for a quarter of them.
        expect_only_polls_evaluated(normal);
        const long arrays_before = mexdouble::live_arrays();
        // At least 4 polls make polls / 4 at least 1; 10 polls, for example, give interrupts at 1
        // and 2.
        for (long at : {1L, polls / 4}) {
            const Faults f = mexdouble::interrupt_at(at);
            const Outcome o = mexdouble::call(1, in.list(), f);
            SCOPED_TRACE(std::to_string(threads) + " threads, interrupt at poll " +
                         std::to_string(at));
            expect_interrupted(o, "ravelin");
            // The call must stop at the very poll that saw the interrupt, without polling again.
            EXPECT_EQ(polls_of(o), at);
            expect_clean_failure(o, arrays_before);
        }
    }
}

} // namespace
