// pelkomex linked against the MEX double: what only a double can show.
// Every allocation of a call failing in turn, every host array creation
// failing, interrupts from the console and warnings raised as errors must
// all leave nothing allocated, no output handed out, and the solver's print
// hook restored; slot arrays are exact-size, so a sanitizer build also sees
// any read or write past the slots the host passed.
#include "mex_double.h"
#include "pelko.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using mexdouble::Faults;
using mexdouble::Outcome;

// The host's arrays of one problem, released at the end of a test.
struct Problem {
    std::vector<mxArray *> arrays;

    Problem(int n, const std::vector<double> &A, const std::vector<double> &b,
            const std::vector<double> &cmin, const std::vector<double> &cmax,
            double verbosity)
        : arrays{mexdouble::full(mwSize(n), mwSize(n), A), mexdouble::column(b),
                 mexdouble::column(cmin), mexdouble::column(cmax),
                 mexdouble::scalar(verbosity)}
    {
    }
    ~Problem()
    {
        for (mxArray *a : arrays)
            mexdouble::destroy(a);
    }
    Problem(const Problem &) = delete;
    Problem &operator=(const Problem &) = delete;

    std::vector<const mxArray *> inputs() const
    {
        return std::vector<const mxArray *>(arrays.begin(), arrays.end());
    }
};

// A Gaussian kernel on points of a line: positive definite, all rows used.
std::unique_ptr<Problem> classifier(int n, double verbosity)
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
    return std::make_unique<Problem>(n, A, b, lo, hi, verbosity);
}

void expect_clean_failure(const Outcome &o, long arrays_before)
{
    for (bool written : o.slot_written)
        EXPECT_FALSE(written) << "a failed call handed out an output";
    EXPECT_EQ(o.leaked_blocks, 0);
    // Nothing may be held while raising: a host that unwinds without
    // running destructors would lose it.
    EXPECT_EQ(o.held_at_raise, 0);
    EXPECT_EQ(mexdouble::live_arrays(), arrays_before);
    EXPECT_EQ(pelko_print, &pelko_default_print);
}

std::vector<std::vector<double>> output_values(const Outcome &o)
{
    std::vector<std::vector<double>> v;
    for (const mxArray *a : o.outputs)
        v.push_back(mexdouble::values(a));
    return v;
}

// ---- allocation failure ---------------------------------------------------

TEST(PelkomexGateway, EveryAllocationFailureIsReportedAndReleased)
{
    ASSERT_TRUE(mexdouble::heap::linked());
    for (double verbosity : {0.0, 1.0, 3.0}) {
        auto p = classifier(9, verbosity);
        const Outcome normal = mexdouble::call(4, p->inputs());
        const long arrays_before = mexdouble::live_arrays();
        ASSERT_FALSE(normal.raised);
        ASSERT_GT(normal.allocations, 5);
        for (long n = 1; n <= normal.allocations; ++n) {
            Faults f;
            f.fail_new_at = n;
            const Outcome o = mexdouble::call(4, p->inputs(), f);
            SCOPED_TRACE("allocation " + std::to_string(n));
            ASSERT_TRUE(o.raised);
            EXPECT_EQ(o.error.id, "pelkomex:outOfMemory");
            expect_clean_failure(o, arrays_before);
        }
        Faults beyond;
        beyond.fail_new_at = normal.allocations + 1;
        const Outcome last = mexdouble::call(4, p->inputs(), beyond);
        ASSERT_FALSE(last.raised);
        EXPECT_EQ(output_values(last), output_values(normal));
        EXPECT_EQ(last.leaked_blocks, 0);
    }
}

// The host's own failure to create an output unwinds the gateway before
// the solver exists; the outputs created before it are the host's to free.
TEST(PelkomexGateway, FailureBeforeAnyOutputLeavesSlotsEmpty)
{
    auto p = classifier(5, 1.0);
    const long arrays_before = mexdouble::live_arrays();
    for (long n = 1; n <= 4; ++n) {
        Faults f;
        f.fail_create_at = n;
        const Outcome o = mexdouble::call(4, p->inputs(), f);
        SCOPED_TRACE("array creation " + std::to_string(n));
        ASSERT_TRUE(o.raised);
        EXPECT_EQ(o.error.id, "mexdouble:outOfMemory");
        EXPECT_EQ(o.allocations, 0) << "the solver ran before the outputs existed";
        expect_clean_failure(o, arrays_before);
    }
}

