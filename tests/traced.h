// SPDX-License-Identifier: MIT
// Runs cardname under strace, which shows and upsets the system calls it
// makes, and reads back what strace logged.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "cardname_process.h"

namespace cardname_test {

// Why the program cannot be traced here, or nullptr: strace is missing, or
// CARDNAME_TEST_COMMAND is set, where strace would see the emulator's calls.
const char* whyNotTraceable();

// Runs the program under strace with these options. LeakSanitizer, in a
// sanitizer build, cannot work under a tracer, so it is turned off.
Redirects underStrace(std::vector<std::string> options, Redirects redirects = {});

// The options that log the writes to standard output, and only those.
std::vector<std::string> logWritesToStdout(const std::string& log);

// The options that log every read, write and poll, and then those given.
std::vector<std::string> logStreamCalls(const std::string& log, std::vector<std::string> more = {});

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

// The calls that strace logged on standard input, output and error.
std::vector<Call> streamCalls(const std::string& log);

// The sizes of the writes to standard output, or to the stream given, that
// strace logged.
std::vector<std::size_t> writeSizes(const std::string& log, int stream = STDOUT_FILENO);

}  // namespace cardname_test
