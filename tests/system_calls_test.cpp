// SPDX-License-Identifier: MIT
// What cardname asks of the system, seen and upset through strace: how many
// writes it makes, and what it does when a call is interrupted or fails.
// Skipped where strace is missing, and under CARDNAME_TEST_COMMAND, where
// strace would see the emulator's calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The options that log every read, write and poll on the standard streams,
// less those given.
std::vector<std::string> logStreamCalls(const std::string& log, std::vector<std::string> more = {})
{
    std::vector<std::string> options = {"-o", log, "-e", "trace=read,write,poll"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// One system call as strace logged it.
struct Call {
    std::string name;
    int fd = -1;               // the first argument, or for poll the first fd
    long long lastArgument{};  // a size, or poll's timeout
    long long result{};
    std::string error;  // "EAGAIN" and so on, where the call failed
    bool injected = false;

    bool failedWith(std::string_view what) const
    {
        return result == -1 && error == what;
    }
};

// The decimal number at this position of a line of strace's log.
long long numberAt(const std::string& line, std::size_t position)
{
    return std::strtoll(line.c_str() + position, nullptr, 10);
}

// The calls that strace logged on standard input, output and error; a
// process ID that --follow-forks puts first is passed over.
std::vector<Call> streamCalls(const std::string& log)
{
    std::vector<Call> calls;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of("0123456789 ");
        const std::size_t open = line.find('(', start);
        // strace pads the call with blanks before " = ".
        const std::size_t result = line.rfind(" = ");
        if (start == std::string::npos || open == std::string::npos ||
            result == std::string::npos) {
            continue;
        }
        Call call;
        call.name = line.substr(start, open - start);
        const std::size_t fd = call.name == "poll" ? line.find("fd=", open) + 3 : open + 1;
        call.fd = static_cast<int>(numberAt(line, fd));
        const std::size_t last = line.rfind(", ", result);
        call.lastArgument = numberAt(line, last + 2);
        call.result = numberAt(line, result + 3);
        if (call.result == -1) {
            const std::size_t error = result + 6;
            call.error = line.substr(error, line.find(' ', error) - error);
        }
        call.injected = line.find("(INJECTED)") != std::string::npos;
        if (call.fd >= STDIN_FILENO && call.fd <= STDERR_FILENO) {
            calls.push_back(call);
        }
    }
    return calls;
}

// The sizes of the writes that strace logged on standard output.
std::vector<std::size_t> writeSizes(const std::string& log)
{
    std::vector<std::size_t> sizes;
    for (const Call& call : streamCalls(log)) {
        if (call.name == "write" && call.fd == STDOUT_FILENO && call.result >= 0) {
            sizes.push_back(static_cast<std::size_t>(call.result));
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

// Answers that fill the first block to its last byte: 2978 IDs, each
// answered by a prompt and a line of 14 or 15 bytes, leave exactly room for
// the next prompt. A program that writes a block before it must, even by a
// byte, writes a shorter one.
TEST(Batching, ABlockIsFilledToItsLastByte)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    std::string input;
    std::string out;
    for (int i = 0; i < 2978; ++i) {
        const int id = i < 10 ? 11 : 1;  // Jack of Spades, Ace of Spades
        input += std::to_string(id) + "\n";
        out += std::string(prompt) + cardName(id) + "\n";
    }
    out += prompt;
    ASSERT_EQ(out.size(), outputBlockSize);
    input += "2\n";
    out += "2 of Spades\n" + std::string(prompt);
    const TemporaryFile ids(input);
    const TemporaryFile log;
    const RunResult result =
        runCardname("", underStrace(logWritesToStdout(log.path()), stdinFrom(ids.path())));
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.out, out);
    const std::vector<std::size_t> expected = {outputBlockSize, out.size() - outputBlockSize};
    EXPECT_EQ(writeSizes(log.path()), expected);
}

#ifndef CARDNAME_INPUT_BLOCK_SIZE
#define CARDNAME_INPUT_BLOCK_SIZE 131072
#endif
constexpr std::size_t inputBlockSize = CARDNAME_INPUT_BLOCK_SIZE;

// Input from a file of two blocks and a byte takes four reads, the last
// finding its end, each asking for a whole block.
TEST(Batching, InputFromAFileIsReadInWholeBlocks)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    std::string input(2 * inputBlockSize + 1, ' ');
    input.back() = '7';
    const TemporaryFile ids(input);
    const TemporaryFile log;
    const RunResult result =
        runCardname("", underStrace({"-o", log.path(), "-e", "trace=read", "-P", "@stdin@"},
                                    stdinFrom(ids.path())));
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.out, promptsAnd({"7 of Spades"}));
    std::vector<long long> asked;
    std::vector<long long> got;
    for (const Call& call : streamCalls(log.path())) {
        asked.push_back(call.lastArgument);
        got.push_back(call.result);
    }
    const auto block = static_cast<long long>(inputBlockSize);
    EXPECT_EQ(asked, std::vector<long long>(4, block));
    EXPECT_EQ(got, (std::vector<long long>{block, block, 1, 0}));
}

