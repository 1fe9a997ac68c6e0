// Thread pool: a run is a generation of the claim word; workers claim parts
// with a compare-and-swap and count them done with an atomic the caller
// watches. The mutex guards only sleeping, waking and the first exception.
#include "thread_pool.h"

#include <algorithm>
#include <chrono>

namespace {

// How long a worker that found no work keeps looking before it sleeps:
// longer than the serial stretch between two sweeps of a solver step.
constexpr auto active_wait = std::chrono::microseconds(2000);

// The claim word: run number (32 bits), part count (16), next part (16).
// The count travels with the run number, so a worker that read the word
// of a finished run can never take a part of the next one.
constexpr int max_parts = 0xffff;
constexpr uint64_t generation_of(uint64_t claim) { return claim >> 32; }
constexpr int parts_of(uint64_t claim) { return int((claim >> 16) & 0xffffu); }
constexpr int next_of(uint64_t claim) { return int(claim & 0xffffu); }
constexpr uint64_t first_claim(uint64_t generation, int parts)
{
    return generation << 32 | uint64_t(parts) << 16;
}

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
            workers_.emplace_back([this, t] { work(t); });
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
        stopping_ = true;
        claim_.store(first_claim(generation_of(claim_.load()) + 1, 0), std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread &w : workers_)
        if (w.joinable())
            w.join();
}

void ThreadPool::run(int parts, const std::function<void(int part)> &task, int threads)
{
    if (parts <= 0)
        return;
    if (parts > max_parts) {
        for (int base = 0; base < parts; base += max_parts)
            run(std::min(max_parts, parts - base), [&](int part) { task(base + part); },
                threads);
        return;
    }
    if (workers_.empty() || parts == 1 || threads == 1) {
        for (int p = 0; p < parts; ++p)
            task(p);
        return;
    }
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_.store(&task, std::memory_order_relaxed);
        helpers_.store(std::min(threads > 0 ? threads - 1 : size() - 1, parts - 1),
                       std::memory_order_relaxed);
        parts_done_.store(0, std::memory_order_relaxed);
        error_ = nullptr;
        generation = generation_of(claim_.load(std::memory_order_relaxed)) + 1;
        claim_.store(first_claim(generation, parts), std::memory_order_release);
    }
    // Only a sleeping worker the run wants is worth the system call.
    const int helpers = helpers_.load(std::memory_order_relaxed);
    const uint64_t wanted = helpers >= 64 ? ~uint64_t(0) : (uint64_t(1) << helpers) - 1;
    if (sleeping_.load(std::memory_order_acquire) & wanted)
        wake_.notify_all();
    take_parts(generation);
    while (parts_done_.load(std::memory_order_acquire) < parts)
        relax();
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(error, error_);
    }
    if (error)
        std::rethrow_exception(error);
}

void ThreadPool::take_parts(uint64_t generation)
{
    uint64_t claim = claim_.load(std::memory_order_acquire);
    for (;;) {
        if (generation_of(claim) != generation)
            return;
        const int part = next_of(claim);
        if (part >= parts_of(claim))
            return;
        if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            continue;
        try {
            (*task_.load(std::memory_order_relaxed))(part);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_)
                error_ = std::current_exception();
        }
        parts_done_.fetch_add(1, std::memory_order_release);
        claim = claim_.load(std::memory_order_acquire);
    }
}

void ThreadPool::work(int id)
{
    const uint64_t bit = uint64_t(1) << std::min(id, 63);
    // Runs begin after construction: a worker that starts late must still
    // see the first one (or the end of the pool) as new.
    uint64_t seen = 0;
    for (;;) {
        const auto until = std::chrono::steady_clock::now() + active_wait;
        int polls = 0;
        while (generation_of(claim_.load(std::memory_order_acquire)) == seen) {
            relax();
            if (++polls % 64 == 0) {
                if (std::chrono::steady_clock::now() > until)
                    break;
                std::this_thread::yield();  // a busy machine runs others meanwhile
            }
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto wanted = [&] {
                return stopping_ || (generation_of(claim_.load()) != seen &&
                                     id < helpers_.load(std::memory_order_relaxed));
            };
            if (!wanted()) {
                sleeping_.fetch_or(bit, std::memory_order_acq_rel);
                wake_.wait(lock, wanted);
                sleeping_.fetch_and(~bit, std::memory_order_acq_rel);
            }
            if (stopping_)
                return;
            seen = generation_of(claim_.load());
        }
        take_parts(seen);
    }
}
