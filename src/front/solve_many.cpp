// The many-problem form: every problem solved on a thread of the module's
// pool while the host thread waits, polls for an interrupt and reports
// each problem as it ends.
#include "front/solve_front.h"

#include "front/solve_one.h"
#include "front/solve_report.h"
#include "host_threads.h"
#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace solve_front {

namespace {

// Shared by the host, the thread that runs the pool's job and the solves.
struct Control {
    std::atomic<bool> cancel{false};
    std::thread::id host;
    std::mutex mutex;
    // Signalled when every solve has ended, and when one ends while the
    // host reports progress.
    std::condition_variable finished;
    bool done = false;            // guarded by mutex
    bool progress = false;        // set before the solves start
    std::vector<int> ended;       // guarded by mutex; room for every problem
    std::exception_ptr failure;   // written before done is set
};

// A solve polls the cancel flag; one that runs on the host thread (no
// thread of our own could be had) polls the host too.
void job_poll(void *closure)
{
    Control &c = *static_cast<Control *>(closure);
    if (c.cancel.load(std::memory_order_relaxed))
        throw Cancelled();
    if (std::this_thread::get_id() == c.host)
        host_poll(nullptr);
}

struct Result {
    Summary summary;
    Ending ending = Ending::solved;
    NotFinite bad = {0, 0};
    double status = 0.0;
};

// Tells the host that problem j has ended; the room was made before the
// solves started, so nothing is allocated here.
void mark_ended(Control &c, int j)
{
    if (!c.progress)
        return;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.ended.push_back(j);
    }
    c.finished.notify_one();
}

void solve_job(const Job &job, int j, const Options &o, int verbosity, bool report, Control &c,
               const Outputs &out, Result &r, std::string &text)
{
    try {
        KeepText keep(text);
        const Runner runner = {job_poll, &c, job.pool};
        r.ending = solve(job.problem, o, job.kernel, verbosity, runner, out, r.summary, r.bad);
        if (r.ending == Ending::solved && report)
            r.ending = measure_true_gap(job.problem, o, job.kernel, runner, out.x, r.summary);
        if (r.ending == Ending::interrupted)
            c.cancel = true;  // a MATLAB interrupt seen by a solve on the host
    } catch (...) {
        // The host's own interrupt, met on the host thread: every other
        // solve stops too.
        c.cancel = true;
        throw;
    }
    if (job.kernel.release_tables != nullptr)
        job.kernel.release_tables(job.kernel.closure);
    mark_ended(c, j);
}

// The host's line for each problem that has ended since the last call.
class Progress {
public:
    Progress(const char *label, int count, const Result *results)
        : label_(label), count_(count), results_(results)
    {
    }

    // Called with c.mutex held by lock; prints with it released.
    void announce(Control &c, std::unique_lock<std::mutex> &lock)
    {
        while (announced_ < c.ended.size()) {
            const int j = c.ended[announced_++];
            lock.unlock();
            const Result &r = results_[j];
            host_printf("%s %d of %d: %s, %d iterations, %.3f s\n", label_, j + 1, count_,
                        ending_words(r.ending, r.summary), r.summary.iterations,
                        r.summary.seconds);
            lock.lock();
        }
    }

private:
    const char *label_;
    int count_;
    const Result *results_;
    std::size_t announced_ = 0;
};

void wait_polling(Control &c, Progress &progress)
{
    const auto interval = std::chrono::duration<double>(poll_interval);
    PollClock clock(host_poll, nullptr);
    std::unique_lock<std::mutex> lock(c.mutex);
    for (;;) {
        progress.announce(c, lock);
        if (c.done)
            break;
        c.finished.wait_for(lock, interval);
        lock.unlock();
        clock.tick();
        lock.lock();
    }
}

// Runs every part on the pool from a thread of its own, so that the host
// thread is free to poll; without one, on the host thread.
void run_all(ThreadPool &pool, int count, const std::function<void(int)> &task, Control &c,
             Progress &progress)
{
    std::thread runner;
    try {
        runner = std::thread([&] {
            try {
                pool.run(count, task);
            } catch (...) {
                c.failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                c.done = true;
            }
            c.finished.notify_one();
        });
    } catch (const std::system_error &) {
        pool.run(count, task);
        std::unique_lock<std::mutex> lock(c.mutex);
        progress.announce(c, lock);
        return;
    }
    try {
        wait_polling(c, progress);
    } catch (...) {
        c.cancel = true;
        runner.join();
        throw;
    }
    runner.join();
    if (c.failure)
        std::rethrow_exception(c.failure);
}

