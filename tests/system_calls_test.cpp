// SPDX-License-Identifier: MIT
// How cardname waits for a descriptor that is not ready, and what it does
// when a call is interrupted: seen and upset through strace, and through
// real stops, and that each diagnostic is one write. Where the program
// cannot be traced, the waits are checked only for what they deliver, and
// the tests that need strace skip.
#include <gtest/gtest.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cardname_process.h"
#include "named_case.h"
#include "traced.h"

namespace cardname_test {
namespace {

// How the program waits for a descriptor that it may not read or write
// yet: in poll, with no timeout, on that descriptor alone, and once a wait,
// not in a loop. The only other poll is the check whether input is waiting,
// once before each read, which must not wait at all. Counted in calls
// rather than CPU time, so that a busy machine cannot hide a program that
// spins.
struct WaitCase : NamedCase {
    // Starts the program, makes it wait about 400 ms, checks what it
    // delivered, and returns how it ended.
    RunResult (*run)(const Redirects&);
    Redirects redirects;
    int fd;            // the descriptor waited on
    bool waitsInPoll;  // false where a blocking read does the waiting
    // For input: the pieces the writer sends, each after a pause, the end
    // of input included; the program waits at most once for each.
    std::size_t pieces = 0;
};

// A row whose program waits in poll for fd, standard output or error.
WaitCase pollsFor(int fd, const char* name, RunResult (*run)(const Redirects&),
                  Redirects redirects = {})
{
    return {{name}, run, std::move(redirects), fd, true};
}

// A row whose program waits in poll for input that comes in pieces.
WaitCase pollsForInput(const char* name, RunResult (*run)(const Redirects&), std::size_t pieces,
                       Redirects redirects = {})
{
    return {{name}, run, std::move(redirects), STDIN_FILENO, true, pieces};
}

// A row whose program waits for input in a blocking read, and so never
// polls but to check.
WaitCase blocksInRead(const char* name, RunResult (*run)(const Redirects&))
{
    return {{name}, run, {}, STDIN_FILENO, false};
}

constexpr milliseconds waitingTime(400);

// The other end of the stream the program waits on stays away this long.
void stayAway()
{
    usleep(static_cast<useconds_t>(waitingTime.count() * 1000));
}

// The writer pauses before each ID, and each answer must arrive before the
// next ID is sent.
RunResult slowWriter(const Redirects& redirects)
{
    CardnameProcess cardname(redirects);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    for (const auto& [id, card] :
         {std::pair{"1\n", "Ace of Spades"}, {"27\n", "Ace of Diamonds"}}) {
        stayAway();
        EXPECT_TRUE(cardname.send(id));
        EXPECT_EQ(cardname.readUntil(answer(card)), answer(card));
    }
    RunResult result = cardname.finish();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    return result;
}

// Far more answers than a pipe holds.
const IDBatch& manyAnswers()
{
    static const IDBatch batch = batchOf(2000);
    return batch;
}

// Runs the program on input from a file, and stays away from its stream
// (STDOUT_FILENO or STDERR_FILENO) until the pipe is full, and for a while
// after.
RunResult readLate(const Redirects& redirects, const std::string& input, int stream)
{
    const TemporaryFile ids(input);
    Redirects fromFile = redirects;
    fromFile.in.path = ids.path();
    CardnameProcess cardname(fromFile);
    // A sanitizer build that reads 3 bytes at a time, traced on a busy
    // machine, takes seconds to fill a pipe.
    EXPECT_TRUE(cardname.waitUntilPipeIsFull(stream, milliseconds(30000)));
    stayAway();
    return cardname.wait();
}

RunResult slowReader(const Redirects& redirects)
{
    RunResult result = readLate(redirects, manyAnswers().input, STDOUT_FILENO);
    EXPECT_EQ(result.out, manyAnswers().out);
    EXPECT_EQ(result.err, "");
    return result;
}

// Rejections, each answered on standard error, more than a pipe holds; their
// prompts still fit into the pipe of standard output.
struct Rejections {
    std::string input;
    std::string err;
};

const Rejections& manyRejections()
{
    static const Rejections rejections = [] {
        Rejections made;
        for (int i = 0; i < 2000; ++i) {
            made.input += "x\n";
            made.err += rejected("x");
        }
        return made;
    }();
    return rejections;
}

RunResult slowReaderOfRejections(const Redirects& redirects)
{
    RunResult result = readLate(redirects, manyRejections().input, STDERR_FILENO);
    EXPECT_EQ(result.err, manyRejections().err);
    return result;
}

// Waits, reading nothing, until the send buffer of the program's socket
// (theirs, which the test still holds) is full, so that the program's next
// write fails with EAGAIN and it must wait. The buffer is full once what it
// holds, not yet read by the peer (Unix) or queued (TCP), reaches its size.
void waitUntilSocketIsFull(int theirs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::array<std::uint32_t, SK_MEMINFO_VARS> memory{};
        socklen_t length = sizeof memory;
        ASSERT_EQ(getsockopt(theirs, SOL_SOCKET, SO_MEMINFO, memory.data(), &length), 0);
        const std::uint32_t held =
            std::max(memory[SK_MEMINFO_WMEM_ALLOC], memory[SK_MEMINFO_WMEM_QUEUED]);
        if (held >= memory[SK_MEMINFO_SNDBUF]) {
            return;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the socket did not fill up";
        usleep(1000);
    }
}

// Standard input is a non-blocking socket, which is writable all the while
// the program waits to read it: a wait that asked for output too would spin.
RunResult slowSocketWriter(const Redirects& redirects)
{
    SocketPair input(SO_RCVTIMEO);
    EXPECT_GE(input.mine, 0);
    Redirects fromSocket = redirects;
    fromSocket.in.fd = input.theirs;
    fromSocket.in.nonBlocking = true;
    CardnameProcess cardname(fromSocket);
    closeIfOpen(input.theirs);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    stayAway();
    EXPECT_EQ(write(input.mine, "7\n", 2), 2);
    EXPECT_EQ(cardname.readUntil(answer("7 of Spades")), answer("7 of Spades"));
    EXPECT_EQ(shutdown(input.mine, SHUT_WR), 0);
    RunResult result = cardname.wait();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    return result;
}

// More answers than a socket holds.
const IDBatch& socketfulOfAnswers()
{
    static const IDBatch batch = batchOf(20000);
    return batch;
}

// Runs the program on the IDs of batch with standard output on theirs, a
// socket left non-blocking, and reads nothing from mine, the test's
// end, until the socket is full and for a while after. beforeReading, if
// given, gets theirs first; then the test's copy of it is closed.
RunResult readSocketLate(const Redirects& redirects, const IDBatch& batch, int mine, int& theirs,
                         void (*beforeReading)(int theirs))
{
    EXPECT_GE(mine, 0);
    const TemporaryFile ids(batch.input);
    Redirects toSocket = redirects;
    toSocket.in.path = ids.path();
    toSocket.out.fd = theirs;
    toSocket.out.nonBlocking = true;
    CardnameProcess cardname(toSocket);
    waitUntilSocketIsFull(theirs);
    stayAway();
    if (beforeReading != nullptr) {
        beforeReading(theirs);
    }
    closeIfOpen(theirs);
    const std::string out = readFrom(mine, "", milliseconds(20000));
    RunResult result = cardname.wait();
    result.out = out;
    EXPECT_TRUE(sameBytes(result.out, batch.out));
    EXPECT_EQ(result.err, "");
    return result;
}

// Standard output is a non-blocking socket whose peer has sent a byte, so
// that it is readable all the while the program waits to write to it: a
// wait that asked for input too would spin.
RunResult slowSocketReader(const Redirects& redirects)
{
    SocketPair output(SO_SNDTIMEO);
    EXPECT_EQ(write(output.mine, "!", 1), 1);
    return readSocketLate(redirects, socketfulOfAnswers(), output.mine, output.theirs, nullptr);
}

// Where no TCP connection can be made, as in a build sandbox whose
// loopback is down, a row that needs one is skipped: the run returns at
// once, and the test sees the skip.
void skipWithoutTcp()
{
    GTEST_SKIP() << "no TCP connection can be made over the loopback here";
}

// A TCP connection over the loopback, with small buffers so that a few
// answers fill it: one end for the program, the other for the test; both
// -1 where no connection can be made.
struct TcpConnection {
    int mine = -1;
    int theirs = -1;

