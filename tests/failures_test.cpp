// SPDX-License-Identifier: MIT
// When standard input or output fails, cardname says so and exits with 1,
// or ends through the signal that the failure raises.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cardname_process.h"
#include "named_case.h"
#include "terminal_session.h"
#include "traced.h"

namespace cardname_test {
inline namespace {

// A row: how a stream fails, and what the program has written by the time
// it exits with 1.
struct FailureCase {
    const char* name;
    Redirects redirects = {};
    // strace's options, where strace makes the failure; the row is skipped
    // where the program cannot be traced.
    std::vector<std::string> injection = {};
    // Where standard input stays open and empty, only a program that gives
    // up at once exits; else the input is this and its end.
    bool stdinStaysOpen = false;
    std::string input = "1\n2\n";
    std::string out = {};
    std::string err = {};
};

class Failures : public testing::TestWithParam<FailureCase> {};
// The rows whose failure strace makes.
class TracedFailures : public Failures {};

void expectFailureReported(const FailureCase& c)
{
    Redirects redirects = c.redirects;
    if (!c.injection.empty()) {
        SKIP_WITHOUT_TRACING();
        redirects.trace = c.injection;
    }
    CardnameProcess cardname(redirects);
    if (!c.stdinStaysOpen) {
        ASSERT_TRUE(cardname.send(c.input));
        cardname.closeInput();
    }
    EXPECT_TRUE(ranAs(cardname.wait(), {.out = c.out, .err = c.err, .exitStatus = 1}, c.name));
}

TEST_P(Failures, ReportTheFailureAndExitWithOne)
{
    expectFailureReported(GetParam());
}

TEST_P(TracedFailures, ReportTheFailureAndExitWithOne)
{
    expectFailureReported(GetParam());
}

// In the child: its stream closed before the program starts. A preloaded
// library (libfaketime, say) may open a file of its own at start-up and so
// take the descriptor closed here, so none is loaded.
std::function<void()> closing(int stream)
{
    return [stream] {
        unsetenv("LD_PRELOAD");
        close(stream);
    };
}

// In the child: standard input an unconnected TCP socket.
void stdinAnUnconnectedSocket()
{
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    if (socketFd < 0 || dup2(socketFd, STDIN_FILENO) < 0) {
        _exit(126);
    }
    close(socketFd);
}

std::string bothAnswered()
{
    return promptsAnd({"Ace of Spades", "2 of Spades"});
}

constexpr std::string_view cannotWrite = "write standard output";
constexpr std::string_view cannotRead = "read standard input";

INSTANTIATE_TEST_SUITE_P(
    Streams, Failures,
    testing::Values(FailureCase{.name = "StdoutFull",
                                .redirects = {.out = {.path = "/dev/full"}},
                                .err = cannot(cannotWrite, ENOSPC)},
                    FailureCase{.name = "StdoutFullWhileStdinStaysOpen",
                                .redirects = {.out = {.path = "/dev/full"}},
                                .stdinStaysOpen = true,
                                .err = cannot(cannotWrite, ENOSPC)},
                    FailureCase{.name = "StdoutClosed",
                                .redirects = {.inChild = closing(STDOUT_FILENO)},
                                .err = cannot(cannotWrite, EBADF)},
                    FailureCase{.name = "StdinIsADirectory",
                                .redirects = {.in = {.path = "/"}},
                                .out = std::string(prompt),
                                .err = cannot(cannotRead, EISDIR)},
                    // The read fails, and so does the write of the prompt
                    // before its message: the write's failure is the one
                    // reported.
                    FailureCase{.name = "StdinIsADirectoryAndStdoutFull",
                                .redirects = {.in = {.path = "/"}, .out = {.path = "/dev/full"}},
                                .err = cannot(cannotWrite, ENOSPC)},
                    FailureCase{.name = "StdinClosed",
                                .redirects = {.inChild = closing(STDIN_FILENO)},
                                .out = std::string(prompt),
                                .err = cannot(cannotRead, EBADF)},
                    // One of the longest reasons there is.
                    FailureCase{.name = "StdinAnUnconnectedSocket",
                                .redirects = {.inChild = stdinAnUnconnectedSocket},
                                .out = std::string(prompt),
                                .err = cannot(cannotRead, ENOTCONN)},
                    // A rejection that nobody was told of fails the run, once every ID
                    // after it has been answered.
                    FailureCase{.name = "StderrFull",
                                .redirects = {.err = {.path = "/dev/full"}},
                                .input = "x 1\n",
                                .out = promptsAnd({"", "Ace of Spades"})},
                    FailureCase{.name = "StderrClosed",
                                .redirects = {.inChild = closing(STDERR_FILENO)},
                                .input = "x 1\n",
                                .out = promptsAnd({"", "Ace of Spades"})}),
    CaseName());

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
    Injected, TracedFailures,
    testing::Values(
        // Some file systems and devices report a failed write only at close,
        // each with a reason of its own.
        FailureCase{.name = "CloseOfStdoutFailsWithEIO",
                    .injection = injected("@stdout@", "close:error=EIO"),
                    .out = bothAnswered(),
                    .err = cannot(cannotWrite, EIO)},
        FailureCase{.name = "CloseOfStdoutFailsWithENOSPC",
                    .injection = injected("@stdout@", "close:error=ENOSPC"),
                    .out = bothAnswered(),
                    .err = cannot(cannotWrite, ENOSPC)},
        // Whether a close that a signal interrupts wrote anything is unknown.
        FailureCase{.name = "CloseOfStdoutIsInterrupted",
                    .injection = injected("@stdout@", "close:error=EINTR"),
                    .out = bothAnswered(),
                    .err = cannot(cannotWrite, EINTR)},
        // A token that a failed read cuts short might have gone on: it is
        // dropped, neither answered nor, as here, reported.
        FailureCase{.name = "ReadFailureDropsTheTokenItCutShort",
                    .injection = injected("@stdin@", "read:error=EIO:when=2"),
                    .input = "1 abc",
                    .out = promptsAnd({"Ace of Spades"}),
                    .err = cannot(cannotRead, EIO)},
        FailureCase{.name = "WriteFailsWithTheLongestReason",
                    .injection = injected("@stdout@", "write:error=" +
                                                          std::to_string(errorWithLongestReason()) +
                                                          ":when=1"),
                    .err = cannot(cannotWrite, errorWithLongestReason())},
        // A write that returns 0 moves nothing and reports no error: taken
        // for a full device rather than tried again forever.
        FailureCase{.name = "WriteToStdoutMovesNothing",
                    .injection = injected("@stdout@", "write:retval=0:when=1"),
                    .err = cannot(cannotWrite, ENOSPC)},
        // Then the diagnostic is given up on too.
        FailureCase{
            .name = "EveryWriteMovesNothingTheReportNeither",
            .injection = {"-P", "@stdout@", "-P", "@stderr@", "-e", "inject=write:retval=0"}},
        FailureCase{.name = "WaitForNonBlockingStdinFails",
                    .redirects = {.in = {.nonBlocking = true}},
                    .injection = injected("@stdin@", "poll:error=ENOMEM"),
                    .stdinStaysOpen = true,
                    .out = std::string(prompt),
                    .err = cannot(cannotRead, ENOMEM)}),
    CaseName());

// A standard error that cannot be written fails nothing while there is
// nothing to report on it.
TEST(Failures, StderrThatCannotBeWrittenWithNothingToReportChangesNothing)
{
    const struct {
        const char* name;
        Redirects redirects;
    } cases[] = {
        {.name = "StderrFull", .redirects = {.err = {.path = "/dev/full"}}},
        {.name = "StderrClosed", .redirects = {.inChild = closing(STDERR_FILENO)}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ranAs(runCardname("1 2\n", c.redirects), {.out = bothAnswered()}, c.name));
    }
}

// Standard output is a non-blocking pipe that its reader lets fill up, so
// the program must wait to write, and every wait fails. A program that took
// the failure for readiness and tried again would spin until the reader
// came back, then go on as if nothing had failed.
TEST(TracedFailures, WaitForStdoutThatKeepsFailingEndsTheProgram)
{
    SKIP_WITHOUT_TRACING();
    const IDBatch batch = batchOf(20000);
    const TemporaryFile ids(batch.input);
    CardnameProcess cardname({.in = {.path = ids.path()},
                              .out = {.nonBlocking = true},
                              .trace = injected("@stdout@", "poll:error=ENOMEM")});
    EXPECT_TRUE(cardname.waitUntilPipeIsFull(STDOUT_FILENO));
    // It must end without a reader: one that spun would wait for one.
    EXPECT_TRUE(cardname.waitUntilEnded());
    const RunResult result = cardname.wait();
    // Where the answers stop depends on the pipe's size: they are checked as
    // far as they came, and the rest of the run whole.
    EXPECT_LT(result.out.size(), batch.out.size());
    EXPECT_TRUE(ranAs(result, {.out = batch.out.substr(0, result.out.size()),
                               .err = cannot(cannotWrite, ENOMEM),
                               .exitStatus = 1}));
}

// The read fails at once, and the prompt written before the report finds
// standard output, a non-blocking pipe, full: the program waits for the
// reader, who comes after a while. The report still names the read's
// error, not what the writes and waits on the way met.
TEST(Failures, ReadFailureKeepsItsReasonWhenTheFlushBeforeItWaits)
{
    int output[2] = {-1, -1};
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(fcntl(output[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, '.');
    std::string sent;
    while (write(output[1], filler.data(), filler.size()) > 0) {
        sent += filler;
    }
    CardnameProcess cardname({.in = {.path = "/"}, .out = {.fd = output[1]}});
    closeIfOpen(output[1]);
    EXPECT_TRUE(cardname.waitUntilBlockedIn(Blocking::poll, STDOUT_FILENO));
    EXPECT_EQ(readFrom(output[0], ""), sent + std::string(prompt));
    closeIfOpen(output[0]);
    // Standard output went to the pipe of the test's own, read above.
    EXPECT_TRUE(
        ranAs(cardname.wait(), {.out = "", .err = cannot(cannotRead, EISDIR), .exitStatus = 1}));
}

TEST(FailuresAtATerminal, GoingAwayMidReadIsAReadFailure)
{
    SKIP_WITHOUT_TERMINAL();
    TerminalAsStdin atTerminal;
    ASSERT_GE(atTerminal.terminal.controller, 0);
    EXPECT_EQ(atTerminal.cardname.readUntil(prompt), prompt);
    // Closed before the read starts, the terminal reads as ended instead.
    ASSERT_TRUE(atTerminal.cardname.waitUntilBlockedIn(Blocking::read, STDIN_FILENO));
    atTerminal.terminal.closeController();
    EXPECT_TRUE(
        ranAs(atTerminal.cardname.wait(),
              {.out = std::string(prompt), .err = cannot(cannotRead, EIO), .exitStatus = 1}));
}

// At a terminal, the report of a failed read starts on a line of its own,
// as the shell's prompt does at the end of input; through a pipe, the
// output ends with the prompt as ever (see the table above).
TEST(FailuresAtATerminal, ReadFailureStartsOnALineOfItsOwn)
{
    SKIP_WITHOUT_TERMINAL();
    TerminalSession session("cardname < /");
    ASSERT_TRUE(session.started());
    std::string report = cannot(cannotRead, EISDIR);
    report.pop_back();
    report += "\r\n";
    // At a terminal, standard error shows on the screen, which is out.
    EXPECT_TRUE(
        ranAs(session.wait(), {.out = std::string(prompt) + "\r\n" + report, .exitStatus = 1}));
}

// A failed write that raises a signal: by default the signal ends the
// program; where it is ignored, the program reports the failure. So a row
// whose run ends by no signal is one where the signal is ignored.
//
// In the child: ignores the signal where the run expected ends by none.
void ignoreUnlessItEnds(const ExpectedRun& ending, int signal)
{
    if (ending.signal == 0 && std::signal(signal, SIG_IGN) == SIG_ERR) {
        _exit(126);
    }
}

struct ReaderGoneCase {
    const char* name;
    ExpectedRun ending;
};

class ReaderGone : public testing::TestWithParam<ReaderGoneCase> {};

TEST_P(ReaderGone, EndsTheProgramWithoutReadingFurther)
{
    const ExpectedRun& ending = GetParam().ending;
    CardnameProcess cardname({.inChild = [ending] { ignoreUnlessItEnds(ending, SIGPIPE); }});
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    cardname.closeOutput();
    ASSERT_TRUE(cardname.send("1\n"));
    // Standard input stays open: a program that reads on waits forever.
    EXPECT_TRUE(ranAs(cardname.wait(), ending));
}

INSTANTIATE_TEST_SUITE_P(
    Pipe, ReaderGone,
    testing::Values(ReaderGoneCase{.name = "KilledBySigpipe",
                                   .ending = {.out = std::string(prompt), .signal = SIGPIPE}},
                    ReaderGoneCase{.name = "SigpipeIgnored",
                                   .ending = {.out = std::string(prompt),
                                              .err = cannot(cannotWrite, EPIPE),
                                              .exitStatus = 1}}),
    CaseName());

// A limit on the size of files the program writes (RLIMIT_FSIZE) that the
// answers reach: the write that reaches it moves what still fits, the next
// one fails.
struct FileSizeCase {
    const char* name;
    long limit;
    ExpectedRun ending;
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
    const auto limited = [c] {
        const auto limit = static_cast<rlim_t>(c.limit);
        const rlimit fileSize{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            _exit(126);
        }
        ignoreUnlessItEnds(c.ending, SIGXFSZ);
    };
    const RunResult result = runCardname(
        "", {.in = {.path = ids.path()}, .out = {.path = answers.path()}, .inChild = limited});
    EXPECT_TRUE(
        sameBytes(answers.contents(), batch.out.substr(0, static_cast<std::size_t>(c.limit))));
    EXPECT_TRUE(ranAs(result, c.ending, c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, FileSizeLimit,
    testing::Values(
        FileSizeCase{
            .name = "KilledBySigxfsz", .limit = 1000, .ending = {.out = "", .signal = SIGXFSZ}},
        FileSizeCase{.name = "SigxfszIgnored",
                     .limit = 1000,
                     .ending = {.out = "", .err = cannot(cannotWrite, EFBIG), .exitStatus = 1}},
        // A write that moves a single byte is a write like any other.
        FileSizeCase{.name = "SigxfszIgnoredAfterOneByte",
                     .limit = 1,
                     .ending = {.out = "", .err = cannot(cannotWrite, EFBIG), .exitStatus = 1}}),
    CaseName());

}  // namespace
}  // namespace cardname_test
