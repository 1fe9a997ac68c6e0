// Progress and error reports: marks against full lines, the wrap after 40
// marks, the closing line of a solve, the line break before an error, and
// the budget report of the row cache. Whole texts are compared.
#include "reference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// ---- info -------------------------------------------------------------------

TEST(Info, FortyMarksThenTheFullLineThenMarksAgain)
{
    ref::CapturedOutput out;
    PELKO s(0);
    // Calls 0 to 39 print marks. Call 40 finds 40 on the line and prints the full text right
    // behind them, which sets the count back to 0, so call 41 starts a new row with one mark.
    for (int k = 0; k < 42; ++k)
        s.info("*", "* it:%d l:%d |g|:%f w:%f\n", k, 3, 0.5, -1.25);
    EXPECT_EQ(out.text, std::string(40, '*') + "* it:40 l:3 |g|:0.500000 w:-1.250000\n*");
    EXPECT_EQ(s.marks_on_line, 1);
    // every report asks for the text to be shown at once
    ASSERT_EQ(out.flushes.size(), 42u);
    for (bool f : out.flushes)
        EXPECT_TRUE(f);
}

struct InfoCase {
    const char *name;
    int verbosity;
    // Written straight into marks_on_line, so the wrap can be tested without printing marks first.
    int marks_before;
    const char *mark;
    const char *format;
    const char *printed;
    int marks_after;
};

class InfoRule : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoRule, PrintsTheChosenStringAndCountsMarks)
{
    const InfoCase &c = GetParam();
    ref::CapturedOutput out;
    PELKO s(0);
    s.verbosity = c.verbosity;
    s.marks_on_line = c.marks_before;
    // The same argument goes with every format; C ignores it where the format has no conversion.
    s.info(c.mark, c.format, 7);
    EXPECT_EQ(out.text, c.printed);
    EXPECT_EQ(s.marks_on_line, c.marks_after);
}

// At level 1 the mark is chosen below 40 marks and the full line from 40 on; from level 2 the full
// line is preferred. If the chosen string is null the other one is used. A printed mark adds 1 and
// a printed full line resets to 0, while a chosen empty string prints nothing and leaves the count
// alone. Below level 1 nothing changes.
const InfoCase info_cases[] = {
    {"silent_at_zero", 0, 5, "*", ". %d\n", "", 5},
    {"silent_below_zero", -3, 0, "*", ". %d\n", "", 0},
    {"mark_at_one", 1, 0, ".", ". %d\n", ".", 1},
    {"mark_at_thirty_nine", 1, 39, ".", ". %d\n", ".", 40},
    {"full_line_at_forty", 1, 40, ".", ". %d\n", ". 7\n", 0},
    {"null_mark_prints_full_line", 1, 0, nullptr, " it:%d\n", " it:7\n", 0},
    {"null_mark_ends_pending_marks", 1, 12, nullptr, " it:%d\n", " it:7\n", 0},
    {"null_format_prints_mark_past_forty", 1, 40, "@", nullptr, "@", 41},
    {"null_format_prints_mark_at_two", 2, 0, "@", nullptr, "@", 1},
    {"full_line_at_two", 2, 0, "*", "* %d\n", "* 7\n", 0},
    {"full_line_at_three", 3, 4, "!", "! %d\n", "! 7\n", 0},
    {"both_null", 1, 3, nullptr, nullptr, "", 3},
    {"empty_mark_chosen", 1, 3, "", "* %d\n", "", 3},
    {"empty_full_line_chosen", 2, 3, "*", "", "", 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, InfoRule, testing::ValuesIn(info_cases),
                         [](const testing::TestParamInfo<InfoCase> &i) { return i.param.name; });

TEST(Info, DefaultHookWritesToStandardOutput)
{
    // No CapturedOutput is made here, so the reports go through the default hook.
    PELKO s(0);
    testing::internal::CaptureStdout();
    s.info("*", "* %d\n", 1);
    s.info(nullptr, " it:%d l:%d\n", 2, 3);
    s.error("boom");
    // The mark and the line share a row, and the line resets the count, so the error needs no line
    // break before it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "* it:2 l:3\nPELKO error: boom\n");
}

// ---- error ------------------------------------------------------------------

struct ErrorCase {
    const char *name;
    int verbosity;
    int marks_before;
    const char *printed;
};

class ErrorReport : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorReport, BreaksPendingMarksRecordsAndReturnsMinusOne)
{
    const ErrorCase &c = GetParam();
    static const char message[] = "Function is not convex (negative curvature)";
    ref::CapturedOutput out;
    PELKO s(0);
    s.verbosity = c.verbosity;
    s.marks_on_line = c.marks_before;
    EXPECT_EQ(s.error(message), -1);
    EXPECT_EQ(out.text, c.printed);
    EXPECT_EQ(s.last_error, message);  // the pointer itself, not a copy
    // The count stays as it was even when the error has printed a line break.
    EXPECT_EQ(s.marks_on_line, c.marks_before);
}