// How the program waits for a descriptor that it may not read or write
// yet: in poll, with no timeout, on that descriptor alone, and once a wait,
// not in a loop. The only other poll is the check whether input is waiting,
// which must not wait at all. Counted in calls rather than CPU time, so that
// a busy machine cannot hide a program that spins.
struct WaitCase {
    const char* name;
    int fd;  // the descriptor waited on
    Redirects redirects;
    // Starts the program, makes it wait about 400 ms, and returns how it ended.
    RunResult (*run)(const Redirects&);
    bool waitsInPoll;        // false where a blocking read does the waiting
    std::size_t inputBytes;  // what the program reads
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr milliseconds waitingTime(400);

void pause()
{
    usleep(static_cast<useconds_t>(waitingTime.count() * 1000));
}

// The writer pauses before sending an ID.
RunResult slowWriter(const Redirects& redirects)
{
    CardnameProcess cardname(redirects);
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    pause();
    EXPECT_TRUE(cardname.send("1\n"));
    RunResult result = cardname.finish();
    result.out = std::string(prompt) + result.out;
    return result;
}

// Far more answers than a pipe holds, which the reader leaves unread until
// the pipe is full, and for a while after.
const Batch& manyAnswers()
{
    static const Batch batch = batchOf(2000);
    return batch;
}

RunResult slowReader(const Redirects& redirects)
{
    const TemporaryFile ids(manyAnswers().input);
    Redirects fromFile = redirects;
    fromFile.stdinPath = ids.path();
    CardnameProcess cardname(fromFile);
    EXPECT_TRUE(cardname.waitUntilPipeIsFull(STDOUT_FILENO));
    pause();
    return cardname.wait();
}

// Rejections, each answered on standard error, more than a pipe holds; their
// prompts still fit into the pipe of standard output.
std::string manyRejections()
{
    std::string input;
    for (int i = 0; i < 2000; ++i) {
        input += "x\n";
    }
    return input;
}

RunResult slowReaderOfRejections(const Redirects& redirects)
{
    const TemporaryFile ids(manyRejections());
    Redirects fromFile = redirects;
    fromFile.stdinPath = ids.path();
    CardnameProcess cardname(fromFile);
    EXPECT_TRUE(cardname.waitUntilPipeIsFull(STDERR_FILENO));
    pause();
    return cardname.wait();
}

Redirects nonBlocking(bool in, bool out, bool err)
{
    Redirects redirects;
    redirects.nonBlockingStdin = in;
    redirects.nonBlockingStdout = out;
    redirects.nonBlockingStderr = err;
    return redirects;
}

class Waiting : public testing::TestWithParam<WaitCase> {};

TEST_P(Waiting, SleepsInOnePollOnTheDescriptorItWaitsFor)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const WaitCase& c = GetParam();
    const TemporaryFile log;
    // Only polls stop the program, so that it fills a pipe as fast as it
    // would untraced, long before the other end comes back.
    const RunResult result = c.run(underStrace(
        {"--follow-forks", "--seccomp-bpf", "-o", log.path(), "-e", "trace=poll"}, c.redirects));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    std::size_t waits = 0;
    std::size_t checks = 0;
    for (const Call& poll : streamCalls(log.path())) {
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
    // One check before each read, and at most a wait for each page that the
    // reader takes from a pipe. While the other end is away, a program that
    // spins polls thousands of times.
    const std::size_t moved = c.fd == STDOUT_FILENO   ? result.out.size()
                              : c.fd == STDERR_FILENO ? result.err.size()
                                                      : 0;
    EXPECT_LE(waits, moved / 4096 + 4);
    EXPECT_LE(checks, c.inputBytes / inputBlockSize + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, Waiting,
    testing::Values(WaitCase{"BlockingStdin", STDIN_FILENO, {}, slowWriter, false, 2},
                    WaitCase{"NonBlockingStdin", STDIN_FILENO, nonBlocking(true, false, false),
                             slowWriter, true, 2},
                    WaitCase{"NonBlockingStdout", STDOUT_FILENO, nonBlocking(false, true, false),
                             slowReader, true, manyAnswers().input.size()},
                    WaitCase{"NonBlockingStderr", STDERR_FILENO, nonBlocking(false, false, true),
                             slowReaderOfRejections, true, manyRejections().size()}),
    [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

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

struct InjectionCase {
    const char* name;
    const char* call;
    const char* stream;  // as the wrapper names it, @stdin@ say
    bool nonBlockingStdin;
};

void PrintTo(const InjectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class Interrupted : public testing::TestWithParam<InjectionCase> {};

// A call interrupted by a signal is made again at once: nothing is lost,
// nothing is written twice. Only the check for waiting input, a poll that
// does not wait, may instead take an interruption for "nothing waiting".
TEST_P(Interrupted, CallsAreMadeAgain)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const InjectionCase& c = GetParam();
    Redirects redirects;
    redirects.nonBlockingStdin = c.nonBlockingStdin;
    const TemporaryFile log;
    const std::string inject = std::string("inject=") + c.call + ":error=EINTR:when=1..3";
    CardnameProcess cardname(
        underStrace(logStreamCalls(log.path(), {"-P", c.stream, "-e", inject}), redirects));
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
    testing::Values(InjectionCase{"ReadOfStdin", "read", "@stdin@", false},
                    InjectionCase{"PollOfNonBlockingStdin", "poll", "@stdin@", true},
                    InjectionCase{"WriteToStdout", "write", "@stdout@", false},
                    InjectionCase{"WriteToStderr", "write", "@stderr@", false}),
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
    // Some file systems and devices report a failed write only at close,
    // each with a reason of its own.
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    for (const int error : {EIO, ENOSPC}) {
        SCOPED_TRACE(std::strerror(error));
        const std::string inject = "inject=close:error=" + std::to_string(error);
        const RunResult result =
            runCardname("1\n", underStrace({"-o", "/dev/null", "-P", "@stdout@", "-e", inject}));
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.out, promptsAnd({"Ace of Spades"}));
        EXPECT_EQ(result.err, cannot("write standard output", error));
        EXPECT_EQ(result.exitStatus, 1);
    }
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