// ---- unwinding from the host ---------------------------------------------

TEST(PelkomexGateway, InterruptDuringProgressOutputReleasesTheSolver)
{
    auto p = classifier(12, 1.0);
    const Outcome normal = mexdouble::call(1, p->inputs());
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_GE(normal.evaluated.size(), 2u);
    for (size_t k = 1; k <= normal.evaluated.size(); ++k) {
        Faults f;
        f.interrupt_eval_at = long(k);
        const Outcome o = mexdouble::call(1, p->inputs(), f);
        SCOPED_TRACE("interrupt at drawnow " + std::to_string(k));
        EXPECT_TRUE(o.interrupted);
        expect_clean_failure(o, arrays_before);
    }
}

TEST(PelkomexGateway, SolveFailedWarningRaisedAsErrorHandsOutNothing)
{
    // Negative curvature along the only pair.
    Problem p(2, {1.0, 3.0, 3.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}, {1.0, 1.0}, 0.0);
    const Outcome warned = mexdouble::call(4, p.inputs());
    const long arrays_before = mexdouble::live_arrays();
    ASSERT_FALSE(warned.raised);
    ASSERT_EQ(warned.warnings.size(), 1u);
    EXPECT_EQ(warned.warnings[0].first, "pelkomex:solveFailed");
    EXPECT_LT(mexdouble::values(warned.output(3))[0], 0.0);

    Faults f;
    f.warnings_raise = true;
    const Outcome o = mexdouble::call(4, p.inputs(), f);
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, "pelkomex:solveFailed");
    expect_clean_failure(o, arrays_before);
}

// Found by fuzzing: a non-symmetric matrix whose pair steps cycle without
// end. The call must come back with the solve reported as failed.
TEST(PelkomexGateway, CyclingSolveOnNonSymmetricMatrixEnds)
{
    Problem p(3, {7.9375, 0.0, 0.0, -3.625, 7.9375, 0.0, 7.9375, -6.5, 0.3125},
              {7.8125, -3.625, 7.9375}, {-2.0625, -7.9375, -7.9375}, {7.9375, 6.5, 4.3125},
              1.0);
    const Outcome o = mexdouble::call(4, p.inputs());
    ASSERT_FALSE(o.raised);
    ASSERT_EQ(o.warnings.size(), 1u);
    EXPECT_EQ(o.warnings[0].first, "pelkomex:solveFailed");
    EXPECT_NE(o.warnings[0].second.find("No progress: the objective did not increase"), std::string::npos);
    EXPECT_EQ(mexdouble::values(o.output(3))[0], -1.0);
    EXPECT_NE(o.printed.find("PELKO error: No progress: the objective did not increase"), std::string::npos);
}

// ---- slots ------------------------------------------------------------------

// The host passes exactly max(nlhs, 1) output slots and nrhs input slots.
TEST(PelkomexGateway, WritesOnlyTheRequestedOutputSlots)
{
    auto p = classifier(4, 0.0);
    for (int nlhs = 0; nlhs <= 4; ++nlhs) {
        const Outcome o = mexdouble::call(nlhs, p->inputs());
        ASSERT_FALSE(o.raised) << o.error.message;
        ASSERT_EQ(o.outputs.size(), size_t(std::max(nlhs, 1)));
        for (const mxArray *a : o.outputs)
            EXPECT_NE(a, nullptr);
        EXPECT_EQ(mexdouble::dims(o.output(0)), (std::vector<mwSize>{4, 1}));
    }
    const Outcome too_many = mexdouble::call(5, p->inputs());
    ASSERT_TRUE(too_many.raised);
    EXPECT_EQ(too_many.error.id, "pelkomex:nargout");
}

TEST(PelkomexGateway, ReadsNoInputSlotBeyondThoseGiven)
{
    auto p = classifier(3, 0.0);
    std::vector<const mxArray *> in = p->inputs();
    in.push_back(in[4]);
    for (size_t count = 0; count <= in.size(); ++count) {
        if (count == 5)
            continue;
        const std::vector<const mxArray *> given(in.begin(), in.begin() + long(count));
        const Outcome o = mexdouble::call(1, given);
        ASSERT_TRUE(o.raised) << count;
        EXPECT_EQ(o.error.id, "pelkomex:nargin");
        EXPECT_EQ(o.allocations, 0);
    }
}

