// The worker pool: start and stop, the hand-off of a job, claiming parts.
#include "thread_pool.h"

#include <chrono>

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
// A worker joins a job by counting itself inside and then finding the job
// open; run() closes the job once every part is claimed and returns once
// every part is done and no worker is inside. A worker that comes late thus
// either finds the job closed and leaves without touching it, or is counted
// and waited for; run() never rewrites the job while a worker reads it.
// The counters are sequentially consistent where a sleeper and its waker
// must see each other's store (publish then check sleepers, count oneself
// sleeping then check the job).

void ThreadPool::run(int parts, const std::function<void(int part)> &task)
{
    if (parts <= 0)
        return;
    if (workers_.empty() || parts == 1) {
        run_inline(parts, task);
        return;
    }
    task_ = &task;
    parts_ = parts;
    next_part_.store(0, std::memory_order_relaxed);
    parts_done_.store(0, std::memory_order_relaxed);
    if (++generation_ == 0)
        ++generation_;
    open_.store(generation_);
    if (sleepers_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
    run_parts();
    open_.store(0);
    wait_for_parts(parts);
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure = failure_;
        failure_ = nullptr;
        failed_part_ = -1;
    }
    task_ = nullptr;
    if (failure)
        std::rethrow_exception(failure);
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
void ThreadPool::run_parts()
{
    for (;;) {
        const int part = next_part_.fetch_add(1, std::memory_order_relaxed);
        if (part >= parts_)
            return;
        try {
            (*task_)(part);
        } catch (...) {
            record_failure(part, std::current_exception());
        }
        parts_done_.fetch_add(1, std::memory_order_release);
    }
}

void ThreadPool::wait_for_parts(int parts)
{
    auto finished = [&] {
        return parts_done_.load(std::memory_order_acquire) == parts && inside_.load() == 0;
    };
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
    unsigned seen = 0;
    while (wait_for_job(seen)) {
        if (join_job(seen))
            run_parts();
        leave_job();
    }
}

// Returns once a job other than the last one seen is open (true) or the
// pool is stopping (false).
bool ThreadPool::wait_for_job(unsigned &seen)
{
    auto ready = [&] {
        const unsigned job = open_.load();
        return stop_.load() || (job != 0 && job != seen);
    };
    if (!spin_until(ready)) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1);
        while (!ready())
            wake_.wait(lock);
        sleepers_.fetch_sub(1);
    }
    return !stop_.load();
}

// Counts the worker inside first, then looks: false when the job closed or
// is the one it already worked on (the worker still leaves it).
bool ThreadPool::join_job(unsigned &seen)
{
    inside_.fetch_add(1);
    const unsigned job = open_.load();
    if (job == 0 || job == seen)
        return false;
    seen = job;
    return true;
}

void ThreadPool::leave_job()
{
    if (inside_.fetch_sub(1) == 1 && caller_waiting_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.notify_one();
    }
}
