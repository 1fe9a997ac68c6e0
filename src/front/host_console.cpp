#include "front/host_console.h"

#include "host_threads.h"
#include "thread_pool.h"

#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

namespace solve_front {

double poll_interval = 0.1;

namespace {

// One per problem slot of a many-problem call whose problems share out the
// module's threads. Of this unit alone: a static of an inline function
// would be one object for every module the host loads.
std::vector<std::unique_ptr<ThreadPool>> share_pools;

// The host keeps one exit function per module: this one joins every pool
// the module keeps.
void release_pools()
{
    share_pools.clear();
    host::release_kept_pool();
}

} // namespace

ThreadPool &module_pool(int threads)
{
    ThreadPool &pool = host::module_pool(threads);
    mexAtExit(release_pools);
    return pool;
}

int thread_share(int j, int count, int pool_size)
{
    if (count <= 0 || count >= pool_size)
        return 1;
    return pool_size / count + (j < pool_size % count ? 1 : 0);
}

ThreadPool &share_pool(int j, int count, int pool_size)
{
    const int threads = thread_share(j, count, pool_size);
    if (threads <= 1)
        return host::module_pool(1);
    try {
        if (share_pools.size() <= std::size_t(j))
            share_pools.resize(std::size_t(j) + 1);
        std::unique_ptr<ThreadPool> &pool = share_pools[std::size_t(j)];
        if (!pool || pool->size() != threads) {
            pool.reset();
            pool.reset(new ThreadPool(threads));
        }
        mexAtExit(release_pools);
        return *pool;
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
    return host::module_pool(1);
}

void host_poll(void *)
{
    host::poll_interrupt();
}

namespace {

// Hands the formatted text to sink: on the stack when it is short, which it
// nearly always is.
template <typename Sink>
void format_text(const char *format, va_list args, Sink sink)
{
    char text[512];
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(text, sizeof text, format, measure);
    va_end(measure);
    if (length < 0)
        return;
    if (std::size_t(length) < sizeof text) {
        sink(text, std::size_t(length));
        return;
    }
    std::vector<char> long_text(std::size_t(length) + 1);
    std::vsnprintf(long_text.data(), long_text.size(), format, args);
    sink(long_text.data(), std::size_t(length));
}

thread_local std::string *kept_text = nullptr;

} // namespace

void host_print(bool flush, const char *format, va_list args)
{
    format_text(format, args, [](const char *text, std::size_t) { mexPrintf("%s", text); });
    if (flush)
        mexEvalString("drawnow;");
}

void keep_print(bool, const char *format, va_list args)
{
    std::string *kept = kept_text;
    if (kept == nullptr)
        return;
    format_text(format, args,
                [kept](const char *text, std::size_t length) { kept->append(text, length); });
}

void host_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    host_print(true, format, args);
    va_end(args);
}

KeepText::KeepText(std::string &text)
{
    kept_text = &text;
}

KeepText::~KeepText()
{
    kept_text = nullptr;
}

namespace {

std::chrono::steady_clock::duration interval()
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(poll_interval));
}

} // namespace

PollClock::PollClock(PELKO::PollFunction poll, void *closure)
    : next_(std::chrono::steady_clock::now() + interval()), poll_(poll), closure_(closure)
{
}

void PollClock::tick()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < next_)
        return;
    next_ = now + interval();
    poll_(closure_);
}

} // namespace solve_front
