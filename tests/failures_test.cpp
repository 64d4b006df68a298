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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cardname_process.h"
#include "named_case.h"
#include "terminal_session.h"
#include "traced.h"

namespace cardname_test {
namespace {

// A row: how a stream fails, and what the program has written by the time
// it exits with 1.
struct FailureCase : NamedCase {
    Redirects redirects;
    // strace's options, where strace makes the failure; the row is skipped
    // where the program cannot be traced.
    std::vector<std::string> injection;
    // Where standard input stays open and empty, only a program that gives
    // up at once exits; else the input is this and its end.
    bool stdinStaysOpen = false;
    std::string input = "1\n2\n";
    std::string out;
    std::string err;

    explicit FailureCase(const char* name, Redirects streams = {})
        : NamedCase{name}, redirects(std::move(streams))
    {
    }
    FailureCase& injecting(std::vector<std::string> options)
    {
        injection = std::move(options);
        return *this;
    }
    FailureCase& sending(std::string ids)
    {
        input = std::move(ids);
        return *this;
    }
    FailureCase& withStdinLeftOpen()
    {
        stdinStaysOpen = true;
        return *this;
    }
    FailureCase& writing(std::string expected)
    {
        out = std::move(expected);
        return *this;
    }
    FailureCase& reporting(std::string expected)
    {
        err = std::move(expected);
        return *this;
    }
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
        ASSERT_TRUE(cardname.send(c.input));
        cardname.closeInput();
    }
    const RunResult result = cardname.wait();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, 1);
}

// The child's stream closed before the program starts. A preloaded library
// (libfaketime, say) may open a file of its own at start-up and so take the
// descriptor closed here, so none is loaded.
Redirects closed(int stream)
{
    Redirects redirects;
    redirects.inChild = [stream] {
        unsetenv("LD_PRELOAD");
        close(stream);
    };
    return redirects;
}

// Standard input an unconnected TCP socket.
Redirects stdinAnUnconnectedSocket()
{
    Redirects redirects;
    redirects.inChild = [] {
        const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
        if (socketFd < 0 || dup2(socketFd, STDIN_FILENO) < 0) {
            _exit(126);
        }
        close(socketFd);
    };
    return redirects;
}

Redirects stderrTo(std::string path)
{
    Redirects redirects;
    redirects.err.path = std::move(path);
    return redirects;
}

std::string bothAnswered()
{
    return promptsAnd({"Ace of Spades", "2 of Spades"});
}

constexpr std::string_view cannotWrite = "write standard output";
constexpr std::string_view cannotRead = "read standard input";

INSTANTIATE_TEST_SUITE_P(
    Streams, Failures,
    testing::Values(
        FailureCase("StdoutFull", stdoutTo("/dev/full")).reporting(cannot(cannotWrite, ENOSPC)),
        FailureCase("StdoutFullWhileStdinStaysOpen", stdoutTo("/dev/full"))
            .withStdinLeftOpen()
            .reporting(cannot(cannotWrite, ENOSPC)),
        FailureCase("StdoutClosed", closed(STDOUT_FILENO)).reporting(cannot(cannotWrite, EBADF)),
        FailureCase("StdinIsADirectory", stdinFrom("/"))
            .writing(std::string(prompt))
            .reporting(cannot(cannotRead, EISDIR)),
        FailureCase("StdinClosed", closed(STDIN_FILENO))
            .writing(std::string(prompt))
            .reporting(cannot(cannotRead, EBADF)),
        // One of the longest reasons there is.
        FailureCase("StdinAnUnconnectedSocket", stdinAnUnconnectedSocket())
            .writing(std::string(prompt))
            .reporting(cannot(cannotRead, ENOTCONN)),
        // A rejection that nobody was told of fails the run, once every ID
        // after it has been answered.
        FailureCase("StderrFull", stderrTo("/dev/full"))
            .sending("x 1\n")
            .writing(promptsAnd({"", "Ace of Spades"})),
        FailureCase("StderrClosed", closed(STDERR_FILENO))
            .sending("x 1\n")
            .writing(promptsAnd({"", "Ace of Spades"}))),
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
        FailureCase("CloseOfStdoutFailsWithEIO")
            .injecting(injected("@stdout@", "close:error=EIO"))
            .writing(bothAnswered())
            .reporting(cannot(cannotWrite, EIO)),
        FailureCase("CloseOfStdoutFailsWithENOSPC")
            .injecting(injected("@stdout@", "close:error=ENOSPC"))
            .writing(bothAnswered())
            .reporting(cannot(cannotWrite, ENOSPC)),
        FailureCase("WriteFailsWithTheLongestReason")
            .injecting(injected(
                "@stdout@", "write:error=" + std::to_string(errorWithLongestReason()) + ":when=1"))
            .reporting(cannot(cannotWrite, errorWithLongestReason())),
        // A write that returns 0 moves nothing and reports no error: taken
        // for a full device rather than tried again forever.
        FailureCase("WriteToStdoutMovesNothing")
            .injecting(injected("@stdout@", "write:retval=0:when=1"))
            .reporting(cannot(cannotWrite, ENOSPC)),
        // Then the diagnostic is given up on too.
        FailureCase("EveryWriteMovesNothingTheReportNeither")
            .injecting({"-o", "/dev/null", "-P", "@stdout@", "-P", "@stderr@", "-e",
                        "inject=write:retval=0"}),
        FailureCase("WaitForNonBlockingStdinFails", nonBlocking(STDIN_FILENO))
            .injecting(injected("@stdin@", "poll:error=ENOMEM"))
            .withStdinLeftOpen()
            .writing(std::string(prompt))
            .reporting(cannot(cannotRead, ENOMEM))),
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
    Redirects redirects = nonBlocking(STDOUT_FILENO);
    redirects.in.path = ids.path();
    CardnameProcess cardname(underStrace(injected("@stdout@", "poll:error=ENOMEM"), redirects));
    EXPECT_TRUE(cardname.waitUntilPipeIsFull(STDOUT_FILENO));
    usleep(200000);
    const RunResult result = cardname.wait();
    ASSERT_FALSE(result.timedOut);
    EXPECT_LT(result.out.size(), batch.out.size());
    EXPECT_TRUE(sameBytes(result.out, batch.out.substr(0, result.out.size())));
    EXPECT_EQ(result.err, cannot(cannotWrite, ENOMEM));
    EXPECT_EQ(result.exitStatus, 1);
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
    Redirects redirects = stdinFrom("/");
    redirects.out.fd = output[1];
    CardnameProcess cardname(redirects);
    closeIfOpen(output[1]);
    usleep(300000);
    EXPECT_EQ(readFrom(output[0], "", milliseconds(10000)), sent + std::string(prompt));
    closeIfOpen(output[0]);
    const RunResult result = cardname.wait();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, cannot(cannotRead, EISDIR));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Failures, TerminalThatGoesAwayMidReadIsAReadFailure)
{
    SKIP_WITHOUT_TERMINAL();
    TerminalAsStdin atTerminal;
    ASSERT_GE(atTerminal.terminal.controller, 0);
    EXPECT_EQ(atTerminal.cardname.readUntil(prompt), prompt);
    // Closed before the read starts, the terminal reads as ended instead.
    usleep(50000);
    atTerminal.terminal.closeController();
    const RunResult result = atTerminal.cardname.wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, cannot(cannotRead, EIO));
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

