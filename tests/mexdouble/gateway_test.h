// What the gateway tests share on top of the MEX double: the host arrays of
// a call, owned by the test, and the state a failed call must leave.
#ifndef PELKO_TESTS_GATEWAY_TEST_H
#define PELKO_TESTS_GATEWAY_TEST_H

#include "mex_double.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mexdouble {

// Input arrays, destroyed with the object.
struct Inputs {
    std::vector<mxArray *> arrays;
    Inputs() = default;
    Inputs(const Inputs &) = delete;
    Inputs &operator=(const Inputs &) = delete;
    ~Inputs()
    {
        for (mxArray *a : arrays)
            destroy(a);
    }
    std::vector<const mxArray *> list() const
    {
        return std::vector<const mxArray *>(arrays.begin(), arrays.end());
    }
};

// No output handed out, nothing of the gateway's left or held while it
// raised (a host that unwinds without running destructors would lose it),
// and no host array beyond those before the call.
inline void expect_clean_failure(const Outcome &o, long arrays_before)
{
    for (bool written : o.slot_written)
        EXPECT_FALSE(written) << "a failed call handed out an output";
    EXPECT_EQ(o.leaked_blocks, 0);
    EXPECT_EQ(o.held_at_raise, 0);
    EXPECT_EQ(live_arrays(), arrays_before);
}

// A pending Ctrl-C as the build's host shows it: MATLAB builds ask
// utIsInterruptPending, Octave builds evaluate "drawnow;", which unwinds
// them by the host's own exception.
inline long polls_of(const Outcome &o)
{
#ifdef MATLAB_MEX_FILE
    return o.interrupt_queries;
#else
    return long(o.evaluated.size());
#endif
}

// The user presses Ctrl-C before the poll numbered at.
inline Faults interrupt_at(long at)
{
    Faults f;
#ifdef MATLAB_MEX_FILE
    f.interrupt_pending_at = at;
#else
    f.interrupt_eval_at = at;
#endif
    return f;
}

// Octave's polls are only ever "drawnow;", which handles the pending
// Ctrl-C and nothing else.
inline void expect_only_polls_evaluated(const Outcome &o)
{
    for (const std::string &command : o.evaluated)
        EXPECT_EQ(command, "drawnow;");
}

// The call ended by the interrupt: raised with <module>:interrupted under
// MATLAB, unwound by the host's exception under Octave.
inline void expect_interrupted(const Outcome &o, const std::string &module)
{
#ifdef MATLAB_MEX_FILE
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, module + ":interrupted");
#else
    (void)module;
    ASSERT_TRUE(o.interrupted);
#endif
}

} // namespace mexdouble

#endif