    TcpConnection()
    {
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* const generic = reinterpret_cast<sockaddr*>(&address);
        const int small = 4096;
        theirs = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        setsockopt(theirs, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        if (bind(listener, generic, length) == 0 && listen(listener, 1) == 0 &&
            getsockname(listener, generic, &length) == 0 && connect(theirs, generic, length) == 0) {
            mine = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            setsockopt(mine, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        closeIfOpen(listener);
    }
    ~TcpConnection()
    {
        closeIfOpen(mine);
        closeIfOpen(theirs);
    }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
};

// Takes the byte of urgent data that the peer sent, so that the program's
// close of a socket with nothing unread ends the connection in order
// rather than resetting it.
void takeUrgentByte(int socket)
{
    char urgent = 0;
    EXPECT_EQ(recv(socket, &urgent, 1, MSG_OOB), 1);
    static_cast<void>(recv(socket, &urgent, 1, MSG_DONTWAIT));
}

// Standard output is a non-blocking TCP socket whose peer has sent a byte
// of urgent data, so that it has urgent data all the while the program
// waits to write to it: a wait that asked for urgent data would spin.
RunResult slowTcpReaderWithUrgentData(const Redirects& redirects)
{
    TcpConnection output;
    if (output.mine < 0) {
        skipWithoutTcp();
        return {};
    }
    EXPECT_EQ(send(output.mine, "!", 1, MSG_OOB), 1);
    return readSocketLate(redirects, manyAnswers(), output.mine, output.theirs, takeUrgentByte);
}

// Standard input is a non-blocking TCP socket, and the peer sends a byte of
// urgent data while the program waits to read: a wait that asked for urgent
// data would wake for it. The ID and the end of input each come after a
// pause, so that each costs exactly one wait.
RunResult slowTcpWriterWithUrgentData(const Redirects& redirects)
{
    TcpConnection input;
    if (input.mine < 0) {
        skipWithoutTcp();
        return {};
    }
    Redirects fromSocket = redirects;
    fromSocket.in.fd = input.theirs;
    fromSocket.in.nonBlocking = true;
    CardnameProcess cardname(fromSocket);
    closeIfOpen(input.theirs);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    usleep(50000);
    EXPECT_EQ(send(input.mine, "!", 1, MSG_OOB), 1);
    stayAway();
    EXPECT_EQ(send(input.mine, "7\n", 2, 0), 2);
    EXPECT_EQ(cardname.readUntil(answer("7 of Spades")), answer("7 of Spades"));
    stayAway();
    EXPECT_EQ(shutdown(input.mine, SHUT_WR), 0);
    RunResult result = cardname.wait();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    return result;
}

class Waiting : public testing::TestWithParam<WaitCase> {};

TEST_P(Waiting, SleepsWithoutSpinning)
{
    const WaitCase& c = GetParam();
    const TemporaryFile log;
    const char* whyNot = whyNotTraceable();
    // Only polls stop the program, so that it fills a pipe as fast as it
    // would untraced, long before the other end comes back.
    const RunResult result =
        c.run(whyNot != nullptr ? c.redirects
                                : underStrace({"--follow-forks", "--seccomp-bpf", "-o", log.path(),
                                               "-e", "trace=poll,read"},
                                              c.redirects));
    if (IsSkipped()) {
        return;
    }
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    if (whyNot != nullptr) {
        GTEST_SKIP() << "the answers arrived; the polls are not counted: " << whyNot;
    }
    std::size_t waits = 0;
    std::size_t checks = 0;
    std::size_t reads = 0;
    for (const Call& poll : streamCalls(log.path())) {
        if (poll.name == "read") {
            ++reads;
            continue;
        }
        SCOPED_TRACE("poll of descriptor " + std::to_string(poll.fd));
        if (poll.lastArgument == 0) {
            EXPECT_EQ(poll.fd, STDIN_FILENO) << "only the check for input may poll at once";
            ++checks;
        } else {
            EXPECT_EQ(poll.lastArgument, -1) << "a wait has no timeout";
            EXPECT_EQ(poll.fd, c.fd) << "a wait polls the descriptor it waits for";
            ++waits;
        }
    }
    EXPECT_EQ(waits > 0, c.waitsInPoll);
    // At most a wait for each piece of input, or for each page that the
    // reader takes from a pipe, and a check before each read. While the
    // other end is away, a program that spins polls thousands of times.
    const std::size_t moved = c.fd == STDOUT_FILENO   ? result.out.size()
                              : c.fd == STDERR_FILENO ? result.err.size()
                                                      : 0;
    EXPECT_LE(waits, c.fd == STDIN_FILENO ? c.pieces : moved / 4096 + 4);
    EXPECT_LE(checks, reads);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, Waiting,
    testing::Values(
        blocksInRead("BlockingStdin", slowWriter),
        pollsForInput("NonBlockingStdin", slowWriter, 3, nonBlocking(STDIN_FILENO)),
        pollsFor(STDOUT_FILENO, "NonBlockingStdout", slowReader, nonBlocking(STDOUT_FILENO)),
        pollsFor(STDERR_FILENO, "NonBlockingStderr", slowReaderOfRejections,
                 nonBlocking(STDERR_FILENO)),
        pollsForInput("NonBlockingSocketAsStdin", slowSocketWriter, 2),
        pollsFor(STDOUT_FILENO, "NonBlockingSocketAsStdout", slowSocketReader),
        pollsFor(STDOUT_FILENO, "NonBlockingTcpSocketWithUrgentDataAsStdout",
                 slowTcpReaderWithUrgentData),
        pollsForInput("NonBlockingTcpSocketWithUrgentDataAsStdin", slowTcpWriterWithUrgentData, 2)),
    CaseName());

// The answers must be out before the program waits for input, also where
// the check said that input was waiting but the read then found none, as
// when another process shares the descriptor and took it first.
TEST(Waiting, AnswersAreWrittenBeforeAWaitThatTheCheckDidNotForesee)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const TemporaryFile ids("1\n");
    const TemporaryFile log;
    const RunResult result = runCardname(
        "", underStrace(logStreamCalls(log.path(), {"-e", "inject=read:error=EAGAIN:when=1", "-P",
                                                    "@stdin@", "-P", "@stdout@"}),
                        stdinFrom(ids.path())));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, promptsAnd({"Ace of Spades"}));
    const std::vector<Call> calls = streamCalls(log.path());
    const auto injected =
        std::find_if(calls.begin(), calls.end(), [](const Call& call) { return call.injected; });
    ASSERT_NE(injected, calls.end());
    const auto wait =
        std::find_if(injected, calls.end(), [](const Call& call) { return call.name == "poll"; });
    ASSERT_NE(wait, calls.end());
    EXPECT_TRUE(std::any_of(injected, wait, [](const Call& call) {
        return call.name == "write" && call.fd == STDOUT_FILENO;
    })) << "the prompt was not written before the wait";
}

// Where the check for waiting input fails, flushing is the safe guess: a
// program that took the failure for input waiting would block in read with
// its answers unwritten, and the driver would wait for them for ever.
TEST(Waiting, AnswersAreWrittenWhenTheCheckForInputFails)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    CardnameProcess cardname(
        underStrace({"-o", "/dev/null", "-P", "@stdin@", "-e", "inject=poll:error=ENOMEM"}));
    EXPECT_EQ(cardname.readUntil(prompt, milliseconds(2000)), prompt);
    for (const auto& [id, card] :
         {std::pair{"1\n", "Ace of Spades"}, {"27\n", "Ace of Diamonds"}}) {
        ASSERT_TRUE(cardname.send(id));
        ASSERT_EQ(cardname.readUntil(answer(card), milliseconds(2000)), answer(card));
    }
    const RunResult result = cardname.finish();
    EXPECT_EQ(result.exitStatus, 0);
}

// Each diagnostic is one write of its whole line, so that lines from
// programs that share standard error (under xargs -P, say) never mix.
TEST(Diagnostics, AreOneWriteEach)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const struct {
        std::string input;
        Redirects redirects;
        std::vector<std::string> lines;
    } cases[] = {
        {"x 1 " + std::string(40, 'y') + "\n",
         {},
         {rejected("x"), rejected(std::string(32, 'y') + "...")}},
        {"1\n", stdoutTo("/dev/full"), {cannot("write standard output", ENOSPC)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const TemporaryFile log;
        const RunResult result = runCardname(
            c.input,
            underStrace({"-o", log.path(), "-e", "trace=write", "-P", "@stderr@"}, c.redirects));
        ASSERT_FALSE(result.timedOut);
        std::string err;
        std::vector<std::size_t> sizes;
        for (const std::string& line : c.lines) {
            err += line;
            sizes.push_back(line.size());
        }
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(writeSizes(log.path(), STDERR_FILENO), sizes);
    }
}

// Interruptions. A call interrupted by a signal is made again at once:
// nothing is lost, nothing is written twice.

// A real stop and continue, as Ctrl-Z and fg make them, while the program
// waits in a call on a socket. A socket with a time-out set is where the
// system does not resume such a call but fails it with EINTR.
struct StopCase : NamedCase {
    RunResult (*run)();
    std::string out;  // all that the test reads from the program
};

// Standard input is a socket; the IDs come after the stop.
RunResult stoppedWhileWaitingForInput()
{
    SocketPair input(SO_RCVTIMEO);
    EXPECT_GE(input.mine, 0);
    Redirects redirects;
    redirects.in.fd = input.theirs;
    CardnameProcess cardname(redirects);
    closeIfOpen(input.theirs);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    usleep(50000);
    EXPECT_TRUE(stopAndContinue(cardname.pid()));
    EXPECT_EQ(write(input.mine, "1\n", 2), 2);
    EXPECT_EQ(shutdown(input.mine, SHUT_WR), 0);
    RunResult result = cardname.wait();
    result.out = std::string(prompt) + result.out;
    return result;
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
    Redirects redirects = stdinFrom(ids.path());
    redirects.out.fd = output.theirs;
    CardnameProcess cardname(redirects);
    closeIfOpen(output.theirs);
    usleep(100000);
    EXPECT_TRUE(stopAndContinue(cardname.pid()));
    usleep(20000);
    EXPECT_TRUE(stopAndContinue(cardname.pid()));
    const std::string out = readFrom(output.mine, "", milliseconds(20000));
    RunResult result = cardname.wait();
    result.out = out;
    return result;
}

class StopAndContinue : public testing::TestWithParam<StopCase> {};

TEST_P(StopAndContinue, LosesNothing)
{
    const RunResult result = GetParam().run();
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(sameBytes(result.out, GetParam().out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Socket, StopAndContinue,
                         testing::Values(StopCase{{"WhileWaitingForInput"},
                                                  stoppedWhileWaitingForInput,
                                                  promptsAnd({"Ace of Spades"})},
                                         StopCase{{"TwiceWhileWaitingToWrite"},
                                                  stoppedTwiceWhileWaitingToWrite,
                                                  stoppedWritersBatch().out}),
                         CaseName());

// Interruptions that strace injects, into each call on each stream in turn.
struct InjectionCase : NamedCase {
    const char* call;
    const char* stream;  // as the wrapper names it, @stdin@ say
    Redirects redirects = {};
};

class Interrupted : public testing::TestWithParam<InjectionCase> {};

// Only the check for waiting input, a poll that does not wait, may instead
// take an interruption for "nothing waiting".
TEST_P(Interrupted, CallsAreMadeAgain)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const InjectionCase& c = GetParam();
    const TemporaryFile log;
    const std::string inject = std::string("inject=") + c.call + ":error=EINTR:when=1..3";
    CardnameProcess cardname(
        underStrace(logStreamCalls(log.path(), {"-P", c.stream, "-e", inject}), c.redirects));
    // The pause makes the program wait for input, and so poll.
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    usleep(20000);
    ASSERT_TRUE(cardname.send("1 x 52\n"));
    const RunResult result = cardname.finish();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, promptsAnd({"Ace of Spades", "", "King of Clubs"}).substr(prompt.size()));
    EXPECT_EQ(result.err, rejected("x"));
    EXPECT_EQ(result.exitStatus, 0);
    const std::vector<Call> calls = streamCalls(log.path());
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
    Eintr, Interrupted,
    testing::Values(InjectionCase{{"ReadOfStdin"}, "read", "@stdin@"},
                    InjectionCase{
                        {"PollOfNonBlockingStdin"}, "poll", "@stdin@", nonBlocking(STDIN_FILENO)},
                    InjectionCase{{"WriteToStdout"}, "write", "@stdout@"},
                    InjectionCase{{"WriteToStderr"}, "write", "@stderr@"}),
    CaseName());

}  // namespace
}  // namespace cardname_test
