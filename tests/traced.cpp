// SPDX-License-Identifier: MIT
#include "traced.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace cardname_test {
namespace {

// The decimal number at this position of a line of strace's log.
long long numberAt(const std::string& line, std::size_t position)
{
    return std::strtoll(line.c_str() + position, nullptr, 10);
}

}  // namespace

const char* whyNotTraceable()
{
    if (commandIsGiven()) {
        return "CARDNAME_TEST_COMMAND is set";
    }
    if (!haveProgram("strace")) {
        return "strace is not installed";
    }
    // A seccomp profile, a container or a tracer already in place forbids
    // ptrace; strace then fails at once, whatever it is asked to trace.
    static const bool traces = [] {
        return runCardname("", underStrace({"-o", "/dev/null"})).exitStatus == 0;
    }();
    return traces ? nullptr : "strace cannot trace here (ptrace is not permitted)";
}

Redirects underStrace(std::vector<std::string> options, Redirects redirects)
{
    // Set once, before the first traced child starts.
    static const bool leaksUnchecked = [] {
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string asan = given != nullptr ? std::string(given) + ":" : std::string();
        return setenv("ASAN_OPTIONS", (asan + "detect_leaks=0").c_str(), 1) == 0;
    }();
    static_cast<void>(leaksUnchecked);
    redirects.wrapper = {"strace", "-qq"};
    redirects.wrapper.insert(redirects.wrapper.end(), options.begin(), options.end());
    redirects.wrapper.emplace_back("--");
    return redirects;
}

// With a seccomp filter the program stops only for those writes, not for
// every read as well, which at a 3-byte input buffer takes seconds; the
// filter needs --follow-forks.
std::vector<std::string> logWritesToStdout(const std::string& log)
{
    return {"--follow-forks", "--seccomp-bpf", "-o", log, "-e", "trace=write", "-P", "@stdout@"};
}

std::vector<std::string> logStreamCalls(const std::string& log, std::vector<std::string> more)
{
    std::vector<std::string> options = {"-o", log, "-e", "trace=read,write,poll"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// A process ID that --follow-forks puts first is passed over.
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

std::vector<std::size_t> writeSizes(const std::string& log, int stream)
{
    std::vector<std::size_t> sizes;
    for (const Call& call : streamCalls(log)) {
        if (call.name == "write" && call.fd == stream && call.result >= 0) {
            sizes.push_back(static_cast<std::size_t>(call.result));
        }
    }
    return sizes;
}

}  // namespace cardname_test
