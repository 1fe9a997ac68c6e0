// A fixed set of std::thread workers that run the parts of one job at a time.
//
// run(parts, task) calls task(part) exactly once for every part in
// 0 .. parts-1, spread over the workers and the calling thread, and returns
// when all of them have finished; no worker touches the task after that.
// Which thread runs which part is unspecified, so a task whose results must
// not depend on the thread count writes each part's results to a place of
// that part's own.  Every part runs even when another throws; run() then
// rethrows the exception of the lowest failing part on the calling thread.
//
// The calling thread runs part 0, then claims parts as the workers do.
// Workers spin briefly after a job before they sleep, so a run() that
// follows soon after the last one does not wait for the threads to wake up;
// past the first moments of a spin they let other threads that are ready on
// their core go first.
// One thread at a time calls run(); a task must not call run() on its pool.
#ifndef PELKO_THREAD_POOL_H
#define PELKO_THREAD_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPool {
public:
    // threads <= 1: no workers, run() runs every part inline in order.
    // Otherwise threads - 1 workers, the calling thread being the last one.
    // Throws std::system_error when a thread cannot be started (the ones
    // started are joined first).
    explicit ThreadPool(int threads);
    // Joins the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // The number of parts run() splits work into best: workers + 1 (>= 1).
    int size() const;

    // parts <= 0 runs nothing.
    void run(int parts, const std::function<void(int part)> &task);

private:
    void worker_loop();
    bool wait_for_job(std::uint64_t &seen);
    void run_job(int base, int parts, const std::function<void(int part)> &task);
    void wake_for(int parts);
    void claim_parts(std::uint64_t generation);
    void run_part(int part, int parts);
    void wait_for_parts(int parts);
    void record_failure(int part, std::exception_ptr error);
    void run_inline(int parts, const std::function<void(int part)> &task);
    void stop_workers();

    std::vector<std::thread> workers_;

    // The job: written by run() before it publishes the job in claim_, read
    // only by a thread that has claimed one of its parts.
    const std::function<void(int)> *task_ = nullptr;
    int base_ = 0;               // the job's parts are base_ + 0 .. parts-1
    std::uint64_t generation_ = 0;  // run()'s count of jobs
    // The job's generation, its number of parts and the next part to claim,
    // in one word, so that a claim is one compare-and-swap and a thread that
    // comes late to a job finds it finished without touching anything else.
    std::atomic<std::uint64_t> claim_{0};
    std::atomic<int> parts_done_{0};
    std::atomic<bool> stop_{false};

    // Sleeping: workers wait for a job, run() for the last part.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::atomic<int> sleepers_{0};
    std::atomic<bool> caller_waiting_{false};
    int failed_part_ = -1;                // guarded by mutex_
    std::exception_ptr failure_;          // guarded by mutex_
};

// The hardware threads this process may use: on Linux those of its CPU
// affinity mask, elsewhere std::thread::hardware_concurrency(); at least 1.
int hardware_threads();

#endif
