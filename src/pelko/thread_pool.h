// A small pool of std::thread workers for splitting a sweep into parts.
//
// run(parts, task) calls task(p) once for every p in 0 .. parts-1, on the
// workers and on the calling thread, and returns when all calls have
// returned; the first exception a call throws is rethrown on the caller
// once every part has ended. Which thread runs which part is not fixed, so
// a task must give the same result for a part whatever thread runs it.
// One run at a time: run is called from one thread only.
//
// Workers that finish a run wait actively for a short while (the solver
// hands out sweeps microseconds apart), then sleep until a run wants them;
// a worker a run does not want (run's `threads`) sleeps through it.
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
    // threads <= 1: no workers, every run runs inline on the caller.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // Threads that take part in a run, the caller included.
    int size() const { return int(workers_.size()) + 1; }
    // At most `threads` threads take part (the caller included; <= 0: all),
    // so that a short sweep wakes no more helpers than it can keep busy.
    void run(int parts, const std::function<void(int part)> &task, int threads = 0);

private:
    void work(int id);
    void stop_workers();
    void take_parts(uint64_t generation);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // The run's number, its part count and its next unclaimed part in one
    // word: a claim is one compare-and-swap, and a worker that read the
    // word of an earlier run cannot claim a part of the next one.
    std::atomic<uint64_t> claim_{0};
    std::atomic<const std::function<void(int)> *> task_{nullptr};
    std::atomic<int> helpers_{0};  // workers with a lower id join the run
    std::atomic<int> parts_done_{0};
    std::atomic<uint64_t> sleeping_{0};  // bit min(id, 63) per sleeping worker
    std::exception_ptr error_;  // under mutex_
    bool stopping_ = false;     // under mutex_
};

#endif
