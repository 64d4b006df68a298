// SPDX-License-Identifier: MIT
// Each diagnostic reaches standard error whole, in a single write, seen
// under strace; where the program cannot be traced, the test skips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cardname_process.h"
#include "traced.h"

namespace cardname_test {
inline namespace {

// Each diagnostic is one write of its whole line, so that lines from
// programs that share standard error (under xargs -P, say) never mix.
TEST(TracedDiagnostics, AreOneWriteEach)
{
    SKIP_WITHOUT_TRACING();
    const struct {
        std::string input;
        Redirects redirects;
        std::vector<std::string> lines;
        std::string out;
        int exitStatus;
    } cases[] = {
        {.input = "x 1 " + std::string(echoLimit + 8, 'y') + "\n",
         .redirects = {},
         .lines = {rejected("x"), rejected(std::string(echoLimit, 'y') + "...")},
         .out = promptsAnd({"", "Ace of Spades", ""}),
         .exitStatus = 0},
        {.input = "1\n",
         .redirects = {.out = {.path = "/dev/full"}},
         .lines = {cannot("write standard output", ENOSPC)},
         .out = "",
         .exitStatus = 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Redirects traced = c.redirects;
        traced.trace = {"-e", "trace=write", "-P", "@stderr@"};
        const RunResult result = runCardname(c.input, traced);
        std::string err;
        std::vector<std::size_t> sizes;
        for (const std::string& line : c.lines) {
            err += line;
            sizes.push_back(line.size());
        }
        EXPECT_TRUE(ranAs(result, {.out = c.out, .err = err, .exitStatus = c.exitStatus}));
        EXPECT_EQ(writeSizes(result.calls, STDERR_FILENO), sizes);
    }
}

}  // namespace
}  // namespace cardname_test
