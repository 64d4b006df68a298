// SPDX-License-Identifier: MIT
// Driving cardname one ID at a time, as another program or a person would:
// every answer and the next prompt must arrive before the next ID is sent.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cardname_process.h"
#include "terminal_session.h"

namespace cardname_test {
namespace {

std::string answer(std::string_view card)
{
    return std::string(card) + "\n" + std::string(prompt);
}

TEST(Dialogue, EachAnswerAndNextPromptArriveBeforeTheNextID)
{
    CardnameProcess cardname;
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    const struct {
        std::string_view id;
        std::string reply;
    } steps[] = {
        {"27\n", answer("Ace of Diamonds")},
        {"1\n", answer("Ace of Spades")},
        {"x\n", std::string(prompt)},
        {"52\n", answer("King of Clubs")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.id);
        ASSERT_TRUE(cardname.send(step.id));
        EXPECT_EQ(cardname.readUntil(step.reply), step.reply);
    }
    const RunResult result = cardname.finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, rejected("x"));
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Dialogue, AnswersArriveWhileAnIDIsSplitAcrossWrites)
{
    CardnameProcess cardname;
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    // The 2 may go on with more digits, so the program waits for them, and
    // must first deliver the answer to 1.
    ASSERT_TRUE(cardname.send("1 2"));
    EXPECT_EQ(cardname.readUntil(answer("Ace of Spades")), answer("Ace of Spades"));
    ASSERT_TRUE(cardname.send("6\n"));
    EXPECT_EQ(cardname.readUntil(answer("King of Hearts")), answer("King of Hearts"));
    const RunResult result = cardname.finish();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitStatus, 0);
}

