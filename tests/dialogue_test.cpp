// SPDX-License-Identifier: MIT
// Driving cardname one ID at a time, as another program or a person would:
// every answer and the next prompt must arrive before the next ID is sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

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
