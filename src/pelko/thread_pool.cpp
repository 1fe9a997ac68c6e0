// Thread pool: a run is a generation; workers claim parts under the mutex
// and count them done with an atomic that the caller watches.
#include "thread_pool.h"

#include <chrono>

namespace {

// How long a worker that found no work keeps looking before it sleeps:
// longer than the serial stretch between two sweeps of a solver step.
constexpr auto active_wait = std::chrono::microseconds(200);

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

ThreadPool::ThreadPool(int threads)
{
    const int count = threads > 1 ? threads - 1 : 0;
    workers_.reserve(size_t(count));
    try {
        for (int t = 0; t < count; ++t)
            workers_.emplace_back([this] { work(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            generation_.fetch_add(1);
        }
        wake_.notify_all();
        for (std::thread &w : workers_)
            w.join();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (std::thread &w : workers_)
        w.join();
}

void ThreadPool::run(int parts, const std::function<void(int part)> &task)
{
    if (parts <= 0)
        return;
    if (workers_.empty() || parts == 1) {
        for (int p = 0; p < parts; ++p)
            task(p);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        parts_ = parts;
        next_part_ = 0;
        error_ = nullptr;
        parts_done_.store(0, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }
    if (sleeping_.load(std::memory_order_acquire) > 0)
        wake_.notify_all();
    take_parts();
    while (parts_done_.load(std::memory_order_acquire) < parts)
        relax();
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error = error_;
        error_ = nullptr;
        task_ = nullptr;
    }
    if (error)
        std::rethrow_exception(error);
}

void ThreadPool::take_parts()
{
    for (;;) {
        int part;
        const std::function<void(int)> *task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (task_ == nullptr || next_part_ >= parts_)
                return;
            part = next_part_++;
            task = task_;
        }
        try {
            (*task)(part);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_)
                error_ = std::current_exception();
        }
        parts_done_.fetch_add(1, std::memory_order_release);
    }
}

void ThreadPool::work()
{
    // Runs begin after construction: a worker that starts late must still
    // see the first one (or the end of the pool) as new.
    uint64_t seen = 0;
    for (;;) {
        const auto until = std::chrono::steady_clock::now() + active_wait;
        int polls = 0;
        while (generation_.load(std::memory_order_acquire) == seen) {
            relax();
            if (++polls % 64 == 0 && std::chrono::steady_clock::now() > until)
                break;
        }
        if (generation_.load(std::memory_order_acquire) == seen) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleeping_.fetch_add(1, std::memory_order_acq_rel);
            wake_.wait(lock, [&] { return generation_.load() != seen; });
            sleeping_.fetch_sub(1, std::memory_order_acq_rel);
        }
        seen = generation_.load(std::memory_order_acquire);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        take_parts();
    }
}
