// SPDX-License-Identifier: MIT
#include "traced.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "test_labels.h"

namespace cardname_test {
namespace {

// The decimal number at this position of a line of strace's log.
long long numberAt(const std::string& line, std::size_t position)
{
    return std::strtoll(line.c_str() + position, nullptr, 10);
}

}  // namespace

// LeakSanitizer, in a sanitizer build, cannot work under a tracer, so it is
// turned off.
std::vector<std::string> straceFor(const Redirects& redirects, const std::string& log, int in,
                                   int out, int err)
{
    useLabel("traced", "traces the program's system calls");
    // Set once, before the first traced child starts.
    static const bool leaksUnchecked = [] {
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string asan = given != nullptr ? std::string(given) + ":" : std::string();
        return setenv("ASAN_OPTIONS", (asan + "detect_leaks=0").c_str(), 1) == 0;
    }();
    static_cast<void>(leaksUnchecked);
    const auto streamName = [](const Stream& stream, int pipeEnd) {
        return !stream.path.empty() ? stream.path : nameOf(stream.handedOver(pipeEnd));
    };
    std::vector<std::string> words = {"strace", "-qq", "-o", log};
    words.insert(words.end(), redirects.trace.begin(), redirects.trace.end());
    words.emplace_back("--");
    for (std::string& word : words) {
        if (word == "@stdin@") {
            word = streamName(redirects.in, in);
        } else if (word == "@stdout@") {
            word = streamName(redirects.out, out);
        } else if (word == "@stderr@") {
            word = redirects.stderrToStdout ? nameOf(out) : streamName(redirects.err, err);
        }
    }
    return words;
}

std::vector<std::size_t> writeSizes(const std::vector<Call>& calls, int stream)
{
    std::vector<std::size_t> sizes;
    for (const Call& call : calls) {
        if (call.name == "write" && call.fd == stream && call.result >= 0) {
            sizes.push_back(static_cast<std::size_t>(call.result));
        }
    }
    return sizes;
}

const char* whyNotTraceable()
{
    if (commandIsGiven()) {
        return "CARDNAME_TEST_COMMAND is set";
    }
    if (!haveProgram("strace")) {
        return "strace is not installed";
    }
    // A seccomp profile, a container or a tracer already in place forbids
    // ptrace; strace then fails at once, whatever it is asked to trace. It
    // is tried on a program of its own, true(1), so that a cardname that
    // fails fails its tests instead of making them skip.
    static const bool traces = [] {
        std::vector<std::string> words = {"strace", "-qq",        "-o", "/dev/null",
                                          "-e",     "trace=none", "--", "true"};
        const std::vector<char*> argv = argvOf(words);
        pid_t child = -1;
        if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            return false;
        }
        int status = 0;
        return waitpid(child, &status, 0) == child && terminationOf(status).exitStatus == 0;
    }();
    return traces ? nullptr : "strace cannot trace here (ptrace is not permitted)";
}

std::vector<std::string> writesToStdout()
{
    return {"--follow-forks", "--seccomp-bpf", "-e", "trace=write", "-P", "@stdout@"};
}

std::vector<std::string> streamCalls(std::vector<std::string> more)
{
    std::vector<std::string> options = {"-e", "trace=read,write,poll"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

std::vector<std::string> injected(const char* stream, const std::string& injection)
{
    return {"-P", stream, "-e", "inject=" + injection};
}

// A process ID that --follow-forks puts first is passed over.
std::vector<Call> callsLoggedIn(const std::string& log)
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
        call.injected = line.find("(INJECTED)") != std::string::npos;
        if (call.fd >= STDIN_FILENO && call.fd <= STDERR_FILENO) {
            calls.push_back(call);
        }
    }
    return calls;
}

}  // namespace cardname_test
