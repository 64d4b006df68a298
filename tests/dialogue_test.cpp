// Driving cardname one ID at a time, as another program or a person would:
// every answer and the next prompt must arrive before the next ID is sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <utility>

#include "cardname_process.h"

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
    EXPECT_EQ(result.err, "cardname: 'x' is not a card ID from 1 to 52\n");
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
    Redirects redirects;
    redirects.stdinPath = ids.path();
    redirects.nonBlockingStdout = true;
    CardnameProcess cardname(redirects);
    usleep(200000);
    const RunResult result = cardname.wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, batch.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

// Reads the terminal until the screen ends with expected, the other side is
// closed, or time runs out; returns everything read.
std::string readScreen(int terminal, std::string_view expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string screen;
    while (expected.empty() || !endsWith(screen, expected)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{terminal, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) != 1) {
            break;
        }
        char chunk[4096];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) {
            break;  // EIO once the other side is closed
        }
        screen.append(chunk, static_cast<std::size_t>(got));
    }
    return screen;
}

// cardname with all three standard streams on one terminal, as a shell
// starts it.
class TerminalSession {
public:
    TerminalSession()
    {
        child_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (child_ == 0) {
            execl(cardnameBinary(), "cardname", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalSession()
    {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (terminal_ >= 0) {
            close(terminal_);
        }
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool started() const
    {
        return child_ > 0;
    }
    bool type(std::string_view keys) const
    {
        return write(terminal_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    std::string readUntil(std::string_view expected) const
    {
        return readScreen(terminal_, expected);
    }
    // The exit status, or -1 when the child has not exited within a few
    // seconds (it is killed then) or was killed by a signal.
    int exitStatus()
    {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        pid_t ended = 0;
        while ((ended = waitpid(child_, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            usleep(10000);
        }
        if (ended != child_) {
            return -1;
        }
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int terminal_ = -1;
    pid_t child_ = -1;
};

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

// A terminal whose two ends close with this object.
struct Terminal {
    int controller = -1;
    int device = -1;
    Terminal()
    {
        if (openpty(&controller, &device, nullptr, nullptr, nullptr) == 0) {
            fcntl(controller, F_SETFD, FD_CLOEXEC);
            fcntl(device, F_SETFD, FD_CLOEXEC);
        }
    }
    ~Terminal()
    {
        closeDevice();
        if (controller >= 0) {
            close(controller);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    void closeDevice()
    {
        if (device >= 0) {
            close(device);
            device = -1;
        }
    }
};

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
