// The host's console and its poll for a pending Ctrl-C, as the solver
// front end uses them: the solver's text goes to the host's console (one
// solve on the host thread) or into a string kept per thread (many solves
// at once, printed by the host afterwards).
#ifndef PELKO_HOST_CONSOLE_H
#define PELKO_HOST_CONSOLE_H

#include "pelko.h"

#include <chrono>
#include <cstdarg>
#include <string>

class ThreadPool;

namespace solve_front {

// Seconds between two host polls while the solver works. Tests shorten it.
extern double poll_interval;

// The module's pool for `threads` threads (the calling one counting as one):
// kept from call to call, rebuilt when another size is asked for, joined
// when the host unloads the module. threads <= 1, or threads that cannot
// be had: a pool that runs everything inline, with the same results.
ThreadPool &module_pool(int threads);

// The threads problem j (0-based) of a call that solves count problems at
// once on a pool of pool_size threads gets for its own sweeps and row
// fills: with fewer problems than threads, the threads shared out (the
// first pool_size % count problems one more), else one.
int thread_share(int j, int count, int pool_size);

// A pool of that share for problem j, kept like the module's; one thread:
// a pool that runs everything inline.
ThreadPool &share_pool(int j, int count, int pool_size);

// Host thread only: a pending Ctrl-C leaves by the host's exception
// (Octave) or host::Interrupted (MATLAB).
void host_poll(void *closure = nullptr);

// The solver's text to the host's console; flush lets the host show the
// marks of a long solve as they come. Host thread only.
void host_print(bool flush, const char *format, va_list args);

// The solver's text appended to the string set by KeepText on this thread;
// nothing without one. Any thread.
void keep_print(bool flush, const char *format, va_list args);

// Text printed by the host, formatted like the solver's.
void host_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Keeps the solver's text of this thread in text for its lifetime.
class KeepText {
public:
    explicit KeepText(std::string &text);
    ~KeepText();
    KeepText(const KeepText &) = delete;
    KeepText &operator=(const KeepText &) = delete;
};

// Routes the solver's text to print for the lifetime of one call.
class PrintScope {
public:
    explicit PrintScope(PrintFunction print) : saved_(pelko_print) { pelko_print = print; }
    ~PrintScope() { pelko_print = saved_; }
    PrintScope(const PrintScope &) = delete;
    PrintScope &operator=(const PrintScope &) = delete;

private:
    PrintFunction saved_;
};

// Calls a poll once poll_interval has passed since the last call, for
// loops of the front end itself.
class PollClock {
public:
    PollClock(PELKO::PollFunction poll, void *closure);
    void tick();

private:
    std::chrono::steady_clock::time_point next_;
    PELKO::PollFunction poll_;
    void *closure_;
};

} // namespace solve_front

#endif
