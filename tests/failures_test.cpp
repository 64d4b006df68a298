// When standard input or output fails, cardname says so and exits with 1.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cardname_process.h"

namespace cardname_test {
namespace {

std::string cannot(std::string_view what, int error)
{
    return "cardname: cannot " + std::string(what) + ": " + std::strerror(error) + "\n";
}

struct FailureCase {
    const char* name;
    Redirects redirects;
    std::string out;
    std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportTheFailureAndExitWithOne)
{
    const FailureCase& c = GetParam();
    const RunResult result = runCardname("1\n2\n", c.redirects);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, 1);
}

Redirects stdinFrom(std::string path)
{
    Redirects redirects;
    redirects.stdinPath = std::move(path);
    return redirects;
}

Redirects stdoutTo(std::string path)
{
    Redirects redirects;
    redirects.stdoutPath = std::move(path);
    return redirects;
}

Redirects closed(bool in, bool out)
{
    Redirects redirects;
    redirects.closeStdin = in;
    redirects.closeStdout = out;
    return redirects;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Failures,
    testing::Values(FailureCase{"StdoutFull", stdoutTo("/dev/full"), "",
                                cannot("write standard output", ENOSPC)},
                    FailureCase{"StdoutClosed", closed(false, true), "",
                                cannot("write standard output", EBADF)},
                    FailureCase{"StdinIsADirectory", stdinFrom("/"), std::string(prompt),
                                cannot("read standard input", EISDIR)},
                    FailureCase{"StdinClosed", closed(true, false), std::string(prompt),
                                cannot("read standard input", EBADF)}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(Failures, FailedWriteEndsTheProgramWithoutWaitingForInput)
{
    // Standard input stays open and empty: only a program that gives up at
    // the first failed write exits here.
    CardnameProcess cardname(stdoutTo("/dev/full"));
    const RunResult result = cardname.wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, cannot("write standard output", ENOSPC));
    EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
}  // namespace cardname_test
