// pelkomex built as for MATLAB, linked against the MEX double: MATLAB does
// not unwind a module on Ctrl-C but answers utIsInterruptPending, so the
// poll leaves the solve itself and the call ends with pelkomex:interrupted,
// whatever the verbosity, with nothing held and no output handed out.
#include "mex_double.h"
#include "pelko.h"
#include "front/solve_front.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using mexdouble::Faults;
using mexdouble::Outcome;

// A Gaussian kernel on points of a line, labels in a fixed pattern: long
// enough a solve to poll several times when every clock read polls.
struct Classifier {
    std::vector<mxArray *> arrays;

    Classifier(int n, double verbosity)
    {
        const size_t count = size_t(n);
        std::vector<double> A(count * count), b(count), lo(count), hi(count);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double d = 0.37 * (i - j);
                A[size_t(i + j * n)] = std::exp(-d * d);
            }
            const double y = (i * 7 % 5) < 2 ? 1.0 : -1.0;
            b[size_t(i)] = y;
            lo[size_t(i)] = y > 0 ? 0.0 : -2.0;
            hi[size_t(i)] = y > 0 ? 2.0 : 0.0;
        }
        arrays = {mexdouble::full(count, count, A), mexdouble::column(b),
                  mexdouble::column(lo), mexdouble::column(hi),
                  mexdouble::scalar(verbosity)};
    }
    ~Classifier()
    {
        for (mxArray *a : arrays)
            mexdouble::destroy(a);
    }
    std::vector<const mxArray *> inputs() const
    {
        return std::vector<const mxArray *>(arrays.begin(), arrays.end());
    }
};

TEST(PelkomexGatewayMatlab, CtrlCAtAnyPollEndsWithInterruptedAndReleasesEverything)
{
    const double saved = solve_front::poll_interval;
    solve_front::poll_interval = 0.0;  // every clock read polls
    for (double verbosity : {0.0, 1.0}) {
        Classifier p(300, verbosity);
        const Outcome normal = mexdouble::call(5, p.inputs());
        ASSERT_FALSE(normal.raised);
        ASSERT_GE(normal.interrupt_queries, 3);
        const long arrays_before = mexdouble::live_arrays();
        for (long k = 1; k <= normal.interrupt_queries; ++k) {
            Faults f;
            f.interrupt_pending_at = k;
            const Outcome o = mexdouble::call(5, p.inputs(), f);
            SCOPED_TRACE("Ctrl-C before query " + std::to_string(k));
            ASSERT_TRUE(o.raised);
            EXPECT_EQ(o.error.id, "pelkomex:interrupted");
            for (bool written : o.slot_written)
                EXPECT_FALSE(written);
            EXPECT_EQ(o.leaked_blocks, 0);
            EXPECT_EQ(o.held_at_raise, 0);
            EXPECT_EQ(mexdouble::live_arrays(), arrays_before);
            EXPECT_EQ(pelko_print, &pelko_default_print);
        }
    }
    solve_front::poll_interval = saved;
}

} // namespace
