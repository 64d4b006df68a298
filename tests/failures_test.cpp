// SPDX-License-Identifier: MIT
// When standard input or output fails, cardname says so and exits with 1,
// or ends through the signal that the failure raises.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "cardname_process.h"
#include "named_case.h"
#include "terminal_session.h"
#include "traced.h"

namespace cardname_test {
namespace {

struct FailureCase : NamedCase {
    Redirects redirects;
    // strace's options, where strace makes the failure; the row is skipped
    // where the program cannot be traced.
    std::vector<std::string> injection;
    // Where standard input stays open and empty, only a program that gives
    // up at once exits; else the input is two IDs and its end.
    bool stdinStaysOpen;
    std::string out;
    std::string err;
};

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportTheFailureAndExitWithOne)
{
    const FailureCase& c = GetParam();
    Redirects redirects = c.redirects;
    if (!c.injection.empty()) {
        if (const char* why = whyNotTraceable()) {
            GTEST_SKIP() << why;
        }
        redirects = underStrace(c.injection, redirects);
    }
    CardnameProcess cardname(redirects);
    if (!c.stdinStaysOpen) {
        ASSERT_TRUE(cardname.send("1\n2\n"));
        cardname.closeInput();
    }
    const RunResult result = cardname.wait();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, 1);
}

Redirects closed(bool in, bool out)
{
    Redirects redirects;
    redirects.closeStdin = in;
    redirects.closeStdout = out;
    return redirects;
}

Redirects stdinSocket()
{
    Redirects redirects;
    redirects.stdinSocket = true;
    return redirects;
}

Redirects nonBlockingStdin()
{
    Redirects redirects;
    redirects.nonBlockingStdin = true;
    return redirects;
}

std::string bothAnswered()
{
    return promptsAnd({"Ace of Spades", "2 of Spades"});
}

INSTANTIATE_TEST_SUITE_P(Streams, Failures,
                         testing::Values(FailureCase{{"StdoutFull"},
                                                     stdoutTo("/dev/full"),
                                                     {},
                                                     false,
                                                     "",
                                                     cannot("write standard output", ENOSPC)},
                                         FailureCase{{"StdoutFullWhileStdinStaysOpen"},
                                                     stdoutTo("/dev/full"),
                                                     {},
                                                     true,
                                                     "",
                                                     cannot("write standard output", ENOSPC)},
                                         FailureCase{{"StdoutClosed"},
                                                     closed(false, true),
                                                     {},
                                                     false,
                                                     "",
                                                     cannot("write standard output", EBADF)},
                                         FailureCase{{"StdinIsADirectory"},
                                                     stdinFrom("/"),
                                                     {},
                                                     false,
                                                     std::string(prompt),
                                                     cannot("read standard input", EISDIR)},
                                         FailureCase{{"StdinClosed"},
                                                     closed(true, false),
                                                     {},
                                                     false,
                                                     std::string(prompt),
                                                     cannot("read standard input", EBADF)},
                                         // One of the longest reasons there is.
                                         FailureCase{{"StdinAnUnconnectedSocket"},
                                                     stdinSocket(),
                                                     {},
                                                     false,
                                                     std::string(prompt),
                                                     cannot("read standard input", ENOTCONN)}),
                         CaseName());

// The strace options that make a call on a stream of the program's fail as
// the injection says.
std::vector<std::string> injected(const char* stream, const std::string& injection)
{
    return {"-o", "/dev/null", "-P", stream, "-e", "inject=" + injection};
}

// The longest text the C library has for an error.
int errorWithLongestReason()
{
    int longest = EIO;
    for (int error = 1; error < 134; ++error) {
        if (std::strlen(std::strerror(error)) > std::strlen(std::strerror(longest))) {
            longest = error;
        }
    }
    return longest;
}

INSTANTIATE_TEST_SUITE_P(
    Injected, Failures,
    testing::Values(
        // Some file systems and devices report a failed write only at close,
        // each with a reason of its own.
        FailureCase{{"CloseOfStdoutFailsWithEIO"},
                    {},
                    injected("@stdout@", "close:error=EIO"),
                    false,
                    bothAnswered(),
                    cannot("write standard output", EIO)},
        FailureCase{{"CloseOfStdoutFailsWithENOSPC"},
                    {},
                    injected("@stdout@", "close:error=ENOSPC"),
                    false,
                    bothAnswered(),
                    cannot("write standard output", ENOSPC)},
        FailureCase{{"WriteFailsWithTheLongestReason"},
                    {},
                    injected("@stdout@",
                             "write:error=" + std::to_string(errorWithLongestReason()) + ":when=1"),
                    false,
                    "",
                    cannot("write standard output", errorWithLongestReason())},
        // A write that returns 0 moves nothing and reports no error: taken
        // for a full device rather than tried again forever.
        FailureCase{{"WriteToStdoutMovesNothing"},
                    {},
                    injected("@stdout@", "write:retval=0:when=1"),
                    false,
                    "",
                    cannot("write standard output", ENOSPC)},
        // Then the diagnostic is given up on too.
        FailureCase{
            {"EveryWriteMovesNothingTheReportNeither"},
            {},
            {"-o", "/dev/null", "-P", "@stdout@", "-P", "@stderr@", "-e", "inject=write:retval=0"},
            false,
            "",
            ""},
        FailureCase{{"WaitForNonBlockingStdinFails"},
                    nonBlockingStdin(),
                    injected("@stdin@", "poll:error=ENOMEM"),
                    true,
                    std::string(prompt),
                    cannot("read standard input", ENOMEM)}),
    CaseName());