void release_kernels(int count, const Job *jobs)
{
    for (int j = 0; j < count; ++j)
        if (jobs[j].kernel.release != nullptr)
            jobs[j].kernel.release(jobs[j].kernel.closure);
}

mxArray *new_cell(int count)
{
    return mxCreateCellMatrix(mwSize(count), 1);
}

// The host's heap for the records of a call: whatever ends the call, the
// host reclaims them, so a raise holds nothing of ours.
template <typename T>
T *host_records(int count)
{
    T *records = static_cast<T *>(mxMalloc(std::size_t(count > 0 ? count : 1) * sizeof(T)));
    for (int j = 0; j < count; ++j)
        new (&records[j]) T();
    return records;
}

// Where each problem's x, bias and gradient go: arrays of their own, or
// stretches of three arrays of all the problems (packed).
struct OutputArrays {
    mxArray **xs = nullptr, **fs = nullptr, **biases = nullptr;  // per problem
    mxArray *x_all = nullptr, *f_all = nullptr, *bias_all = nullptr;  // packed
    double **x = nullptr, **f = nullptr, **bias = nullptr;  // problem j's first entry
};

// The arrays the solves write to, made before any solve starts, as for one
// solve. The gradients only when asked for; the biases always, since the
// solve writes every group's bias.
OutputArrays output_arrays(int count, const Job *jobs, bool gradients, bool packed)
{
    OutputArrays a;
    a.x = host_records<double *>(count);
    a.f = host_records<double *>(count);
    a.bias = host_records<double *>(count);
    if (!packed) {
        a.xs = host_records<mxArray *>(count);
        a.fs = host_records<mxArray *>(count);
        a.biases = host_records<mxArray *>(count);
        for (int j = 0; j < count; ++j) {
            const mwSize order = mwSize(jobs[j].problem.n);
            a.xs[j] = mxCreateDoubleMatrix(order, 1, mxREAL);
            a.x[j] = mxGetPr(a.xs[j]);
            if (gradients) {
                a.fs[j] = mxCreateDoubleMatrix(order, 1, mxREAL);
                a.f[j] = mxGetPr(a.fs[j]);
            }
            a.biases[j] = mxCreateDoubleMatrix(mwSize(jobs[j].problem.groups), 1, mxREAL);
            a.bias[j] = mxGetPr(a.biases[j]);
        }
        return a;
    }
    std::size_t variables = 0, groups = 0;
    for (int j = 0; j < count; ++j) {
        variables += std::size_t(jobs[j].problem.n);
        groups += std::size_t(jobs[j].problem.groups);
    }
    a.x_all = mxCreateDoubleMatrix(mwSize(variables), 1, mxREAL);
    a.f_all = gradients ? mxCreateDoubleMatrix(mwSize(variables), 1, mxREAL) : nullptr;
    a.bias_all = mxCreateDoubleMatrix(mwSize(groups), 1, mxREAL);
    std::size_t first = 0, first_group = 0;
    for (int j = 0; j < count; ++j) {
        a.x[j] = mxGetPr(a.x_all) + first;
        a.f[j] = gradients ? mxGetPr(a.f_all) + first : nullptr;
        a.bias[j] = mxGetPr(a.bias_all) + first_group;
        first += std::size_t(jobs[j].problem.n);
        first_group += std::size_t(jobs[j].problem.groups);
    }
    return a;
}

