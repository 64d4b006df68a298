// SPDX-License-Identifier: MIT
// What cardname asks of the system, seen and upset through strace: how many
// writes it makes, and what it does when a call is interrupted or fails.
// Skipped where strace is missing, and under CARDNAME_TEST_COMMAND, where
// strace would see the emulator's calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cardname_process.h"

namespace cardname_test {
namespace {

// Why the program cannot be traced here, or nullptr.
const char* whyNotTraceable()
{
    if (commandIsGiven()) {
        return "CARDNAME_TEST_COMMAND is set";
    }
    if (!haveProgram("strace")) {
        return "strace is not installed";
    }
    return nullptr;
}

// Runs the program under strace with these options. LeakSanitizer, in a
// sanitizer build, cannot work under a tracer.
Redirects underStrace(std::vector<std::string> options, Redirects redirects = {})
{
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string asan = given != nullptr ? std::string(given) + ":" : std::string();
    setenv("ASAN_OPTIONS", (asan + "detect_leaks=0").c_str(), 1);
    redirects.wrapper = {"strace", "-qq"};
    redirects.wrapper.insert(redirects.wrapper.end(), options.begin(), options.end());
    redirects.wrapper.emplace_back("--");
    return redirects;
}

// The options that log the writes to standard output. With a seccomp filter
// the program stops only for those, not for every read as well, which at a
// 3-byte input buffer takes seconds; the filter needs --follow-forks.
std::vector<std::string> logWritesToStdout(const std::string& log)
{
    return {"--follow-forks", "--seccomp-bpf", "-o", log, "-e", "trace=write", "-P", "@stdout@"};
}

// The sizes of the writes that strace logged, each line after the process
// ID that --follow-forks puts first.
std::vector<std::size_t> writeSizes(const std::string& log)
{
    std::vector<std::size_t> sizes;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t call = line.find_first_not_of("0123456789 ");
        const std::size_t result = line.rfind(") = ");
        if (line.compare(call, 9, "write(1, ") == 0 && result != std::string::npos) {
            sizes.push_back(std::stoul(line.substr(result + 4)));
        }
    }
    return sizes;
}

// How large the blocks are that cardname writes while input is waiting.
constexpr std::size_t outputBlockSize = std::size_t{128} * 1024;
// The longest text that cardname adds to its output at once: a prompt.
constexpr std::size_t longestText = prompt.size();

TEST(Batching, InputFromAFileIsAnsweredInWholeBlocks)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const Batch batch = batchOf(40000);
    const TemporaryFile ids(batch.input);
    const TemporaryFile log;
    const RunResult result =
        runCardname("", underStrace(logWritesToStdout(log.path()), stdinFrom(ids.path())));
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.out, batch.out);
    const std::vector<std::size_t> sizes = writeSizes(log.path());
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.size(), (batch.out.size() + outputBlockSize - 1) / outputBlockSize);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        SCOPED_TRACE("write " + std::to_string(i + 1));
        EXPECT_GT(sizes[i], outputBlockSize - longestText);
        EXPECT_LE(sizes[i], outputBlockSize);
    }
}

TEST(Batching, EachWaitForInputCostsOneWrite)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const TemporaryFile log;
    CardnameProcess cardname(underStrace(logWritesToStdout(log.path())));
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    const std::string answers[] = {"Ace of Spades\n", "2 of Spades\n3 of Spades\n"};
    for (const std::string_view ids : {"1\n", "2 3\n"}) {
        ASSERT_TRUE(cardname.send(ids));
        cardname.readUntil(prompt);
    }
    const RunResult result = cardname.finish();
    EXPECT_EQ(result.exitStatus, 0);
    // The first prompt, then the answers and prompt to each line sent.
    EXPECT_EQ(writeSizes(log.path()).size(), 3U);
}

struct InjectionCase {
    const char* name;
    std::vector<std::string> options;
    bool nonBlockingStdin;
};

void PrintTo(const InjectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class Interrupted : public testing::TestWithParam<InjectionCase> {};

// A call interrupted by a signal is made again: nothing is lost, nothing
// is written twice.
TEST_P(Interrupted, CallsAreRetried)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const InjectionCase& c = GetParam();
    Redirects redirects;
    redirects.nonBlockingStdin = c.nonBlockingStdin;
    CardnameProcess cardname(underStrace(c.options, redirects));
    // The pause makes the program wait for input, and so poll.
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    usleep(20000);
    ASSERT_TRUE(cardname.send("1 x 52\n"));
    const RunResult result = cardname.finish();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, promptsAnd({"Ace of Spades", "", "King of Clubs"}).substr(prompt.size()));
    EXPECT_EQ(result.err, rejected("x"));
    EXPECT_EQ(result.exitStatus, 0);
}

std::vector<std::string> inject(const char* call, const char* stream)
{
    return {"-o",   "/dev/null", "-P",
            stream, "-e",        std::string("inject=") + call + ":error=EINTR:when=1..3"};
}

INSTANTIATE_TEST_SUITE_P(
    Eintr, Interrupted,
    testing::Values(InjectionCase{"ReadOfStdin", inject("read", "@stdin@"), false},
                    InjectionCase{"PollOfNonBlockingStdin", inject("poll", "@stdin@"), true},
                    InjectionCase{"WriteToStdout", inject("write", "@stdout@"), false},
                    InjectionCase{"WriteToStderr", inject("write", "@stderr@"), false}),
    [](const testing::TestParamInfo<InjectionCase>& info) { return info.param.name; });

// The longest text the C library has for an error.
int errorWithLongestReason()
{
    int longest = EIO;
    for (int error = 1; error < 134; ++error) {
        if (std::strlen(std::strerror(error)) > std::strlen(std::strerror(longest))) {
            longest = error;
        }
    }
    return longest;
}

TEST(Failures, FailedCloseOfStdoutIsAWriteFailure)
{
    // Some file systems and devices report a failed write only at close.
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const RunResult result = runCardname(
        "1\n", underStrace({"-o", "/dev/null", "-P", "@stdout@", "-e", "inject=close:error=EIO"}));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, promptsAnd({"Ace of Spades"}));
    EXPECT_EQ(result.err, cannot("write standard output", EIO));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Failures, LongestReasonIsWrittenWhole)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const int error = errorWithLongestReason();
    const std::string inject = "inject=write:error=" + std::to_string(error) + ":when=1";
    const RunResult result =
        runCardname("1\n", underStrace({"-o", "/dev/null", "-P", "@stdout@", "-e", inject}));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, cannot("write standard output", error));
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Failures, FailedWaitForNonBlockingStdinIsAReadFailure)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    Redirects redirects;
    redirects.nonBlockingStdin = true;
    // Standard input stays open and empty, so the program must wait.
    CardnameProcess cardname(underStrace(
        {"-o", "/dev/null", "-P", "@stdin@", "-e", "inject=poll:error=ENOMEM"}, redirects));
    const RunResult result = cardname.wait();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, prompt);
    EXPECT_EQ(result.err, cannot("read standard input", ENOMEM));
    EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
}  // namespace cardname_test
