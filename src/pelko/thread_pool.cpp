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

template <class Done>
bool spin_until(Done done)
{
    const auto until = std::chrono::steady_clock::now() + spin_time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            PELKO_CPU_RELAX();
        }
        if (std::chrono::steady_clock::now() >= until)
            return done();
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
    claim_.store(pack(generation_, parts, 0));
    if (sleepers_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
    claim_parts(generation_);
    wait_for_parts(parts);
    task_ = nullptr;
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
        const int part = base_ + next_of(word);
        try {
            (*task_)(part);
        } catch (...) {
            record_failure(part, std::current_exception());
        }
        const int parts = parts_of(word);
        if (parts_done_.fetch_add(1) + 1 == parts && caller_waiting_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.notify_one();
        }
        word = claim_.load(std::memory_order_acquire);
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
