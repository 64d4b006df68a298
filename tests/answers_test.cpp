// SPDX-License-Identifier: MIT
// What cardname writes for a given input, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "cardname_process.h"
#include "named_case.h"

namespace cardname_test {
inline namespace {

// A row: its name, the input, and what the program must write for it. The
// helpers from cardname_process.h spell the output out:
// - promptsAnd({...}) is standard output for a run that answers each entry
//   in turn: a prompt before each, and the last prompt once input ends. An
//   entry "" stands for a rejected token, whose answer goes to standard
//   error and leaves a bare prompt here;
// - rejected("x") is the diagnostic for the token x, as shown (at most
//   echoLimit bytes); one per "" entry, in order, make up standard error.
// A new case is one more row in the table of valid or of bad input.
struct AnswerCase {
    const char* name;
    std::string input;
    std::string out;
    std::string err = {};  // nothing unless the row says
};

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, MatchStdoutStderrAndExitStatus)
{
    const AnswerCase& c = GetParam();
    EXPECT_TRUE(ranAs(runCardname(c.input), {.out = c.out, .err = c.err}, c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, Answers,
    testing::Values(
        AnswerCase{.name = "TellingRows",
                   .input = "1\n10\n11\n13\n14\n26\n27\n39\n40\n51\n52\n",
                   .out = promptsAnd({"Ace of Spades", "10 of Spades", "Jack of Spades",
                                      "King of Spades", "Ace of Hearts", "King of Hearts",
                                      "Ace of Diamonds", "King of Diamonds", "Ace of Clubs",
                                      "Queen of Clubs", "King of Clubs"})},
        AnswerCase{
            .name = "EveryRankOfOneSuit",
            .input = "27 28 29 30 31 32 33 34 35 36 37 38 39\n",
            .out = promptsAnd({"Ace of Diamonds", "2 of Diamonds", "3 of Diamonds", "4 of Diamonds",
                               "5 of Diamonds", "6 of Diamonds", "7 of Diamonds", "8 of Diamonds",
                               "9 of Diamonds", "10 of Diamonds", "Jack of Diamonds",
                               "Queen of Diamonds", "King of Diamonds"})},
        AnswerCase{.name = "SuitBoundaries",
                   .input = "13 14 25 26 38 39 40 41\n",
                   .out = promptsAnd({"King of Spades", "Ace of Hearts", "Queen of Hearts",
                                      "King of Hearts", "Queen of Diamonds", "King of Diamonds",
                                      "Ace of Clubs", "2 of Clubs"})},
        AnswerCase{.name = "SeveralIDsOnALine",
                   .input = "1 52\n",
                   .out = promptsAnd({"Ace of Spades", "King of Clubs"})},
        AnswerCase{.name = "BlankLinesTabsAndEveryWhiteSpace",
                   .input = "\n\n \t 5\t\v\f\r\n 6\n\n",
                   .out = promptsAnd({"5 of Spades", "6 of Spades"})},
        AnswerCase{.name = "BlanksAroundAnID",
                   .input = "  \t27 \t \n",
                   .out = promptsAnd({"Ace of Diamonds"})},
        AnswerCase{.name = "CRLFLineEnds",
                   .input = "1\r\n2\r\n",
                   .out = promptsAnd({"Ace of Spades", "2 of Spades"})},
        AnswerCase{.name = "PlusSignAndLeadingZeros",
                   .input = "+7 007 +0000000000000000000000000000000000000052\n",
                   .out = promptsAnd({"7 of Spades", "7 of Spades", "King of Clubs"})},
        AnswerCase{.name = "NoFinalLineEnd",
                   .input = "1\n12",
                   .out = promptsAnd({"Ace of Spades", "Queen of Spades"})},
        AnswerCase{.name = "EmptyInput", .input = "", .out = promptsAnd({})},
        AnswerCase{.name = "OnlyWhiteSpace", .input = " \n\t\n", .out = promptsAnd({})}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    BadInput, Answers,
    testing::Values(AnswerCase{.name = "OutOfRange",
                               .input = "0 53 -1 -0 +053 2147483647 2147483648 99999999999\n",
                               .out = promptsAnd({"", "", "", "", "", "", "", ""}),
                               .err = rejected("0") + rejected("53") + rejected("-1") +
                                      rejected("-0") + rejected("+053") + rejected("2147483647") +
                                      rejected("2147483648") + rejected("99999999999")},
                    AnswerCase{.name = "NotANumber",
                               .input = "x + - --5 .5 +x abc12 0x1A\n",
                               .out = promptsAnd({"", "", "", "", "", "", "", "", ""}),
                               .err = rejected("x") + rejected("+") + rejected("-") +
                                      rejected("--5") + rejected(".5") + rejected("+x") +
                                      rejected("abc12") + rejected("0") + rejected("x1A")},
                    AnswerCase{.name = "NumberGluedToText",
                               .input = "12abc 5- 3+4\n",
                               .out = promptsAnd({"Queen of Spades", "", "5 of Spades", "",
                                                  "3 of Spades", "4 of Spades"}),
                               .err = rejected("abc") + rejected("-")},
                    // The tokens that the manual page gives as examples.
                    AnswerCase{.name = "TheManualsExamples",
                               .input = "12abc 5+3 5- +7 007 " + std::string(100, '0') +
                                        "7 0 -0 +053 99999999999999999999 --5 .5 - 1 x 52\n",
                               .out = promptsAnd({"Queen of Spades", "", "5 of Spades",
                                                  "3 of Spades", "5 of Spades", "", "7 of Spades",
                                                  "7 of Spades", "7 of Spades", "", "", "", "", "",
                                                  "", "", "Ace of Spades", "", "King of Clubs"}),
                               .err = rejected("abc") + rejected("-") + rejected("0") +
                                      rejected("-0") + rejected("+053") +
                                      rejected("99999999999999999999") + rejected("--5") +
                                      rejected(".5") + rejected("-") + rejected("x")},
                    AnswerCase{.name = "NothingValidIsLost",
                               .input = "1 x 52\n",
                               .out = promptsAnd({"Ace of Spades", "", "King of Clubs"}),
                               .err = rejected("x")},
                    AnswerCase{.name = "RejectedTokenAtEndOfInput",
                               .input = "7 seven",
                               .out = promptsAnd({"7 of Spades", ""}),
                               .err = rejected("seven")},
                    AnswerCase{.name = "ControlBytesShownAsQuestionMarks",
                               .input = "\x1b[31m\x7f\x80\xff\x01ok\n",
                               .out = promptsAnd({""}),
                               .err = rejected("?[31m????ok")},
                    AnswerCase{.name = "TokenAtTheLimitShownWhole",
                               .input = std::string(echoLimit, 'a') + "\n",
                               .out = promptsAnd({""}),
                               .err = rejected(std::string(echoLimit, 'a'))},
                    AnswerCase{.name = "LongerTokensCutAtTheLimit",
                               .input = std::string(echoLimit + 1, 'b') + " " +
                                        std::string(echoLimit + 8, '9') + "\n",
                               .out = promptsAnd({"", ""}),
                               .err = rejected(std::string(echoLimit, 'b') + "...") +
                                      rejected(std::string(echoLimit, '9') + "...")}),
    CaseName());

// With both streams on one pipe, each diagnostic comes between the answer
// before the rejected token and the prompt after it.
TEST(Answers, DiagnosticKeepsItsPlaceAmongTheAnswers)
{
    const RunResult result = runCardname("1 x 2\n", {.stderrToStdout = true});
    const std::string p(prompt);
    EXPECT_TRUE(ranAs(
        result, {.out = p + "Ace of Spades\n" + p + rejected("x") + p + "2 of Spades\n" + p}));
}

}  // namespace
}  // namespace cardname_test