struct SplitCase {
    const char* name;
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitInput : public testing::TestWithParam<SplitCase> {};

// Each piece is a write of its own, after a pause, so the program has read
// what came before and finds the token or its white space cut short.
TEST_P(SplitInput, IsAnsweredAsWhenSentWhole)
{
    std::string whole;
    for (const std::string& piece : GetParam().pieces) {
        whole += piece;
    }
    const RunResult expected = runCardname(whole);
    CardnameProcess cardname;
    for (const std::string& piece : GetParam().pieces) {
        usleep(30000);
        ASSERT_TRUE(cardname.send(piece));
    }
    const RunResult result = cardname.finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, expected.err);
    EXPECT_EQ(result.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, SplitInput,
    testing::Values(SplitCase{"IDCutAfterOneDigit", {"1", "2\n"}},
                    SplitCase{"IDCutAfterTwoDigits", {"12", "3\n", "52", "\n"}},
                    SplitCase{"SignAlone", {"+", "5\n-", "\n"}},
                    SplitCase{"RejectedWord", {"ab", "cd\n"}},
                    SplitCase{"LongNumber",
                              {std::string(20, '0'), std::string(20, '0') + "7\n",
                               std::string(20, '9'), std::string(20, '9') + "\n"}},
                    SplitCase{"LongWord", {std::string(20, 'a'), std::string(20, 'b'), "c\n"}},
                    // Bytes left in the buffer by an earlier, longer read
                    // must not be taken for the end of a shorter one.
                    SplitCase{"StaleWhiteSpaceInTheBuffer", {"xx \n", "12", "3\n"}},
                    SplitCase{"WhiteSpaceEndsThePiece", {"7 ", " 8", "\n\n", "9"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// A socket pair: one end for the program, the other for the test. A socket
// with a time-out set is where the system does not resume a call that a
// stop and continue interrupted, but fails it with EINTR.
struct SocketPair {
    int mine = -1;
    int theirs = -1;

    explicit SocketPair(int timeoutOption)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            mine = ends[0];
            theirs = ends[1];
            const timeval timeout{10, 0};
            setsockopt(theirs, SOL_SOCKET, timeoutOption, &timeout, sizeof timeout);
        }
    }
    ~SocketPair()
    {
        closeIfOpen(mine);
        closeIfOpen(theirs);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
};

// Stops the process as Ctrl-Z does, waits until it has stopped, and lets it
// go on as fg does.
void stopAndContinue(pid_t pid)
{
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string skipped;
        std::string state;
        stat >> skipped >> skipped >> state;
        if (state == "T" || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        usleep(1000);
    }
    ASSERT_EQ(kill(pid, SIGCONT), 0);
}

// Everything fd gives until it ends, or until a few seconds pass.
std::string readToEnd(int fd)
{
    std::string got;
    char chunk[65536];
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 5000) == 1) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(StopAndContinue, WhileWaitingForInput)
{
    SocketPair input(SO_RCVTIMEO);
    ASSERT_GE(input.mine, 0);
    Redirects redirects;
    redirects.stdinFd = input.theirs;
    CardnameProcess cardname(redirects);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    usleep(50000);
    stopAndContinue(cardname.pid());
    ASSERT_EQ(write(input.mine, "1\n", 2), 2);
    ASSERT_EQ(shutdown(input.mine, SHUT_WR), 0);
    const RunResult result = cardname.wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, answer("Ace of Spades"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(StopAndContinue, WhileWaitingForTheReader)
{
    // Far more answers than the socket holds, so the program waits in write.
    const Batch batch = batchOf(20000);
    const TemporaryFile ids(batch.input);
    SocketPair output(SO_SNDTIMEO);
    ASSERT_GE(output.mine, 0);
    Redirects redirects = stdinFrom(ids.path());
    redirects.stdoutFd = output.theirs;
    CardnameProcess cardname(redirects);
    closeIfOpen(output.theirs);
    // The write under way when the first stop comes has moved some bytes
    // and returns their count; the next finds the socket full and fails
    // with EINTR at the second stop.
    usleep(100000);
    stopAndContinue(cardname.pid());
    usleep(20000);
    stopAndContinue(cardname.pid());
    EXPECT_EQ(readToEnd(output.mine), batch.out);
    const RunResult result = cardname.wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(NonBlocking, StdinFedSlowlyIsWaitedOn)
{
    Redirects redirects;
    redirects.nonBlockingStdin = true;
    CardnameProcess cardname(redirects);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    for (const auto& [id, card] :
         {std::pair{"1\n", "Ace of Spades"}, {"27\n", "Ace of Diamonds"}}) {
        SCOPED_TRACE(id);
        // The program finds nothing to read while the writer pauses.
        usleep(50000);
        ASSERT_TRUE(cardname.send(id));
        EXPECT_EQ(cardname.readUntil(answer(card)), answer(card));
    }
    const RunResult result = cardname.finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(NonBlocking, StdoutReadSlowlyLosesNothing)
{
    // Far more answers than the pipe holds, so writes find it full.
    const Batch batch = batchOf(20000);
    const TemporaryFile ids(batch.input);
    Redirects redirects = stdinFrom(ids.path());
    redirects.nonBlockingStdout = true;
    CardnameProcess cardname(redirects);
    usleep(200000);
    const RunResult result = cardname.wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, batch.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Terminal, AnswersTypedIDsAndEndsOnAFreshLineAtCtrlD)
{
    TerminalSession session;
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.readUntil(prompt), prompt);
    // The terminal echoes what is typed and turns each line feed into CR LF.
    const std::string typed = "27\r\nAce of Diamonds\r\n" + std::string(prompt);
    ASSERT_TRUE(session.type("27\n"));
    EXPECT_EQ(session.readUntil(typed), typed);
    ASSERT_TRUE(session.type("\x04"));
    EXPECT_EQ(session.readUntil("\r\n"), "\r\n");
    EXPECT_EQ(session.exitStatus(), 0);
}

TEST(Terminal, EndOfInputIsFinal)
{
    // The first Ctrl-D hands over the 7 without a line end, the second ends
    // the input; a program that reads again would wait for a third.
    TerminalSession session;
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.readUntil(prompt), prompt);
    ASSERT_TRUE(session.type("7\x04"));
    EXPECT_EQ(session.readUntil("7"), "7");
    ASSERT_TRUE(session.type("\x04"));
    const std::string ending = "7 of Spades\r\n" + std::string(prompt) + "\r\n";
    EXPECT_EQ(session.readUntil(ending), ending);
    EXPECT_EQ(session.exitStatus(), 0);
}

TEST(Terminal, LineEndAtEndOfInputFollowsStandardOutput)
{
    // Only standard output is the terminal.
    Terminal terminal;
    ASSERT_GE(terminal.device, 0);
    Redirects redirects;
    redirects.stdoutFd = terminal.device;
    const RunResult result = runCardname("1\n", redirects);
    terminal.closeDevice();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(readScreen(terminal.controller, ""),
              std::string(prompt) + "Ace of Spades\r\n" + std::string(prompt) + "\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Terminal, NoLineEndAtEndOfInputWhenOnlyStdinIsATerminal)
{
    Terminal terminal;
    ASSERT_GE(terminal.device, 0);
    Redirects redirects;
    redirects.stdinFd = terminal.device;
    CardnameProcess cardname(redirects);
    terminal.closeDevice();
    ASSERT_EQ(write(terminal.controller, "1\n\x04", 3), 3);
    const RunResult result = cardname.wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, promptsAnd({"Ace of Spades"}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

}  // namespace
}  // namespace cardname_test