// The silent case prints nothing, yet the test still requires the -1 and the recorded message.
const ErrorCase error_cases[] = {
    {"no_marks", 1, 0, "PELKO error: Function is not convex (negative curvature)\n"},
    {"three_marks", 1, 3, "\nPELKO error: Function is not convex (negative curvature)\n"},
    {"lines_level", 2, 0, "PELKO error: Function is not convex (negative curvature)\n"},
    {"silent", 0, 3, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ErrorReport, testing::ValuesIn(error_cases),
                         [](const testing::TestParamInfo<ErrorCase> &i) { return i.param.name; });

// ---- what a solve prints ------------------------------------------------------

// Four variables, identity kernel, sum held: a bounded first step that puts
// both coordinates on their bounds (its togbar is the second cache_clean of
// the solve), then one interior step; a second pass finds the optimum
// x = (1, -1, 2.5, -2.5) with w = 11.25 and gradient gap 0.
ref::Problem two_step_problem()
{
    ref::Problem p = ref::identity_problem(4);
    for (int i = 0; i < 4; ++i)
        p.kernel.at(i, i) = 1.0;
    // The starting gap is 3 - (-3) = 6. The first pair would move by 6 / 2 = 3 but is cut to 1 by
    // its bounds, giving w = 6 - 1 = 5. The second has gap 5 and moves by 5 / 2 = 2.5, adding
    // 6.25, which makes 11.25.
    p.b = {3.0, -3.0, 2.5, -2.5};
    p.cmin = {-1.0, -1.0, -5.0, -5.0};
    p.cmax = {1.0, 1.0, 5.0, 5.0};
    return p;
}

struct SolveTextCase {
    const char *name;
    int verbosity;
    int64_t maxcachesize;
    const char *printed;
};

class SolveText : public testing::TestWithParam<SolveTextCase> {};

TEST_P(SolveText, MarksLinesBudgetReportAndClosingLine)
{
    const SolveTextCase &c = GetParam();
    ref::Problem p = two_step_problem();
    PELKO s(p.n());
    p.load(s);
    // Gaps of 6 and 5 lie above this tolerance and the final 0 below it, so the solve takes
    // exactly two steps.
    s.epsgr = 0.5;
    s.verbosity = c.verbosity;
    s.maxcachesize = c.maxcachesize;
    ref::CapturedOutput out;
    EXPECT_EQ(s.run(true, true), 2);
    EXPECT_EQ(out.text, c.printed);
}

// A budget of 0 bytes is exceeded as soon as a row is held, so the report comes between the two
// asterisks. It appears once though the cache is cleaned more than once.
const SolveTextCase solve_text_cases[] = {
    {"marks", 1, 1 << 20, "** it:2 l:4 |g|:0.000000 w:11.250000\n"},
    {"marks_with_budget_report", 1, 0, "*@* it:2 l:4 |g|:0.000000 w:11.250000\n"},
    {"lines", 2, 1 << 20,
     "* it:0 l:4 |g|:6.000000 w:0.000000\n"
     "* it:2 l:4 |g|:0.000000 w:11.250000\n"},
    {"lines_budget_zero", 2, 0,
     "* it:0 l:4 |g|:6.000000 w:0.000000\n"
     "@ Reached maxcachesize (0 MB)\n"
     "* it:2 l:4 |g|:0.000000 w:11.250000\n"},
    {"silent", 0, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, SolveText, testing::ValuesIn(solve_text_cases),
                         [](const testing::TestParamInfo<SolveTextCase> &i) { return i.param.name; });

TEST(SolveText, EmptyProblemPrintsOneMarkAndTheClosingLine)
{
    PELKO s(0);
    ref::CapturedOutput out;
    // With no variables there are no steps, and 0 counts as success.
    EXPECT_EQ(s.run(true, true), 0);
    EXPECT_EQ(out.text, "* it:0 l:0 |g|:0.000000 w:0.000000\n");
}

TEST(SolveText, NegativeCurvatureEndsTheMarksWithALineBreakAndNoClosingLine)
{
    ref::Problem p = ref::identity_problem(2);
    p.kernel.at(0, 1) = p.kernel.at(1, 0) = 1.0;  // curvature along the pair: -2
    // A gradient gap of 2 makes the solver try this pair, where it meets the negative curvature.
    p.b = {1.0, -1.0};
    p.cmin = {-1.0, -1.0};
    p.cmax = {1.0, 1.0};
    // At level 0 the console stays empty, but the result and last_error must be the same as at
    // level 1.
    for (int verbosity : {1, 0}) {
        PELKO s(2);
        p.load(s);
        s.verbosity = verbosity;
        ref::CapturedOutput out;
        EXPECT_EQ(s.run(true, true), -1);
        EXPECT_EQ(out.text, verbosity == 1
                                ? "*\nPELKO error: Function is not convex (negative curvature)\n"
                                : "");
        ASSERT_NE(s.last_error, nullptr);
        EXPECT_STREQ(s.last_error, "Function is not convex (negative curvature)");
    }
}

TEST(SolveText, InfeasibleStartIsReportedBeforeAnyMark)
{
    ref::Problem p = ref::identity_problem(2);
    p.kernel.at(0, 0) = p.kernel.at(1, 1) = 1.0;
    p.cmin = {-1.0, -1.0};
    p.cmax = {1.0, 1.0};
    // The second value, 1.5, is above its upper bound of 1.
    p.x0 = {0.0, 1.5};
    PELKO s(2);
    p.load(s);
    ref::CapturedOutput out;
    EXPECT_EQ(s.run(true, true), -1);
    // No mark is out yet, so the text starts without a line break.
    EXPECT_EQ(out.text, "PELKO error: Initial x[] does not satisfy inequality constraint\n");
}

// ---- the budget report of the row cache ---------------------------------------

TEST(BudgetReport, IssuedOncePerCache)
{
    ref::Problem p = ref::identity_problem(3);
    PELKO s(3);
    p.load(s);
    s.maxcachesize = 4;  // one entry
    ref::CapturedOutput out;
    s.cache_init();
    // Three float entries take 12 bytes, three times the budget, so the cleaning that follows
    // reports.
    s.getrow(0, 3, true);
    s.cache_clean();
    s.getrow(1, 3, true);
    s.getrow(2, 3, true);
    s.cache_clean();  // over budget again: no second report
    EXPECT_EQ(out.text, "@");
    EXPECT_TRUE(s.cache_limit_reported);
    s.cache_init();  // a new cache may report again
    EXPECT_FALSE(s.cache_limit_reported);
    s.verbosity = 2;
    // One gigabyte and a bit, far more than the rows held here.
    s.maxcachesize = (int64_t(1024) << 20) + 12345;
    s.cache_clean();  // within budget: nothing
    EXPECT_EQ(out.text, "@");
    s.maxcachesize = 0;
    s.getrow(2, 1, false);
    s.cache_clean();
    s.getrow(2, 1, false);
    // Half of one float entry, so the row just fetched is over budget once more.
    s.maxcachesize = 2;
    s.cache_clean();  // second excess of this cache: silent
    // The first @ is the mark of the first cache; the second begins the full line of the new
    // cache, printed on the same row.
    EXPECT_EQ(out.text, "@@ Reached maxcachesize (0 MB)\n");
}

TEST(BudgetReport, FullLineShowsTheBudgetInMegabytesRoundedDown)
{
    ref::Problem p = ref::identity_problem(2);
    PELKO s(2);
    p.load(s);
    s.verbosity = 2;
    // One byte short of 1025 MB: rounding to the nearest would print 1025, rounding down prints
    // 1024.
    s.maxcachesize = (int64_t(1024) << 20) + ((int64_t(1) << 20) - 1);
    ref::CapturedOutput out;
    s.cache_init();
    s.getrow(0, 2, true);
    // Set by hand because really filling the cache would take over a gigabyte.
    s.cache_bytes = s.maxcachesize + 1;  // pretend the budget was reached
    s.cache_clean();
    EXPECT_EQ(out.text, "@ Reached maxcachesize (1024 MB)\n");
    s.cache_fini();
}

TEST(BudgetReport, SilentLevelStillMarksTheReportIssued)
{
    ref::Problem p = ref::identity_problem(2);
    PELKO s(2);
    p.load(s);
    s.verbosity = 0;
    s.maxcachesize = 0;
    ref::CapturedOutput out;
    s.cache_init();
    s.getrow(0, 2, true);
    s.cache_clean();
    // The flag goes up although nothing was printed, so raising the level afterwards brings no
    // late report for this cache.
    EXPECT_TRUE(s.cache_limit_reported);
    s.verbosity = 1;
    s.getrow(0, 2, true);
    s.cache_clean();
    EXPECT_EQ(out.text, "");
}

}  // namespace
