// SPDX-License-Identifier: MIT
// How cardname waits for a descriptor that it may not read or write yet:
// in poll, with no timeout, on that descriptor alone, and once a wait, not
// in a loop. The only other poll is the check whether input is waiting,
// once before each read, which must not wait at all. Counted in calls under
// strace rather than in CPU time, so that a busy machine cannot hide a
// program that spins; where the program cannot be traced, the waits are
// checked only for what they deliver.
#include <gtest/gtest.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cardname_process.h"
#include "named_case.h"
#include "traced.h"

namespace cardname_test {
inline namespace {

struct WaitCase {
    const char* name;
    // Starts the program, makes it wait, and once it does stays away for
    // 400 ms; checks what it delivered, and returns how it ended.
    RunResult (*run)(const Redirects&);
    int fd;  // the descriptor waited on
    Redirects redirects = {};
    bool waitsInPoll = true;  // false where a blocking read does the waiting
    // For input: the pieces the writer sends, each after a pause, the end
    // of input included; the program waits at most once for each.
    std::size_t pieces = 0;
};

constexpr milliseconds waitingTime(400);

// Once the program waits in the call given on the descriptor given, the
// other end of that descriptor stays away for a while: a program that spins
// meanwhile polls thousands of times, one that sleeps not at all. The
// window starts only once the program waits, so its length decides nothing
// for a program that sleeps.
void stayAway(CardnameProcess& cardname, Blocking call, int fd)
{
    EXPECT_TRUE(cardname.waitUntilBlockedIn(call, fd));
    usleep(static_cast<useconds_t>(waitingTime.count() * 1000));
}

// How the program waits for input: in read, or in poll where standard
// input is non-blocking.
Blocking waitForInput(const Redirects& redirects)
{
    return redirects.in.nonBlocking ? Blocking::poll : Blocking::read;
}

// The writer pauses before each ID, and each answer must arrive before the
// next ID is sent.
RunResult slowWriter(const Redirects& redirects)
{
    CardnameProcess cardname(redirects);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    for (const auto& [id, card] :
         {std::pair{"1\n", "Ace of Spades"}, {"27\n", "Ace of Diamonds"}}) {
        stayAway(cardname, waitForInput(redirects), STDIN_FILENO);
        EXPECT_TRUE(cardname.send(id));
        EXPECT_EQ(cardname.readUntil(answer(card)), answer(card));
    }
    RunResult result = cardname.finish();
    EXPECT_TRUE(ranAs(result, {.out = promptsAnd({"Ace of Spades", "Ace of Diamonds"})}));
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
    fromFile.in = {.path = ids.path()};
    CardnameProcess cardname(fromFile);
    EXPECT_TRUE(cardname.waitUntilPipeIsFull(stream));
    stayAway(cardname, Blocking::poll, stream);
    return cardname.wait();
}

RunResult slowReader(const Redirects& redirects)
{
    RunResult result = readLate(redirects, manyAnswers().input, STDOUT_FILENO);
    EXPECT_TRUE(ranAs(result, {.out = manyAnswers().out}));
    return result;
}

// Rejections, each answered on standard error, more than a pipe holds; their
// prompts still fit into the pipe of standard output.
struct Rejections {
    std::string input;
    std::string out;
    std::string err;
};

const Rejections& manyRejections()
{
    static const Rejections rejections = [] {
        Rejections made;
        made.out = prompt;
        for (int i = 0; i < 2000; ++i) {
            made.input += "x\n";
            made.out += prompt;
            made.err += rejected("x");
        }
        return made;
    }();
    return rejections;
}

RunResult slowReaderOfRejections(const Redirects& redirects)
{
    RunResult result = readLate(redirects, manyRejections().input, STDERR_FILENO);
    EXPECT_TRUE(ranAs(result, {.out = manyRejections().out, .err = manyRejections().err}));
    return result;
}

// Waits, reading nothing, until the send buffer of the program's socket
// (theirs, which the test still holds) is full, so that the program's next
// write fails with EAGAIN and it must wait. The buffer is full once what it
// holds, not yet read by the peer (Unix) or queued (TCP), reaches its size.
testing::AssertionResult waitUntilSocketIsFull(int theirs)
{
    std::array<std::uint32_t, SK_MEMINFO_VARS> memory{};
    const auto held = [&] {
        socklen_t length = sizeof memory;
        if (getsockopt(theirs, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) != 0) {
            return std::uint32_t{0};
        }
        return std::max(memory[SK_MEMINFO_WMEM_ALLOC], memory[SK_MEMINFO_WMEM_QUEUED]);
    };
    return waitFor(
        "the socket to fill", [&] { return held() >= memory[SK_MEMINFO_SNDBUF]; },
        [&] {
            return std::to_string(held()) + " of " + std::to_string(memory[SK_MEMINFO_SNDBUF]) +
                   " bytes held";
        });
}

// Standard input is a non-blocking socket, which is writable all the while
// the program waits to read it: a wait that asked for output too would spin.
RunResult slowSocketWriter(const Redirects& redirects)
{
    SocketPair input(SO_RCVTIMEO);
    EXPECT_GE(input.mine, 0);
    Redirects fromSocket = redirects;
    fromSocket.in = {.fd = input.theirs, .nonBlocking = true};
    CardnameProcess cardname(fromSocket);
    closeIfOpen(input.theirs);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    stayAway(cardname, Blocking::poll, STDIN_FILENO);
    EXPECT_EQ(write(input.mine, "7\n", 2), 2);
    EXPECT_EQ(cardname.readUntil(answer("7 of Spades")), answer("7 of Spades"));
    EXPECT_EQ(shutdown(input.mine, SHUT_WR), 0);
    RunResult result = cardname.wait();
    EXPECT_TRUE(ranAs(result, {.out = promptsAnd({"7 of Spades"})}));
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
    toSocket.in = {.path = ids.path()};
    toSocket.out = {.fd = theirs, .nonBlocking = true};
    CardnameProcess cardname(toSocket);
    EXPECT_TRUE(waitUntilSocketIsFull(theirs));
    stayAway(cardname, Blocking::poll, STDOUT_FILENO);
    if (beforeReading != nullptr) {
        beforeReading(theirs);
    }
    closeIfOpen(theirs);
    const std::string out = readFrom(mine, "");
    RunResult result = cardname.wait();
    result.out = out;
    EXPECT_TRUE(ranAs(result, {.out = batch.out}));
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
    fromSocket.in = {.fd = input.theirs, .nonBlocking = true};
    CardnameProcess cardname(fromSocket);
    closeIfOpen(input.theirs);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    EXPECT_TRUE(cardname.waitUntilBlockedIn(Blocking::poll, STDIN_FILENO));
    EXPECT_EQ(send(input.mine, "!", 1, MSG_OOB), 1);
    stayAway(cardname, Blocking::poll, STDIN_FILENO);
    EXPECT_EQ(send(input.mine, "7\n", 2, 0), 2);
    EXPECT_EQ(cardname.readUntil(answer("7 of Spades")), answer("7 of Spades"));
    stayAway(cardname, Blocking::poll, STDIN_FILENO);
    EXPECT_EQ(shutdown(input.mine, SHUT_WR), 0);
    RunResult result = cardname.wait();
    EXPECT_TRUE(ranAs(result, {.out = promptsAnd({"7 of Spades"})}));
    return result;
}

class TracedWaiting : public testing::TestWithParam<WaitCase> {};

TEST_P(TracedWaiting, SleepsWithoutSpinning)
{
    const WaitCase& c = GetParam();
    const char* whyNot = whyNotTraceable();
    // Only polls and reads stop the program, so that it fills a pipe as
    // fast as it would untraced, long before the other end comes back.
    Redirects redirects = c.redirects;
    if (whyNot == nullptr) {
        redirects.trace = {"--follow-forks", "--seccomp-bpf", "-e", "trace=poll,read"};
    }
    // Each run checks its whole result; here, how it waited.
    const RunResult result = c.run(redirects);
    if (IsSkipped() || result.timedOut) {
        return;
    }
    if (whyNot != nullptr) {
        GTEST_SKIP() << "the answers arrived; the polls are not counted: " << whyNot;
    }
    std::size_t waits = 0;
    std::size_t checks = 0;
    std::size_t reads = 0;
    for (const Call& poll : result.calls) {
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
    Descriptors, TracedWaiting,
    testing::Values(
        WaitCase{
            .name = "BlockingStdin", .run = slowWriter, .fd = STDIN_FILENO, .waitsInPoll = false},
        WaitCase{.name = "NonBlockingStdin",
                 .run = slowWriter,
                 .fd = STDIN_FILENO,
                 .redirects = {.in = {.nonBlocking = true}},
                 .pieces = 3},
        WaitCase{.name = "NonBlockingStdout",
                 .run = slowReader,
                 .fd = STDOUT_FILENO,
                 .redirects = {.out = {.nonBlocking = true}}},
        WaitCase{.name = "NonBlockingStderr",
                 .run = slowReaderOfRejections,
                 .fd = STDERR_FILENO,
                 .redirects = {.err = {.nonBlocking = true}}},
        WaitCase{.name = "NonBlockingSocketAsStdin",
                 .run = slowSocketWriter,
                 .fd = STDIN_FILENO,
                 .pieces = 2},
        WaitCase{.name = "NonBlockingSocketAsStdout", .run = slowSocketReader, .fd = STDOUT_FILENO},
        WaitCase{.name = "NonBlockingTcpSocketWithUrgentDataAsStdout",
                 .run = slowTcpReaderWithUrgentData,
                 .fd = STDOUT_FILENO},
        WaitCase{.name = "NonBlockingTcpSocketWithUrgentDataAsStdin",
                 .run = slowTcpWriterWithUrgentData,
                 .fd = STDIN_FILENO,
                 .pieces = 2}),
    CaseName());

// The answers must be out before the program waits for input, also where
// the check said that input was waiting but the read then found none, as
// when another process shares the descriptor and took it first.
TEST(TracedWaiting, AnswersAreWrittenBeforeAWaitThatTheCheckDidNotForesee)
{
    SKIP_WITHOUT_TRACING();
    const TemporaryFile ids("1\n");
    const RunResult result =
        runCardname("", {.in = {.path = ids.path()},
                         .trace = streamCalls({"-e", "inject=read:error=EAGAIN:when=1", "-P",
                                               "@stdin@", "-P", "@stdout@"})});
    ASSERT_TRUE(ranAs(result, {.out = promptsAnd({"Ace of Spades"})}));
    const std::vector<Call>& calls = result.calls;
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
TEST(TracedWaiting, AnswersAreWrittenWhenTheCheckForInputFails)
{
    SKIP_WITHOUT_TRACING();
    CardnameProcess cardname({.trace = injected("@stdin@", "poll:error=ENOMEM")});
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    for (const auto& [id, card] :
         {std::pair{"1\n", "Ace of Spades"}, {"27\n", "Ace of Diamonds"}}) {
        ASSERT_TRUE(cardname.send(id));
        ASSERT_EQ(cardname.readUntil(answer(card)), answer(card));
    }
    EXPECT_TRUE(
        ranAs(cardname.finish(), {.out = promptsAnd({"Ace of Spades", "Ace of Diamonds"})}));
}

// Urgent data is not input: a check for waiting input that took it for
// input would hold the prompt back, and block in read with the driver
// waiting for the prompt. Standard input is a TCP socket that holds one
// byte of urgent data and nothing else.
TEST(Waiting, UrgentDataAloneIsNoInputWaiting)
{
    TcpConnection input;
    if (input.mine < 0) {
        skipWithoutTcp();
        return;
    }
    ASSERT_EQ(send(input.mine, "!", 1, MSG_OOB), 1);
    CardnameProcess cardname({.in = {.fd = input.theirs}});
    closeIfOpen(input.theirs);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    EXPECT_EQ(send(input.mine, "7\n", 2, 0), 2);
    EXPECT_EQ(cardname.readUntil(answer("7 of Spades")), answer("7 of Spades"));
    EXPECT_EQ(shutdown(input.mine, SHUT_WR), 0);
    EXPECT_TRUE(ranAs(cardname.wait(), {.out = promptsAnd({"7 of Spades"})}));
}

}  // namespace
}  // namespace cardname_test
