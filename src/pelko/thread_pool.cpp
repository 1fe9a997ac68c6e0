// The worker pool: start and stop, the hand-off of a job, claiming parts.
#include "thread_pool.h"

#include <algorithm>
#include <chrono>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#define PELKO_CPU_RELAX() _mm_pause()
#else
#define PELKO_CPU_RELAX() std::this_thread::yield()
#endif

namespace {

// How long a thread polls for the next job (workers) or the last part (the
// caller) before it blocks: long enough to bridge the serial stretch between
// two parallel steps of a solve, short enough not to hold a core for long.
constexpr std::chrono::microseconds spin_time(200);
// Past this much of it the thread offers its core, between polls, to any
// other that is ready to run there. On a machine whose cores are all busy,
// a polling worker would otherwise take turns with the calling thread, or
// with a worker that holds a part of the job, and slow down the very work
// it waits for (one thread was then faster than all); offering it at once
// loses the workers for the next job of the same step. On an idle core the
// offer returns at once.
constexpr std::chrono::microseconds keep_core_time(50);

template <class Done>
bool spin_until(Done done)
{
    const auto start = std::chrono::steady_clock::now();
    const auto offer_from = start + keep_core_time;
    const auto until = start + spin_time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            PELKO_CPU_RELAX();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return done();
        if (now >= offer_from)
            std::this_thread::yield();
    }
}

} // namespace

int hardware_threads()
{
#if defined(__linux__)
    // The processors this process may run on (taskset, a container's cpuset):
    // threads beyond them would only take turns.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
#endif
    const unsigned threads = std::thread::hardware_concurrency();
    return threads > 0 ? static_cast<int>(threads) : 1;
}

// ---- start and stop ---------------------------------------------------------

ThreadPool::ThreadPool(int threads)
{
    if (threads <= 1)
        return;
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    try {
        for (int t = 1; t < threads; ++t)
            workers_.emplace_back(&ThreadPool::worker_loop, this);
    } catch (...) {
        stop_workers();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    stop_workers();
}

void ThreadPool::stop_workers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
    workers_.clear();
}

int ThreadPool::size() const
{
    return static_cast<int>(workers_.size()) + 1;
}

// ---- one job ----------------------------------------------------------------
//
// The claim word holds generation (24 bits), parts (20 bits) and the next
// part (20 bits). A thread claims a part by raising the next part while the
// word still names the job it saw; the part's task is read only after such a
// claim, which the job's publication happens before, and run() returns only
// once every part is done, so no thread reads a job run() has left. A worker
// that comes late finds the generation changed or no part left and goes
// back to waiting: run() never waits for a thread that holds no part.
// Publishing then checking for sleepers, and counting oneself sleeping then
// checking for a job, are sequentially consistent so that neither side
// misses the other; the same holds for the last part and a waiting run().

namespace {

constexpr int part_bits = 20;
constexpr std::uint64_t part_mask = (std::uint64_t(1) << part_bits) - 1;
constexpr int max_parts_per_job = int(part_mask);
constexpr std::uint64_t generation_mask = (std::uint64_t(1) << 24) - 1;

std::uint64_t pack(std::uint64_t generation, int parts, int next)
{
    return generation << (2 * part_bits) | std::uint64_t(parts) << part_bits | std::uint64_t(next);
}
std::uint64_t generation_of(std::uint64_t word) { return word >> (2 * part_bits); }
int parts_of(std::uint64_t word) { return int(word >> part_bits & part_mask); }
int next_of(std::uint64_t word) { return int(word & part_mask); }

} // namespace

void ThreadPool::run(int parts, const std::function<void(int part)> &task)
{
    if (parts <= 0)
        return;
    if (workers_.empty() || parts == 1) {
        run_inline(parts, task);
        return;
    }
    std::exception_ptr failure;
    for (int base = 0; base < parts; base += max_parts_per_job) {
        run_job(base, std::min(max_parts_per_job, parts - base), task);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure)
            failure = failure_;
        failure_ = nullptr;
        failed_part_ = -1;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void ThreadPool::run_job(int base, int parts, const std::function<void(int part)> &task)
{
    task_ = &task;
    base_ = base;
    parts_done_.store(0, std::memory_order_relaxed);
    generation_ = (generation_ + 1) & generation_mask;
    if (generation_ == 0)
        generation_ = 1;
    // Part 0 is the caller's: workers that snatch every part of a short job
    // would leave it idle, waiting for all of them.
    claim_.store(pack(generation_, parts, 1));
    wake_for(parts);
    run_part(0, parts);
    claim_parts(generation_);
    wait_for_parts(parts);
    task_ = nullptr;
}

// Wakes as many sleeping workers as the parts beyond the caller's need
// besides the workers still awake: waking all of them for a job of a few
// parts cost the caller a wake-up each, inside the system call.
void ThreadPool::wake_for(int parts)
{
    const int sleeping = sleepers_.load();
    if (sleeping <= 0)
        return;
    const int awake = int(workers_.size()) - sleeping;
    const int needed = std::min(sleeping, parts - 1 - awake);
    if (needed <= 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (needed >= sleeping) {
        wake_.notify_all();
        return;
    }
    for (int w = 0; w < needed; ++w)
        wake_.notify_one();
}

void ThreadPool::run_inline(int parts, const std::function<void(int part)> &task)
{
    std::exception_ptr failure;
    for (int part = 0; part < parts; ++part) {
        try {
            task(part);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Parts are claimed one at a time, so a slow thread holds up no more than
// the part it is running.
void ThreadPool::claim_parts(std::uint64_t generation)
{
    std::uint64_t word = claim_.load(std::memory_order_acquire);
    for (;;) {
        if (generation_of(word) != generation || next_of(word) >= parts_of(word))
            return;
        if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            continue;
        run_part(next_of(word), parts_of(word));
        word = claim_.load(std::memory_order_acquire);
    }
}

void ThreadPool::run_part(int part, int parts)
{
    try {
        (*task_)(base_ + part);
    } catch (...) {
        record_failure(base_ + part, std::current_exception());
    }
    if (parts_done_.fetch_add(1) + 1 == parts && caller_waiting_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.notify_one();
    }
}

void ThreadPool::wait_for_parts(int parts)
{
    auto finished = [&] { return parts_done_.load() == parts; };
    if (spin_until(finished))
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    caller_waiting_.store(true);
    while (!finished())
        finished_.wait(lock);
    caller_waiting_.store(false);
}

void ThreadPool::record_failure(int part, std::exception_ptr error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_part_ < 0 || part < failed_part_) {
        failed_part_ = part;
        failure_ = error;
    }
}

// ---- the workers ------------------------------------------------------------

void ThreadPool::worker_loop()
{
    std::uint64_t seen = 0;
    while (wait_for_job(seen))
        claim_parts(seen);
}

// Returns once a job of another generation than the last one seen is
// published (true, seen updated) or the pool is stopping (false).
bool ThreadPool::wait_for_job(std::uint64_t &seen)
{
    auto ready = [&] {
        const std::uint64_t generation = generation_of(claim_.load());
        return stop_.load() || (generation != 0 && generation != seen);
    };
    if (!spin_until(ready)) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1);
        while (!ready())
            wake_.wait(lock);
        sleepers_.fetch_sub(1);
    }
    if (stop_.load())
        return false;
    seen = generation_of(claim_.load());
    return true;
}
