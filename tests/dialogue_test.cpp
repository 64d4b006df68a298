// SPDX-License-Identifier: MIT
// Driving cardname one ID at a time, as another program or a person would:
// every answer and the next prompt must arrive before the next ID is sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "cardname_process.h"
#include "named_case.h"
#include "terminal_session.h"
#include "traced.h"

namespace cardname_test {
inline namespace {

TEST(Dialogue, EachAnswerAndNextPromptArriveBeforeTheNextID)
{
    CardnameProcess cardname;
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    const struct {
        std::string_view id;
        std::string reply;
    } steps[] = {
        {.id = "27\n", .reply = answer("Ace of Diamonds")},
        {.id = "1\n", .reply = answer("Ace of Spades")},
        {.id = "x\n", .reply = std::string(prompt)},
        {.id = "52\n", .reply = answer("King of Clubs")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.id);
        ASSERT_TRUE(cardname.send(step.id));
        EXPECT_EQ(cardname.readUntil(step.reply), step.reply);
    }
    EXPECT_TRUE(ranAs(cardname.finish(),
                      {.out = promptsAnd({"Ace of Diamonds", "Ace of Spades", "", "King of Clubs"}),
                       .err = rejected("x")}));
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
    EXPECT_TRUE(ranAs(cardname.finish(), {.out = promptsAnd({"Ace of Spades", "King of Hearts"})}));
}

struct SplitCase {
    const char* name;
    std::vector<std::string> pieces;
};

class SplitInput : public testing::TestWithParam<SplitCase> {};

// Two pieces of this length make a token longer than a diagnostic shows.
constexpr std::size_t halfPastTheLimit = echoLimit / 2 + 4;

// Each piece is sent once the program has read all before it, so that it
// ends a read of its own and the program finds the token or its white space
// cut short.
TEST_P(SplitInput, IsAnsweredAsWhenSentWhole)
{
    std::string whole;
    for (const std::string& piece : GetParam().pieces) {
        whole += piece;
    }
    const RunResult expected = runCardname(whole);
    EXPECT_TRUE(ranAs(runInPieces(GetParam().pieces), {.out = expected.out, .err = expected.err},
                      GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, SplitInput,
    testing::Values(
        SplitCase{.name = "IDCutAfterOneDigit", .pieces = {"1", "2\n"}},
        SplitCase{.name = "IDCutAfterTwoDigits", .pieces = {"12", "3\n", "52", "\n"}},
        SplitCase{.name = "SignAlone", .pieces = {"+", "5\n-", "\n"}},
        SplitCase{.name = "RejectedWord", .pieces = {"ab", "cd\n"}},
        SplitCase{.name = "LongNumber",
                  .pieces = {std::string(halfPastTheLimit, '0'),
                             std::string(halfPastTheLimit, '0') + "7\n",
                             std::string(halfPastTheLimit, '9'),
                             std::string(halfPastTheLimit, '9') + "\n"}},
        SplitCase{.name = "LongWord",
                  .pieces = {std::string(halfPastTheLimit, 'a'), std::string(halfPastTheLimit, 'b'),
                             "c\n"}},
        // Bytes left in the buffer by an earlier, longer read
        // must not be taken for the end of a shorter one.
        SplitCase{.name = "StaleWhiteSpaceInTheBuffer", .pieces = {"xx \n", "12", "3\n"}},
        // A read that ends one byte into a two-byte form, after a longer
        // one: the byte past the end of what was read is stale.
        SplitCase{.name = "StaleBytesPastAShortRead", .pieces = {"10 2\n", "5", "\n"}},
        SplitCase{.name = "StaleDigitsPastAShortRead", .pieces = {"123456789 ", "5", "2 "}},
        SplitCase{.name = "FormCutAfterItsDigits", .pieces = {"4", "\n", "52", "\n", "0", "7 "}},
        SplitCase{.name = "WhiteSpaceEndsThePiece", .pieces = {"7 ", " 8", "\n\n", "9"}}),
    CaseName());

// Each answer is out before the program waits for the next ID, and no
// sooner: a dialogue costs one write per wait.
TEST(TracedDialogue, EachWaitForInputCostsOneWrite)
{
    SKIP_WITHOUT_TRACING();
    CardnameProcess cardname({.trace = writesToStdout()});
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    for (const std::string_view ids : {"1\n", "2 3\n"}) {
        ASSERT_TRUE(cardname.send(ids));
        cardname.readUntil(prompt);
    }
    const RunResult result = cardname.finish();
    EXPECT_TRUE(
        ranAs(result, {.out = promptsAnd({"Ace of Spades", "2 of Spades", "3 of Spades"})}));
    // The first prompt, then the answers and prompt to each line sent.
    EXPECT_EQ(writeSizes(result.calls, STDOUT_FILENO).size(), 3U);
}

TEST(Terminal, AnswersTypedIDsAndEndsOnAFreshLineAtCtrlD)
{
    SKIP_WITHOUT_TERMINAL();
    TerminalSession session;
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.readUntil(prompt), prompt);
    // The terminal echoes what is typed and turns each line feed into CR LF.
    const std::string typed = "27\r\nAce of Diamonds\r\n" + std::string(prompt);
    ASSERT_TRUE(session.type("27\n"));
    EXPECT_EQ(session.readUntil(typed), typed);
    ASSERT_TRUE(session.type("\x04"));
    EXPECT_TRUE(ranAs(session.wait(), {.out = std::string(prompt) + typed + "\r\n"}));
}

// rlwrap gives cardname line editing and a history: the Up arrow recalls
// the line typed before, which is answered again.
TEST(Terminal, RlwrapRecallsTheLineBefore)
{
    SKIP_WITHOUT_TERMINAL();
    if (!haveProgram("rlwrap")) {
        GTEST_SKIP() << "rlwrap is not installed";
    }
    const TemporaryFile history;
    std::string command = "rlwrap --no-warnings --history-filename=" + shellQuoted(history.path());
    for (const std::string& word : cardnameCommand()) {
        command.append(" ").append(shellQuoted(word));
    }
    TerminalSession session(command);
    ASSERT_TRUE(session.started());
    session.readUntilShown(prompt);
    ASSERT_TRUE(session.type("27\n"));
    session.readUntilShown("Ace of Diamonds");
    ASSERT_TRUE(session.type("\x1b[A"));
    ASSERT_TRUE(session.type("\n"));
    const std::string recalled = session.readUntilShown("Ace of Diamonds");
    ASSERT_TRUE(session.type("\x04"));
    // rlwrap redraws the line it edits with escapes of its own, so of the
    // screen only the recalled answer is checked, and then how it ended.
    const RunResult result = session.wait();
    EXPECT_NE(recalled.find("Ace of Diamonds"), std::string::npos);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Terminal, EndOfInputIsFinal)
{
    // The first Ctrl-D hands over the 7 without a line end, the second ends
    // the input; a program that reads again would wait for a third.
    SKIP_WITHOUT_TERMINAL();
    TerminalSession session;
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.readUntil(prompt), prompt);
    ASSERT_TRUE(session.type("7\x04"));
    EXPECT_EQ(session.readUntil("7"), "7");
    ASSERT_TRUE(session.type("\x04"));
    EXPECT_TRUE(ranAs(session.wait(), {.out = std::string(prompt) + "77 of Spades\r\n" +
                                              std::string(prompt) + "\r\n"}));
}

TEST(Terminal, LineEndAtEndOfInputFollowsStandardOutput)
{
    // Only standard output is the terminal.
    SKIP_WITHOUT_TERMINAL();
    Terminal terminal;
    ASSERT_GE(terminal.device, 0);
    const RunResult result = runCardname("1\n", {.out = {.fd = terminal.device}});
    terminal.closeDevice();
    // Standard output is the terminal, whose screen the controller reads.
    EXPECT_TRUE(ranAs(result, {.out = ""}));
    EXPECT_EQ(readFrom(terminal.controller, ""),
              std::string(prompt) + "Ace of Spades\r\n" + std::string(prompt) + "\r\n");
}

TEST(Terminal, NoLineEndAtEndOfInputWhenOnlyStdinIsATerminal)
{
    SKIP_WITHOUT_TERMINAL();
    TerminalAsStdin atTerminal;
    ASSERT_GE(atTerminal.terminal.controller, 0);
    ASSERT_EQ(write(atTerminal.terminal.controller, "1\n\x04", 3), 3);
    EXPECT_TRUE(ranAs(atTerminal.cardname.wait(), {.out = promptsAnd({"Ace of Spades"})}));
}

}  // namespace
}  // namespace cardname_test
