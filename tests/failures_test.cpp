// SPDX-License-Identifier: MIT
// When standard input or output fails, cardname says so and exits with 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "cardname_process.h"
#include "terminal_session.h"

namespace cardname_test {
namespace {

struct FailureCase {
    const char* name;
    Redirects redirects;
    std::string out;
    std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportTheFailureAndExitWithOne)
{
    const FailureCase& c = GetParam();
    const RunResult result = runCardname("1\n2\n", c.redirects);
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

INSTANTIATE_TEST_SUITE_P(
    Streams, Failures,
    testing::Values(FailureCase{"StdoutFull", stdoutTo("/dev/full"), "",
                                cannot("write standard output", ENOSPC)},
                    FailureCase{"StdoutClosed", closed(false, true), "",
                                cannot("write standard output", EBADF)},
                    FailureCase{"StdinIsADirectory", stdinFrom("/"), std::string(prompt),
                                cannot("read standard input", EISDIR)},
                    FailureCase{"StdinClosed", closed(true, false), std::string(prompt),
                                cannot("read standard input", EBADF)},
                    // One of the longest reasons there is.
                    FailureCase{"StdinAnUnconnectedSocket", stdinSocket(), std::string(prompt),
                                cannot("read standard input", ENOTCONN)}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(Failures, FailedWriteEndsTheProgramWithoutWaitingForInput)
{
    // Standard input stays open and empty: only a program that gives up at
    // the first failed write exits here.
    CardnameProcess cardname(stdoutTo("/dev/full"));
    const RunResult result = cardname.wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, cannot("write standard output", ENOSPC));
    EXPECT_EQ(result.exitStatus, 1);
}

// A failed write that raises a signal: by default the signal ends the
// program; where it is ignored, the program reports the failure.
struct SignalCase {
    const char* name;
    bool ignored;
    int signal;
    std::string err;
    int exitStatus;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string signalCaseName(const testing::TestParamInfo<SignalCase>& info)
{
    return info.param.name;
}

void expectEnding(const RunResult& result, const SignalCase& c)
{
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
}

class ReaderGone : public testing::TestWithParam<SignalCase> {};

TEST_P(ReaderGone, EndsTheProgramWithoutReadingFurther)
{
    const SignalCase& c = GetParam();
    Redirects redirects;
    redirects.ignoreSigpipe = c.ignored;
    CardnameProcess cardname(redirects);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    cardname.closeOutput();
    ASSERT_TRUE(cardname.send("1\n"));
    // Standard input stays open: a program that reads on waits forever.
    expectEnding(cardname.wait(), c);
}

INSTANTIATE_TEST_SUITE_P(Pipe, ReaderGone,
                         testing::Values(SignalCase{"KilledBySigpipe", false, SIGPIPE, "", -1},
                                         SignalCase{"SigpipeIgnored", true, 0,
                                                    cannot("write standard output", EPIPE), 1}),
                         signalCaseName);

// A file size limit that the answers reach: the write that reaches it moves
// what still fits, the next one fails.
struct FileSizeCase {
    SignalCase ending;
    long limit;
};

void PrintTo(const FileSizeCase& c, std::ostream* os)
{
    *os << c.ending.name;
}

class FileSizeLimit : public testing::TestWithParam<FileSizeCase> {};

TEST_P(FileSizeLimit, EndsTheProgramAndIsNotTakenForSuccess)
{
    // From a file, input is always waiting, so all answers go out in one
    // write at the end, which the limit cuts short.
    const FileSizeCase& c = GetParam();
    const Batch batch = batchOf(100);
    const TemporaryFile ids(batch.input);
    const TemporaryFile answers;
    Redirects redirects = stdinFrom(ids.path());
    redirects.stdoutPath = answers.path();
    redirects.fileSizeLimit = c.limit;
    redirects.ignoreSigxfsz = c.ending.ignored;
    const RunResult result = runCardname("", redirects);
    EXPECT_EQ(answers.contents(), batch.out.substr(0, static_cast<std::size_t>(c.limit)));
    expectEnding(result, c.ending);
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, FileSizeLimit,
    testing::Values(
        FileSizeCase{{"KilledBySigxfsz", false, SIGXFSZ, "", -1}, 1000},
        FileSizeCase{{"SigxfszIgnored", true, 0, cannot("write standard output", EFBIG), 1}, 1000},
        // A write that moves a single byte is a write like any other.
        FileSizeCase{
            {"SigxfszIgnoredAfterOneByte", true, 0, cannot("write standard output", EFBIG), 1}, 1}),
    [](const testing::TestParamInfo<FileSizeCase>& info) { return info.param.ending.name; });

TEST(Failures, TerminalThatGoesAwayMidReadIsAReadFailure)
{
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

}  // namespace
}  // namespace cardname_test
