// SPDX-License-Identifier: MIT
// Interruptions: a call interrupted by a signal is made again at once, so
// that nothing is lost and nothing is written twice. Real stops and
// continues, as Ctrl-Z and fg make them, and EINTR that strace injects into
// each call; where the program cannot be traced, those tests skip.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "cardname_process.h"
#include "named_case.h"
#include "traced.h"

namespace cardname_test {
inline namespace {

// A real stop and continue, as Ctrl-Z and fg make them, while the program
// waits in a call on a socket. A socket with a time-out set is where the
// system does not resume such a call but fails it with EINTR.
struct StopCase {
    const char* name;
    RunResult (*run)();
    std::string out;  // all that the test reads from the program
};

// Stops the program as Ctrl-Z does, waits until it has stopped, and lets it
// go on as fg does.
testing::AssertionResult stopAndContinue(CardnameProcess& cardname)
{
    if (kill(cardname.programPid(), SIGSTOP) != 0) {
        return testing::AssertionFailure() << "SIGSTOP: " << std::strerror(errno);
    }
    if (testing::AssertionResult stopped = cardname.waitUntilStopped(); !stopped) {
        return stopped;
    }
    if (kill(cardname.programPid(), SIGCONT) != 0) {
        return testing::AssertionFailure() << "SIGCONT: " << std::strerror(errno);
    }
    return testing::AssertionSuccess();
}

// Standard input is a socket; the IDs come after the stop.
RunResult stoppedWhileWaitingForInput()
{
    SocketPair input(SO_RCVTIMEO);
    EXPECT_GE(input.mine, 0);
    CardnameProcess cardname({.in = {.fd = input.theirs}});
    closeIfOpen(input.theirs);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    EXPECT_TRUE(cardname.waitUntilBlockedIn(Blocking::read, STDIN_FILENO));
    EXPECT_TRUE(stopAndContinue(cardname));
    EXPECT_EQ(write(input.mine, "1\n", 2), 2);
    EXPECT_EQ(shutdown(input.mine, SHUT_WR), 0);
    return cardname.wait();
}

const IDBatch& stoppedWritersBatch()
{
    static const IDBatch batch = batchOf(40000);
    return batch;
}

// Standard output is a socket that the test reads only after two stops.
// The write under way at the first stop has moved some bytes and returns
// their count; the next finds the socket full and fails with EINTR at the
// second stop.
RunResult stoppedTwiceWhileWaitingToWrite()
{
    SocketPair output(SO_SNDTIMEO);
    EXPECT_GE(output.mine, 0);
    const TemporaryFile ids(stoppedWritersBatch().input);
    CardnameProcess cardname({.in = {.path = ids.path()}, .out = {.fd = output.theirs}});
    closeIfOpen(output.theirs);
    EXPECT_TRUE(cardname.waitUntilBlockedIn(Blocking::write, STDOUT_FILENO));
    const std::string first = cardname.systemCall();
    EXPECT_TRUE(stopAndContinue(cardname));
    // The next write is another call: the rest of the block, or the next.
    EXPECT_TRUE(waitFor(
        "the program to sleep in its next write",
        [&] {
            return cardname.isBlockedIn(Blocking::write, STDOUT_FILENO) &&
                   cardname.systemCall() != first;
        },
        [&] {
            return "its call " + inQuotes(cardname.systemCall()) + ", the first " + inQuotes(first);
        }));
    EXPECT_TRUE(stopAndContinue(cardname));
    const std::string out = readFrom(output.mine, "");
    RunResult result = cardname.wait();
    result.out = out;
    return result;
}

class StopAndContinue : public testing::TestWithParam<StopCase> {};

TEST_P(StopAndContinue, LosesNothing)
{
    EXPECT_TRUE(ranAs(GetParam().run(), {.out = GetParam().out}, GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Socket, StopAndContinue,
                         testing::Values(StopCase{.name = "WhileWaitingForInput",
                                                  .run = stoppedWhileWaitingForInput,
                                                  .out = promptsAnd({"Ace of Spades"})},
                                         StopCase{.name = "TwiceWhileWaitingToWrite",
                                                  .run = stoppedTwiceWhileWaitingToWrite,
                                                  .out = stoppedWritersBatch().out}),
                         CaseName());

// Interruptions that strace injects, into each call on each stream in turn.
struct InjectionCase {
    const char* name;
    const char* call;
    const char* stream;  // as strace's options name it, @stdin@ say
    Redirects redirects = {};
};

class TracedInterruptions : public testing::TestWithParam<InjectionCase> {};

// Only the check for waiting input, a poll that does not wait, may instead
// take an interruption for "nothing waiting".
TEST_P(TracedInterruptions, CallsAreMadeAgain)
{
    SKIP_WITHOUT_TRACING();
    const InjectionCase& c = GetParam();
    const std::string inject = std::string("inject=") + c.call + ":error=EINTR:when=1..3";
    Redirects redirects = c.redirects;
    redirects.trace = streamCalls({"-P", c.stream, "-e", inject});
    CardnameProcess cardname(redirects);
    // Sent once the program waits for input, so that it polls first.
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    EXPECT_TRUE(cardname.waitUntilBlockedIn(
        c.redirects.in.nonBlocking ? Blocking::poll : Blocking::read, STDIN_FILENO));
    ASSERT_TRUE(cardname.send("1 x 52\n"));
    const RunResult result = cardname.finish();
    EXPECT_TRUE(ranAs(
        result, {.out = promptsAnd({"Ace of Spades", "", "King of Clubs"}), .err = rejected("x")},
        c.name));
    const std::vector<Call>& calls = result.calls;
    int interrupted = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        if (!call.injected || (call.name == "poll" && call.lastArgument == 0)) {
            continue;
        }
        ++interrupted;
        SCOPED_TRACE("interrupted call " + std::to_string(i + 1) + ", " + call.name);
        ASSERT_LT(i + 1, calls.size());
        EXPECT_EQ(calls[i + 1].name, call.name);
        EXPECT_EQ(calls[i + 1].fd, call.fd);
    }
    EXPECT_GT(interrupted, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Eintr, TracedInterruptions,
    testing::Values(InjectionCase{.name = "ReadOfStdin", .call = "read", .stream = "@stdin@"},
                    InjectionCase{.name = "PollOfNonBlockingStdin",
                                  .call = "poll",
                                  .stream = "@stdin@",
                                  .redirects = {.in = {.nonBlocking = true}}},
                    InjectionCase{.name = "WriteToStdout", .call = "write", .stream = "@stdout@"},
                    InjectionCase{.name = "WriteToStderr", .call = "write", .stream = "@stderr@"}),
    CaseName());

}  // namespace
}  // namespace cardname_test
