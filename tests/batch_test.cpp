// SPDX-License-Identifier: MIT
// Batch use: IDs that are already waiting are answered whole and in order
// however standard output is attached, in blocks of 128 KiB, one write per
// block; a dialogue costs one write per wait for input. The writes and reads
// are counted under strace, and those tests skip where strace is missing or
// CARDNAME_TEST_COMMAND is set.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cardname_process.h"
#include "named_case.h"
#include "traced.h"

namespace cardname_test {
namespace {

// Far more answers than a pipe or socket holds, in many output blocks.
const IDBatch& largeBatch()
{
    static const IDBatch batch = batchOf(40000);
    return batch;
}

// A way of attaching standard output, and of running the program on the
// IDs in a file through it. A traced run logs to the file given.
struct AttachmentCase : NamedCase {
    RunResult (*run)(const std::string& ids, const std::string& log);
    bool traced;
};

RunResult throughAPipe(const std::string& ids, const std::string& /*log*/)
{
    return runCardname("", stdinFrom(ids));
}

// The reader comes late, so writes find the pipe full.
RunResult throughANonBlockingPipeReadLate(const std::string& ids, const std::string& /*log*/)
{
    Redirects redirects = stdinFrom(ids);
    redirects.nonBlockingStdout = true;
    CardnameProcess cardname(redirects);
    usleep(200000);
    return cardname.wait();
}

// The program is stopped and continued twice while it waits to write. The
// write under way at the first stop has moved some bytes and returns their
// count; the next finds the socket full and, with a time-out set on the
// socket, fails with EINTR at the second stop.
RunResult throughASocketStoppedTwice(const std::string& ids, const std::string& /*log*/)
{
    SocketPair output(SO_SNDTIMEO);
    EXPECT_GE(output.mine, 0);
    Redirects redirects = stdinFrom(ids);
    redirects.stdoutFd = output.theirs;
    CardnameProcess cardname(redirects);
    closeIfOpen(output.theirs);
    usleep(100000);
    EXPECT_TRUE(stopAndContinue(cardname.pid()));
    usleep(20000);
    EXPECT_TRUE(stopAndContinue(cardname.pid()));
    const std::string out = readFrom(output.mine, "", milliseconds(20000));
    RunResult result = cardname.wait();
    result.out = out;
    return result;
}

RunResult throughAPipeWithWritesLogged(const std::string& ids, const std::string& log)
{
    return runCardname("", underStrace(logWritesToStdout(log), stdinFrom(ids)));
}

class Batch : public testing::TestWithParam<AttachmentCase> {};

TEST_P(Batch, IsAnsweredWholeAndInOrder)
{
    const AttachmentCase& c = GetParam();
    if (const char* why = whyNotTraceable(); c.traced && why != nullptr) {
        GTEST_SKIP() << why;
    }
    const IDBatch& batch = largeBatch();
    const TemporaryFile ids(batch.input);
    const TemporaryFile log;
    const RunResult result = c.run(ids.path(), log.path());
    ASSERT_FALSE(result.timedOut);
    ASSERT_TRUE(sameBytes(result.out, batch.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    if (!c.traced) {
        return;
    }
    // Input from a file is always waiting, so only a whole block makes the
    // program write before the end.
    std::vector<std::size_t> expected(batch.out.size() / outputBlockSize, outputBlockSize);
    expected.push_back(batch.out.size() % outputBlockSize);
    EXPECT_EQ(writeSizes(log.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, Batch,
    testing::Values(AttachmentCase{{"Pipe"}, throughAPipe, false},
                    AttachmentCase{
                        {"NonBlockingPipeReadLate"}, throughANonBlockingPipeReadLate, false},
                    AttachmentCase{{"SocketStoppedTwice"}, throughASocketStoppedTwice, false},
                    AttachmentCase{{"PipeInWholeBlocks"}, throughAPipeWithWritesLogged, true}),
    CaseName());

// IDs whose answers, each a prompt and a line, come to exactly size bytes:
// Ace of Spades lines of 14 bytes, and as many Jack of Spades lines of 15
// as make up the rest.
IDBatch answersOfSize(std::size_t size)
{
    const std::size_t shortAnswer = prompt.size() + cardName(1).size() + 1;
    const std::size_t count = size / shortAnswer;
    const std::size_t longer = size % shortAnswer;
    EXPECT_LE(longer, count);
    IDBatch batch;
    for (std::size_t i = 0; i < count; ++i) {
        const int id = i < longer ? 11 : 1;
        batch.input += std::to_string(id) + "\n";
        batch.out += std::string(prompt) + cardName(id) + "\n";
    }
    return batch;
}

// The first block ends at every offset within an answer, a prompt and the
// line Queen of Diamonds, and at its end: whatever the offset, the program
// writes the whole block first, then the rest at the end of input. A
// program that writes a block before it must, or past it, writes other
// sizes.
TEST(Batch, EveryBlockIsWholeWhereverItEnds)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const std::string lastAnswer = std::string(prompt) + cardName(38) + "\n";
    for (std::size_t offset = 0; offset <= lastAnswer.size(); ++offset) {
        SCOPED_TRACE("the block ends " + std::to_string(offset) + " bytes into the answer");
        auto [input, out] = answersOfSize(outputBlockSize - offset);
        input += "38\n";
        out += lastAnswer + std::string(prompt);
        const TemporaryFile ids(input);
        const TemporaryFile log;
        const RunResult result = throughAPipeWithWritesLogged(ids.path(), log.path());
        ASSERT_FALSE(result.timedOut);
        ASSERT_TRUE(sameBytes(result.out, out));
        const std::vector<std::size_t> expected = {outputBlockSize, out.size() - outputBlockSize};
        EXPECT_EQ(writeSizes(log.path()), expected);
    }
}

// Input from a file of two blocks and a byte takes four reads, the last
// finding its end, each asking for a whole block.
TEST(Batch, InputFromAFileIsReadInWholeBlocks)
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

TEST(Batch, EachWaitForInputCostsOneWrite)
{
    if (const char* why = whyNotTraceable()) {
        GTEST_SKIP() << why;
    }
    const TemporaryFile log;
    CardnameProcess cardname(underStrace(logWritesToStdout(log.path())));
    EXPECT_EQ(cardname.readUntil(prompt), prompt);
    for (const std::string_view ids : {"1\n", "2 3\n"}) {
        ASSERT_TRUE(cardname.send(ids));
        cardname.readUntil(prompt);
    }
    const RunResult result = cardname.finish();
    EXPECT_EQ(result.exitStatus, 0);
    // The first prompt, then the answers and prompt to each line sent.
    EXPECT_EQ(writeSizes(log.path()).size(), 3U);
}

TEST(Batch, DiagnosticKeepsItsPlaceAmongTheAnswers)
{
    Redirects oneStream;
    oneStream.stderrToStdout = true;
    const RunResult result = runCardname("1 x 2\n", oneStream);
    ASSERT_FALSE(result.timedOut);
    const std::string p(prompt);
    EXPECT_EQ(result.out, p + "Ace of Spades\n" + p + rejected("x") + p + "2 of Spades\n" + p);
    EXPECT_EQ(result.exitStatus, 0);
}

}  // namespace
}  // namespace cardname_test
