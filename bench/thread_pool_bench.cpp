// thread_pool_bench: the cost of handing a job to the pool and getting it
// back, the overhead a parallel solver step pays on top of its work.
//
//   thread_pool_bench [threads ...]     default: 1 4 15
//
// For each pool size it times back-to-back run() calls of size() empty
// parts, and the same with 20 microseconds of serial work between calls
// (the workers are then past their first polls). Prints one JSON object
// per pool size: microseconds per run(), median of 7 rounds.
#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double seconds_now()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

void busy_for(double seconds)
{
    const double until = seconds_now() + seconds;
    while (seconds_now() < until) {
    }
}

double median_run_us(ThreadPool &pool, int runs, double gap)
{
    std::vector<double> rounds;
    for (int round = 0; round < 7; ++round) {
        double total = 0;
        for (int r = 0; r < runs; ++r) {
            if (gap > 0)
                busy_for(gap);
            const double start = seconds_now();
            pool.run(pool.size(), [](int) {});
            total += seconds_now() - start;
        }
        rounds.push_back(total / runs * 1e6);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[3];
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    for (int a = 1; a < argc; ++a)
        sizes.push_back(std::atoi(argv[a]));
    if (sizes.empty())
        sizes = {1, 4, 15};
    for (int threads : sizes) {
        ThreadPool pool(threads);
        const double back_to_back = median_run_us(pool, 20000, 0);
        const double after_gap = median_run_us(pool, 2000, 20e-6);
        std::printf("{\"threads\": %d, \"empty_run_us\": %.2f, \"after_20us_gap_us\": %.2f}\n",
                    threads, back_to_back, after_gap);
    }
    return 0;
}