// Standard output is a non-blocking pipe that its reader lets fill up, so
// the program must wait to write, and every wait fails. A program that took
// the failure for readiness and tried again would spin until the reader
// came back, then go on as if nothing had failed.
TEST(Failures, WaitForStdoutThatKeepsFailingEndsTheProgram)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const IDBatch batch = batchOf(20000);
    const TemporaryFile ids(batch.input);
    Redirects redirects = stdinFrom(ids.path());
    redirects.nonBlockingStdout = true;
    CardnameProcess cardname(underStrace(injected("@stdout@", "poll:error=ENOMEM"), redirects));
    EXPECT_TRUE(cardname.waitUntilPipeIsFull(STDOUT_FILENO));
    usleep(200000);
    const RunResult result = cardname.wait();
    ASSERT_FALSE(result.timedOut);
    EXPECT_LT(result.out.size(), batch.out.size());
    EXPECT_TRUE(sameBytes(result.out, batch.out.substr(0, result.out.size())));
    EXPECT_EQ(result.err, cannot("write standard output", ENOMEM));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Failures, TerminalThatGoesAwayMidReadIsAReadFailure)
{
    SKIP_WITHOUT_TERMINAL();
    Terminal terminal;
    ASSERT_GE(terminal.device, 0);
    Redirects redirects;
    redirects.stdinFd = terminal.device;
    CardnameProcess cardname(redirects);
    terminal.closeDevice();
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    // Closed before the read starts, the terminal reads as ended instead.
    usleep(50000);
    terminal.closeController();
    const RunResult result = cardname.wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, cannot("read standard input", EIO));
    EXPECT_EQ(result.exitStatus, 1);
}

// A failed write that raises a signal: by default the signal ends the
// program; where it is ignored, the program reports the failure.
struct Ending {
    bool signalIgnored;
    int signal;
    std::string err;
    int exitStatus;
};

void expectEnding(const RunResult& result, const Ending& ending)
{
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, ending.signal);
    EXPECT_EQ(result.err, ending.err);
    EXPECT_EQ(result.exitStatus, ending.exitStatus);
}

struct ReaderGoneCase : NamedCase {
    Ending ending;
};

class ReaderGone : public testing::TestWithParam<ReaderGoneCase> {};

TEST_P(ReaderGone, EndsTheProgramWithoutReadingFurther)
{
    const Ending& ending = GetParam().ending;
    Redirects redirects;
    redirects.ignoreSigpipe = ending.signalIgnored;
    CardnameProcess cardname(redirects);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    cardname.closeOutput();
    ASSERT_TRUE(cardname.send("1\n"));
    // Standard input stays open: a program that reads on waits forever.
    expectEnding(cardname.wait(), ending);
}

INSTANTIATE_TEST_SUITE_P(
    Pipe, ReaderGone,
    testing::Values(ReaderGoneCase{{"KilledBySigpipe"}, {false, SIGPIPE, "", -1}},
                    ReaderGoneCase{{"SigpipeIgnored"},
                                   {true, 0, cannot("write standard output", EPIPE), 1}}),
    CaseName());

// A file size limit that the answers reach: the write that reaches it moves
// what still fits, the next one fails.
struct FileSizeCase : NamedCase {
    long limit;
    Ending ending;
};

class FileSizeLimit : public testing::TestWithParam<FileSizeCase> {};

TEST_P(FileSizeLimit, EndsTheProgramAndIsNotTakenForSuccess)
{
    // From a file, input is always waiting, so all answers go out in one
    // write at the end, which the limit cuts short.
    const FileSizeCase& c = GetParam();
    const IDBatch batch = batchOf(100);
    const TemporaryFile ids(batch.input);
    const TemporaryFile answers;
    Redirects redirects = stdinFrom(ids.path());
    redirects.stdoutPath = answers.path();
    redirects.fileSizeLimit = c.limit;
    redirects.ignoreSigxfsz = c.ending.signalIgnored;
    const RunResult result = runCardname("", redirects);
    EXPECT_TRUE(
        sameBytes(answers.contents(), batch.out.substr(0, static_cast<std::size_t>(c.limit))));
    expectEnding(result, c.ending);
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, FileSizeLimit,
    testing::Values(FileSizeCase{{"KilledBySigxfsz"}, 1000, {false, SIGXFSZ, "", -1}},
                    FileSizeCase{{"SigxfszIgnored"},
                                 1000,
                                 {true, 0, cannot("write standard output", EFBIG), 1}},
                    // A write that moves a single byte is a write like any other.
                    FileSizeCase{{"SigxfszIgnoredAfterOneByte"},
                                 1,
                                 {true, 0, cannot("write standard output", EFBIG), 1}}),
    CaseName());

}  // namespace
}  // namespace cardname_test
