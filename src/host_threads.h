// What every gateway needs of its host beyond the MEX calls themselves: the
// module's thread pool, kept between calls, and the poll for a pending
// Ctrl-C. Header-only, so that each module keeps its own pool.
#ifndef PELKO_HOST_THREADS_H
#define PELKO_HOST_THREADS_H

#include "mex.h"
#include "thread_pool.h"

#include <memory>
#include <new>
#include <system_error>

#ifdef MATLAB_MEX_FILE
// MATLAB's own query for a pending Ctrl-C; MATLAB exports it without a
// header.
extern "C" bool utIsInterruptPending(void);
#endif

namespace host {

// What the MATLAB poll throws to leave the work; the call then ends with
// <module>:interrupted once everything is released.
struct Interrupted {
};

// Octave handles a pending Ctrl-C while it evaluates anything, by throwing
// its own exception, which unwinds the module to the prompt. MATLAB's
// evaluation does not; it answers the query instead.
inline void poll_interrupt()
{
#ifdef MATLAB_MEX_FILE
    if (utIsInterruptPending())
        throw Interrupted();
#else
    mexEvalString("drawnow;");
#endif
}

inline std::unique_ptr<ThreadPool> &kept_pool()
{
    static std::unique_ptr<ThreadPool> pool;
    return pool;
}

inline void release_kept_pool()
{
    kept_pool().reset();
}

// The module's pool of `threads` threads: kept from call to call, rebuilt
// when another size is asked for, and joined when the host unloads the
// module. Without threads to be had the work runs inline, with the same
// values.
inline ThreadPool &module_pool(int threads)
{
    static ThreadPool inline_pool(1);
    if (threads <= 1)
        return inline_pool;
    std::unique_ptr<ThreadPool> &kept = kept_pool();
    if (kept && kept->size() == threads)
        return *kept;
    kept.reset();
    try {
        kept.reset(new ThreadPool(threads));
    } catch (const std::system_error &) {
        return inline_pool;
    } catch (const std::bad_alloc &) {
        return inline_pool;
    }
    mexAtExit(release_kept_pool);
    return *kept;
}

} // namespace host

#endif
