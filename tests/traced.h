// SPDX-License-Identifier: MIT
// What strace shows and upsets of the system calls cardname makes. A test
// asks for a trace through Redirects::trace and reads RunResult::calls; the
// options here are the ones the tests share.
#pragma once

#include <string>
#include <vector>

#include "cardname_process.h"

namespace cardname_test {

// Why the program cannot be traced here, or nullptr: strace is missing, or
// CARDNAME_TEST_COMMAND is set, where strace would see the emulator's calls.
const char* whyNotTraceable();

// Skips the test where the program cannot be traced.
#define SKIP_WITHOUT_TRACING() \
    if (const char* why = whyNotTraceable(); why != nullptr) GTEST_SKIP() << why

// The options that log the writes to standard output, and only those. With
// a seccomp filter the program stops only for those writes, not for every
// read as well, which at a 3-byte input buffer takes seconds; the filter
// needs --follow-forks.
std::vector<std::string> writesToStdout();

// The options that log every read, write and poll, and then those given.
std::vector<std::string> streamCalls(std::vector<std::string> more = {});

// The options that make a call on a stream of the program's fail as the
// injection says ("write:error=EIO", say), logging only that stream.
std::vector<std::string> injected(const char* stream, const std::string& injection);

// The sizes of the writes that succeeded on a stream.
std::vector<std::size_t> writeSizes(const std::vector<Call>& calls, int stream);

// For the harness: the words that start strace for a child set up as
// given, logging to log, with the names of the child's streams (in, out
// and err are the test's pipe ends for them) put into its options.
std::vector<std::string> straceFor(const Redirects& redirects, const std::string& log, int in,
                                   int out, int err);

// For the harness: the calls on standard input, output and error in
// strace's log.
std::vector<Call> callsLoggedIn(const std::string& log);

}  // namespace cardname_test
