// Message facility: threshold of the default procedure, replacement
// procedures, errors that always end the process, assertion reports.

#include "messages.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Every test may change the two module settings; put them back afterwards.
class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_level_ = velk_message_level;
        saved_proc_ = velk_message_proc;
    }
    void TearDown() override
    {
        velk_message_level = saved_level_;
        velk_message_proc = saved_proc_;
    }

private:
    // The initial values are placeholders only: SetUp overwrites both fields before a test body
    // runs, and TearDown reads them back after it.
    int saved_level_ = 0;
    velk_message_proc_t saved_proc_ = nullptr;
};

// The default procedure does not flush before aborting, so a dying child
// makes standard output unbuffered and sends it where the death test reads.
void send_stdout_to_stderr()
{
    // Flushing comes first so that text already buffered goes to the old standard output;
    // otherwise it could land in the stream whose whole content the death tests match. The
    // redirection is never undone, so call this only inside a death test statement, which runs in
    // a child process.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

// defaultproc takes a va_list, so this builds one from ordinary arguments and lets a test pass a
// level of its own choosing. When defaultproc aborts, va_end is not reached.
void call_defaultproc(velk_message_t level, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    defaultproc(level, format, arguments);
    va_end(arguments);
}

// Matches only a child killed by SIGABRT; one that exits normally fails, whatever its status.
const auto aborted = ::testing::KilledBySignal(SIGABRT);

// ---- Default procedure -----------------------------------------------------

struct ThresholdCase {
    // Highest level number still printed: errors are 0, warnings 1, infos 2 and debug messages 3,
    // so -1 silences all four.
    int threshold;
    bool prints_error;
    bool prints_warning;
    bool prints_info;
    bool prints_debug;
};

class DefaultThreshold : public Messages, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(DefaultThreshold, PrintsExactlyTheLevelsUpToTheThreshold)
{
    const ThresholdCase &c = GetParam();
    velk_message_level = c.threshold;

    ::testing::internal::CaptureStdout();
    // The trailing bar marks where each message ends. With threshold 2 the captured text must be
    // "warning 1|info two|", with nothing added between messages.
    velk_warning("warning %d|", 1);
    velk_info("info %s|", "two");
    velk_debug("debug %c|", '3');
    const std::string printed = ::testing::internal::GetCapturedStdout();

    std::string expected;
    if (c.prints_warning)
        expected += "warning 1|";
    if (c.prints_info)
        expected += "info two|";
    if (c.prints_debug)
        expected += "debug 3|";
    EXPECT_EQ(printed, expected);
}

// Errors need a test of their own because they kill the process. At threshold -1 the pattern "^$"
// demands that the child dies without printing anything.
TEST_P(DefaultThreshold, ErrorEndsTheProcessPrintedOrNot)
{
    const ThresholdCase &c = GetParam();
    velk_message_level = c.threshold;
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            velk_error("error %d|", 0);
        },
        aborted, c.prints_error ? "^error 0\\|$" : "^$");
}

INSTANTIATE_TEST_SUITE_P(Levels, DefaultThreshold,
                         ::testing::Values(ThresholdCase{-1, false, false, false, false},
                                           ThresholdCase{0, true, false, false, false},
                                           ThresholdCase{2, true, true, true, false},
                                           ThresholdCase{3, true, true, true, true}));

TEST_F(Messages, DefaultProcedureTreatsANegativeLevelAsAnError)
{
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            call_defaultproc(static_cast<velk_message_t>(-1), "below error %d", 5);
        },
        aborted, "^below error 5$");
}

// ---- Replacement procedures ------------------------------------------------

struct Received {
    int level;
    // Kept as a pointer so that the test can check that the caller's own format string arrived;
    // EXPECT_EQ on two const char pointers compares addresses, not characters.
    const char *format;
    std::string text;
};
// Global because a message procedure is a plain function with no parameter for caller data.
std::vector<Received> received;

void record(velk_message_t level, const char *format, va_list arguments)
{
    // The arguments are valid only during the call, so the text is formatted here. Anything beyond
    // 127 characters is cut off.
    char text[128];
    std::vsnprintf(text, sizeof text, format, arguments);
    received.push_back(Received{static_cast<int>(level), format, text});
}

// Shows what it got on stderr, where the death test reads, and returns.
void echo_to_stderr(velk_message_t level, const char *format, va_list arguments)
{
    std::fprintf(stderr, "[%d|%s]", static_cast<int>(level), format);
    std::vfprintf(stderr, format, arguments);
}

TEST_F(Messages, ReplacementReceivesLevelFormatAndArgumentsOfEveryLevel)
{
    // The threshold belongs to the default procedure; a replacement sees all.
    velk_message_level = -1;
    velk_message_proc = record;
    received.clear();
    const char *debug_format = "d %d %s";
    const char *info_format = "i %.2f";
    const char *warning_format = "w %c%c";

    ::testing::internal::CaptureStdout();
    velk_debug(debug_format, 42, "x");
    velk_info(info_format, 0.5);
    velk_warning(warning_format, 'o', 'k');
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    // ASSERT stops the test here on a wrong count, before the indexing below could run past the
    // end.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].level, 3);
    EXPECT_EQ(received[0].format, debug_format);
    EXPECT_EQ(received[0].text, "d 42 x");
    EXPECT_EQ(received[1].level, 2);
    EXPECT_EQ(received[1].format, info_format);
    EXPECT_EQ(received[1].text, "i 0.50");
    EXPECT_EQ(received[2].level, 1);
    EXPECT_EQ(received[2].format, warning_format);
    EXPECT_EQ(received[2].text, "w ok");
    received.clear();
}

TEST_F(Messages, ErrorEndsTheProcessWhenTheReplacementReturns)
{
    // echo_to_stderr returns normally, so the abort has to come from velk_error itself. It writes
    // to stderr directly, so no redirection is needed.
    velk_message_proc = echo_to_stderr;
    EXPECT_EXIT(velk_error("lost %s\n", "memory"), aborted, "^\\[0\\|lost %s\n\\]lost memory\n$");
}

// ---- Assertions ------------------------------------------------------------

TEST_F(Messages, AssertionFailurePrintsFileAndLineThenAborts)
{
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            velk_assertfail("pelko/vector", 71);
        },
        aborted, "^Assertion failed: pelko/vector:71\n$");
}

TEST_F(Messages, AssertionFailureIsAnErrorWithTheUnformattedReport)
{
    // The replacement shows the raw format before the formatted text, which proves that file and
    // line travel as separate arguments at level 0.
    velk_message_proc = echo_to_stderr;
    EXPECT_EXIT(velk_assertfail("pelko/vector", 71), aborted,
                "^\\[0\\|Assertion failed: %s:%d\n\\]Assertion failed: pelko/vector:71\n$");
}

} // namespace
