// SPDX-License-Identifier: MIT
// A single token of any length, digits, letters or blanks, is read in the
// same memory as one short ID.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>

#include "cardname_process.h"
#include "named_case.h"

namespace cardname_test {
inline namespace {

// The most memory the process has held so far, from /proc, in KiB.
long peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// A run of one byte, then what follows it: answered with a card, or
// rejected and shown cut short.
struct LongToken {
    const char* name;
    char repeated;            // sent 256 MiB times
    std::string after;        // what follows the run
    std::string answer = {};  // the card line it must give, or "" for a rejection
    std::string err = {};
};

// Sends the token, waits for the answer and the next prompt, and measures
// the peak memory while the program waits for more input.
long peakAfter(const LongToken& token, std::size_t length)
{
    CardnameProcess cardname;
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    const std::string chunk(std::min<std::size_t>(length, 1 << 20), token.repeated);
    for (std::size_t sent = 0; sent < length; sent += chunk.size()) {
        EXPECT_TRUE(cardname.send(chunk));
    }
    EXPECT_TRUE(cardname.send(token.after));
    const std::string reply = token.answer.empty() ? std::string(prompt) : answer(token.answer);
    EXPECT_EQ(cardname.readUntil(reply), reply);
    const long peak = peakResidentKiB(cardname.programPid());
    EXPECT_TRUE(ranAs(cardname.finish(), {.out = std::string(prompt) + reply, .err = token.err},
                      token.name));
    return peak;
}

class LongTokensInMemory : public testing::TestWithParam<LongToken> {};

TEST_P(LongTokensInMemory, AreAnsweredInTheMemoryOfAShortOne)
{
    const long baseline =
        peakAfter({.name = "OneID", .repeated = '1', .after = "\n", .answer = "Ace of Spades"}, 1);
    const long peak = peakAfter(GetParam(), std::size_t{256} << 20);
    ASSERT_GT(baseline, 0);
    RecordProperty("baseline_kib", std::to_string(baseline));
    RecordProperty("peak_kib", std::to_string(peak));
    EXPECT_LE(peak, baseline + 1024) << "baseline " << baseline << " KiB";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LongTokensInMemory,
    testing::Values(
        LongToken{.name = "Digits",
                  .repeated = '9',
                  .after = "\n",
                  .err = rejected(std::string(echoLimit, '9') + "...")},
        LongToken{
            .name = "ZerosThenSeven", .repeated = '0', .after = "7\n", .answer = "7 of Spades"},
        LongToken{.name = "Letters",
                  .repeated = 'a',
                  .after = "\n",
                  .err = rejected(std::string(echoLimit, 'a') + "...")},
        LongToken{.name = "Blanks", .repeated = ' ', .after = "1\n", .answer = "Ace of Spades"}),
    CaseName());

}  // namespace
}  // namespace cardname_test
