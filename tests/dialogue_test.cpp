// Driving cardname one ID at a time, as another program or a person would:
// every answer and the next prompt must arrive before the next ID is sent.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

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

// Reads the terminal until the screen ends with expected, the child closes
// it, or time runs out; returns everything read.
std::string readScreen(int terminal, std::string_view expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string screen;
    while (!endsWith(screen, expected)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{terminal, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) != 1) {
            break;
        }
        char chunk[4096];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) {
            break;  // EIO once the child has closed its side
        }
        screen.append(chunk, static_cast<std::size_t>(got));
    }
    return screen;
}

TEST(Terminal, AnswersTypedIDsAndEndsOnAFreshLineAtCtrlD)
{
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(cardnameBinary(), "cardname", static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_EQ(readScreen(terminal, prompt), prompt);
    // The terminal echoes what is typed and turns each line feed into CR LF.
    const std::string typed = "27\r\nAce of Diamonds\r\n" + std::string(prompt);
    ASSERT_EQ(write(terminal, "27\n", 3), 3);
    EXPECT_EQ(readScreen(terminal, typed), typed);
    ASSERT_EQ(write(terminal, "\x04", 1), 1);
    EXPECT_EQ(readScreen(terminal, "\r\n"), "\r\n");

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        usleep(10000);
    }
    if (!WIFEXITED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace cardname_test
