// SPDX-License-Identifier: MIT
// Batch use: IDs that are already waiting are answered whole and in order
// however standard output is attached, in whole blocks of the build's size,
// one write per block. The writes and reads are counted under strace, and
// those tests skip where the program cannot be traced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cardname_process.h"
#include "named_case.h"
#include "traced.h"

namespace cardname_test {
inline namespace {

// Far more answers than a pipe or socket holds, in many output blocks.
const IDBatch& largeBatch()
{
    static const IDBatch batch = batchOf(40000);
    return batch;
}

// As many IDs in the forms that the fast path leaves to the general
// reader, so that it answers many output blocks too: a sign, leading zeros
// past two digits, both, and an ID glued to the sign of the next.
const IDBatch& generalReaderBatch()
{
    static const IDBatch batch = [] {
        IDBatch general;
        for (int i = 0; i < 40000; ++i) {
            const int id = i % 52 + 1;
            const int next = (id + 25) % 52 + 1;
            const std::string digits = std::to_string(id);
            const std::string forms[] = {"+" + digits, "00" + digits, "+000" + digits,
                                         digits + "+" + std::to_string(next)};
            const bool twoIDs = i % 4 == 3;
            general.input += forms[i % 4] + "\n";
            general.out += std::string(prompt) + cardName(id) + "\n";
            if (twoIDs) {
                general.out += std::string(prompt) + cardName(next) + "\n";
            }
        }
        general.out += prompt;
        return general;
    }();
    return batch;
}

// A batch, a way of attaching standard output, and of running the program
// on the IDs in a file through it.
struct AttachmentCase {
    const char* name;
    RunResult (*run)(const std::string& ids);
    const IDBatch& (*batch)() = largeBatch;
};

RunResult throughAPipe(const std::string& ids)
{
    return runCardname("", {.in = {.path = ids}});
}

RunResult intoAFile(const std::string& ids)
{
    const TemporaryFile names;
    RunResult result = runCardname("", {.in = {.path = ids}, .out = {.path = names.path()}});
    result.out = names.contents();
    return result;
}

// The reader comes once the pipe is full and the program waits to write.
RunResult throughANonBlockingPipeReadLate(const std::string& ids)
{
    CardnameProcess cardname({.in = {.path = ids}, .out = {.nonBlocking = true}});
    EXPECT_TRUE(cardname.waitUntilPipeIsFull(STDOUT_FILENO));
    EXPECT_TRUE(cardname.waitUntilBlockedIn(Blocking::poll, STDOUT_FILENO));
    return cardname.wait();
}

class Batch : public testing::TestWithParam<AttachmentCase> {};

TEST_P(Batch, IsAnsweredWholeAndInOrder)
{
    const IDBatch& batch = GetParam().batch();
    ASSERT_GT(batch.out.size(), 2 * outputBlockSize) << "the batch fills too few blocks";
    const TemporaryFile ids(batch.input);
    EXPECT_TRUE(ranAs(GetParam().run(ids.path()), {.out = batch.out}, GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, Batch,
    testing::Values(
        AttachmentCase{.name = "Pipe", .run = throughAPipe},
        AttachmentCase{.name = "File", .run = intoAFile},
        AttachmentCase{.name = "NonBlockingPipeReadLate", .run = throughANonBlockingPipeReadLate},
        AttachmentCase{
            .name = "GeneralReaderPipe", .run = throughAPipe, .batch = generalReaderBatch},
        AttachmentCase{.name = "GeneralReaderFile", .run = intoAFile, .batch = generalReaderBatch}),
    CaseName());

RunResult throughAPipeWithWritesLogged(const std::string& ids)
{
    return runCardname("", {.in = {.path = ids}, .trace = writesToStdout()});
}

// Input from a file is always waiting, so only a whole block makes the
// program write before the end.
TEST(TracedBatch, IsWrittenInWholeBlocks)
{
    SKIP_WITHOUT_TRACING();
    const IDBatch& batch = largeBatch();
    const TemporaryFile ids(batch.input);
    const RunResult result = throughAPipeWithWritesLogged(ids.path());
    ASSERT_TRUE(ranAs(result, {.out = batch.out}));
    std::vector<std::size_t> expected(batch.out.size() / outputBlockSize, outputBlockSize);
    expected.push_back(batch.out.size() % outputBlockSize);
    EXPECT_EQ(writeSizes(result.calls, STDOUT_FILENO), expected);
}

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
TEST(TracedBatch, EveryBlockIsWholeWhereverItEnds)
{
    SKIP_WITHOUT_TRACING();
    const std::string lastAnswer = std::string(prompt) + cardName(38) + "\n";
    for (std::size_t offset = 0; offset <= lastAnswer.size(); ++offset) {
        SCOPED_TRACE("the block ends " + std::to_string(offset) + " bytes into the answer");
        auto [input, out] = answersOfSize(outputBlockSize - offset);
        input += "38\n";
        out += lastAnswer + std::string(prompt);
        const TemporaryFile ids(input);
        const RunResult result = throughAPipeWithWritesLogged(ids.path());
        ASSERT_TRUE(ranAs(result, {.out = out}));
        const std::vector<std::size_t> expected = {outputBlockSize, out.size() - outputBlockSize};
        EXPECT_EQ(writeSizes(result.calls, STDOUT_FILENO), expected);
    }
}

// Answers that fill a block exactly, the first prompt and each card's line
// with the prompt after it, from IDs that end exactly where a read of input
// ends: the block is whole when the last of them is answered, and is
// written then, before the next read. Blanks before the IDs make them end
// where a read does.
TEST(TracedBatch, AWholeBlockIsWrittenBeforeTheNextRead)
{
    SKIP_WITHOUT_TRACING();
    const IDBatch block = answersOfSize(outputBlockSize - prompt.size());
    const std::size_t reads = (block.input.size() + inputBlockSize - 1) / inputBlockSize;
    const std::string input =
        std::string(reads * inputBlockSize - block.input.size(), ' ') + block.input + "7\n";
    const TemporaryFile ids(input);
    const RunResult result = runCardname("", {.in = {.path = ids.path()}, .trace = streamCalls()});
    ASSERT_TRUE(ranAs(result, {.out = block.out + std::string(prompt) + answer("7 of Spades")}));
    std::size_t readsBefore = 0;
    bool written = false;
    for (const Call& call : result.calls) {
        if (call.name == "write" && call.fd == STDOUT_FILENO) {
            EXPECT_EQ(call.lastArgument, static_cast<long long>(outputBlockSize));
            written = true;
            break;
        }
        readsBefore += call.name == "read" && call.fd == STDIN_FILENO ? 1 : 0;
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(readsBefore, reads) << "the whole block waited for the next read";
}

// Input from a file of two blocks and a byte takes four reads, the last
// finding its end, each asking for a whole block.
TEST(TracedBatch, InputFromAFileIsReadInWholeBlocks)
{
    SKIP_WITHOUT_TRACING();
    std::string input(2 * inputBlockSize + 1, ' ');
    input.back() = '7';
    const TemporaryFile ids(input);
    const RunResult result = runCardname(
        "", {.in = {.path = ids.path()}, .trace = {"-e", "trace=read", "-P", "@stdin@"}});
    ASSERT_TRUE(ranAs(result, {.out = promptsAnd({"7 of Spades"})}));
    std::vector<long long> asked;
    std::vector<long long> got;
    for (const Call& call : result.calls) {
        asked.push_back(call.lastArgument);
        got.push_back(call.result);
    }
    const auto block = static_cast<long long>(inputBlockSize);
    EXPECT_EQ(asked, std::vector<long long>(4, block));
    EXPECT_EQ(got, (std::vector<long long>{block, block, 1, 0}));
}

}  // namespace
}  // namespace cardname_test