// The outputs asked for, each problem's results in them: cells of arrays
// and a struct array, or the packed arrays and a struct of columns.
void create_outputs(int nlhs, int count, const OutputArrays &a, const Result *results,
                    bool packed, mxArray *created[max_outputs])
{
    const bool report = nlhs >= max_outputs;
    if (packed) {
        created[0] = a.x_all;
        created[1] = nlhs >= 2 ? a.bias_all : nullptr;  // else the host reclaims it
        created[2] = a.f_all;
    } else {
        created[0] = new_cell(count);
        created[1] = nlhs >= 2 ? new_cell(count) : nullptr;
        created[2] = nlhs >= 3 ? new_cell(count) : nullptr;
    }
    created[3] = nlhs >= 4 ? mxCreateDoubleMatrix(mwSize(count), 1, mxREAL) : nullptr;
    InfoColumns columns = {};
    if (report && packed) {
        columns = new_info_columns(count);
        created[4] = columns.info;
    } else if (report) {
        created[4] = mxCreateStructMatrix(mwSize(count), 1, info_count, info_names);
    }
    for (int j = 0; j < count; ++j) {
        const Result &r = results[j];
        if (!packed) {
            mxSetCell(created[0], mwIndex(j), a.xs[j]);
            if (created[1] != nullptr)
                mxSetCell(created[1], mwIndex(j), a.biases[j]);
            if (created[2] != nullptr)
                mxSetCell(created[2], mwIndex(j), a.fs[j]);
        }
        if (created[3] != nullptr)
            mxGetPr(created[3])[j] = r.status;
        if (report && packed)
            set_info_row(columns, mwIndex(j), r.summary);
        else if (report)
            set_info(created[4], mwIndex(j), r.summary);
    }
}

} // namespace

void solve_many(const char *module, int nlhs, mxArray *plhs[], int count, const Job *jobs,
                const ManySettings &settings)
{
    ThreadPool &pool = module_pool(settings.threads);
    // On the pool: over hundreds of small problems the diagonals cost as
    // much as a solve; the first bad problem is still the one raised.
    int64_t *bad = host_records<int64_t>(count);
    pool.run(count, [&](int j) { bad[j] = bad_diagonal_of(jobs[j].problem, jobs[j].kernel); });
    for (int j = 0; j < count; ++j)
        if (bad[j] >= 0) {
            release_kernels(count, jobs);
            raise_ending(Context{module, j + 1}, Ending::not_finite, jobs[j].problem.n,
                         jobs[j].kernel.matrix_name, NotFinite{bad[j], bad[j]});
        }
    mxFree(bad);

    // Host arrays first, as for one solve; cells only once all went well.
    Result *results = host_records<Result>(count);
    Options *options = host_records<Options>(count);
    const OutputArrays arrays = output_arrays(count, jobs, nlhs >= 3, settings.packed);
    const int64_t concurrent = std::max(1, std::min(count, pool.size()));
    for (int j = 0; j < count; ++j) {
        options[j] = jobs[j].options;
        options[j].cache_bytes = jobs[j].options.cache_bytes / concurrent;
    }

    Control control;
    control.host = std::this_thread::get_id();
    control.progress = settings.verbosity >= 1;
    Progress progress(settings.label, count, results);
    const bool report = nlhs >= max_outputs;
    // The solver text, kept on the heap only while the solves run.
    std::vector<std::string> texts;
    const auto task = [&](int j) {
        Result &r = results[j];
        const Outputs out = {arrays.x[j], arrays.bias[j], arrays.f[j], &r.status};
        solve_job(jobs[j], j, options[j], settings.verbosity, report, control, out, r,
                  texts[std::size_t(j)]);
    };
    bool interrupted = false, out_of_memory = false;
    try {
        texts.resize(std::size_t(count));
        if (control.progress)
            control.ended.reserve(std::size_t(count));
        PrintScope print_scope(keep_print);
        run_all(pool, count, task, control, progress);
    } catch (const host::Interrupted &) {
        interrupted = true;
    } catch (const std::bad_alloc &) {
        out_of_memory = true;
    } catch (...) {
        release_kernels(count, jobs);
        throw;
    }
    release_kernels(count, jobs);
    release_free_heap();
    for (const std::string &text : texts)
        if (!text.empty())
            mexPrintf("%s", text.c_str());
    std::vector<std::string>().swap(texts);
    std::vector<int>().swap(control.ended);
    const Context call{module};
    if (interrupted)
        raise_ending(call, Ending::interrupted, 0, nullptr, NotFinite{0, 0});
    if (out_of_memory)
        gateway::fail(call, "outOfMemory", "not enough memory for %d problems", count);
    for (int j = 0; j < count; ++j)
        raise_ending(Context{module, j + 1}, results[j].ending, jobs[j].problem.n,
                     jobs[j].kernel.matrix_name, results[j].bad);

    mxArray *created[max_outputs] = {};
    create_outputs(nlhs, count, arrays, results, settings.packed, created);
    for (int j = 0; j < count; ++j)
        warn_about(Context{module, j + 1}, results[j].summary);
    for (int slot = 0; slot < max_outputs; ++slot)
        if (created[slot] != nullptr)
            plhs[slot] = created[slot];
}

} // namespace solve_front