// Arrays whose data the solver must not read: refused before anything is
// created, by the identifiers the Octave tests cannot all reach (classes
// and shapes that Octave converts or never produces).
struct BadInput {
    const char *name;
    int slot;
    mxArray *(*make)();
    const char *id;
};

mxArray *logical_matrix() { return mexdouble::of_class(mxLOGICAL_CLASS, 3, 3); }
mxArray *single_column() { return mexdouble::of_class(mxSINGLE_CLASS, 3, 1); }
mxArray *cell_scalar() { return mexdouble::of_class(mxCELL_CLASS, 1, 1); }
mxArray *complex_column()
{
    return mexdouble::complex_full(3, 1, {0, 0, 0}, {1, 0, 0});
}
mxArray *sparse_matrix() { return mexdouble::sparse_from_dense(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}); }
mxArray *cube() { return mexdouble::full_nd({3, 3, 1, 2}, {}); }
mxArray *wide() { return mexdouble::full(3, 4, {}); }
mxArray *short_column() { return mexdouble::column({1.0, 2.0}); }
mxArray *empty() { return mexdouble::full(0, 0, {}); }
mxArray *pair() { return mexdouble::column({1.0, 1.0}); }

class PelkomexBadInput : public ::testing::TestWithParam<BadInput> {
};

TEST_P(PelkomexBadInput, IsRefusedBeforeAnythingIsCreated)
{
    auto p = classifier(3, 0.0);
    std::vector<const mxArray *> in = p->inputs();
    mxArray *bad = GetParam().make();
    in[size_t(GetParam().slot)] = bad;
    const long arrays_before = mexdouble::live_arrays();
    const Outcome o = mexdouble::call(4, in);
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.error.id, GetParam().id);
    EXPECT_EQ(o.creates, 0);
    EXPECT_EQ(o.allocations, 0);
    expect_clean_failure(o, arrays_before);
    mexdouble::destroy(bad);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PelkomexBadInput,
    ::testing::Values(BadInput{"logical_A", 0, logical_matrix, "pelkomex:notDouble"},
                      BadInput{"single_b", 1, single_column, "pelkomex:notDouble"},
                      BadInput{"cell_verbosity", 4, cell_scalar, "pelkomex:notDouble"},
                      BadInput{"complex_cmin", 2, complex_column, "pelkomex:notReal"},
                      BadInput{"sparse_A", 0, sparse_matrix, "pelkomex:sparse"},
                      BadInput{"four_dim_A", 0, cube, "pelkomex:notSquare"},
                      BadInput{"wide_A", 0, wide, "pelkomex:notSquare"},
                      BadInput{"short_cmax", 3, short_column, "pelkomex:tooShort"},
                      BadInput{"empty_b", 1, empty, "pelkomex:tooShort"},
                      BadInput{"vector_verbosity", 4, pair, "pelkomex:notScalar"}),
    [](const ::testing::TestParamInfo<BadInput> &info) { return info.param.name; });

// ---- the data path ----------------------------------------------------------

// Two variables under sum(x) = 0: x = (t, -t) with t the Newton step
// (b1 - b2) / (a11 + a22 - 2 a12) clipped to the box; f = A x + bias.
TEST(PelkomexGateway, TwoVariableClosedForm)
{
    Problem p(2, {2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}, {-5.0, -0.25}, {5.0, 5.0}, 0.0);
    const Outcome o = mexdouble::call(4, p.inputs());
    ASSERT_FALSE(o.raised);
    const double t_newton = 2.0 / (2.0 + 1.0 - 1.0);
    const double t = std::min(t_newton, 0.25);  // x2 = -t stops at -0.25
    const std::vector<double> x = mexdouble::values(o.output(0));
    EXPECT_NEAR(x[0], t, 1e-12);
    EXPECT_NEAR(x[1], -t, 1e-12);
    const double bias = mexdouble::values(o.output(1))[0];
    const std::vector<double> f = mexdouble::values(o.output(2));
    EXPECT_NEAR(f[0], 2.0 * t - 0.5 * t + bias, 1e-6);
    EXPECT_NEAR(f[1], 0.5 * t - 1.0 * t + bias, 1e-6);
    EXPECT_GE(mexdouble::values(o.output(3))[0], 1.0);
}

} // namespace