Ending killedBy(int signal)
{
    return {false, signal, "", -1};
}

Ending reportedWith(int error)
{
    return {true, 0, cannot(cannotWrite, error), 1};
}

void expectEnding(const RunResult& result, const Ending& ending)
{
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, ending.signal);
    EXPECT_EQ(result.err, ending.err);
    EXPECT_EQ(result.exitStatus, ending.exitStatus);
}

// In the child: ignores the signal where the ending says so.
void ignoreIf(const Ending& ending, int signal)
{
    if (ending.signalIgnored && std::signal(signal, SIG_IGN) == SIG_ERR) {
        _exit(126);
    }
}

struct ReaderGoneCase : NamedCase {
    Ending ending;
};

class ReaderGone : public testing::TestWithParam<ReaderGoneCase> {};

TEST_P(ReaderGone, EndsTheProgramWithoutReadingFurther)
{
    const Ending& ending = GetParam().ending;
    Redirects redirects;
    redirects.inChild = [ending] { ignoreIf(ending, SIGPIPE); };
    CardnameProcess cardname(redirects);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    cardname.closeOutput();
    ASSERT_TRUE(cardname.send("1\n"));
    // Standard input stays open: a program that reads on waits forever.
    expectEnding(cardname.wait(), ending);
}

INSTANTIATE_TEST_SUITE_P(Pipe, ReaderGone,
                         testing::Values(ReaderGoneCase{{"KilledBySigpipe"}, killedBy(SIGPIPE)},
                                         ReaderGoneCase{{"SigpipeIgnored"}, reportedWith(EPIPE)}),
                         CaseName());

// A limit on the size of files the program writes (RLIMIT_FSIZE) that the
// answers reach: the write that reaches it moves what still fits, the next
// one fails.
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
    redirects.out.path = answers.path();
    redirects.inChild = [c] {
        const auto limit = static_cast<rlim_t>(c.limit);
        const rlimit fileSize{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            _exit(126);
        }
        ignoreIf(c.ending, SIGXFSZ);
    };
    const RunResult result = runCardname("", redirects);
    EXPECT_TRUE(
        sameBytes(answers.contents(), batch.out.substr(0, static_cast<std::size_t>(c.limit))));
    expectEnding(result, c.ending);
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, FileSizeLimit,
    testing::Values(FileSizeCase{{"KilledBySigxfsz"}, 1000, killedBy(SIGXFSZ)},
                    FileSizeCase{{"SigxfszIgnored"}, 1000, reportedWith(EFBIG)},
                    // A write that moves a single byte is a write like any other.
                    FileSizeCase{{"SigxfszIgnoredAfterOneByte"}, 1, reportedWith(EFBIG)}),
    CaseName());

}  // namespace
}  // namespace cardname_test
