// SPDX-License-Identifier: MIT
// The one deadline of every wait in the suite, and waiting on a condition
// under it: a test waits for what it needs, never for a guessed time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace cardname_test {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How long any wait of the harness lasts before the test fails: so long
// that only a hung program meets it, on the slowest and busiest builder.
// CARDNAME_TEST_DEADLINE gives it in seconds, for an emulator say; the
// default is 120. Each wait polls its own condition, so a correct program
// passes however slow it is, only later.
milliseconds deadline();

// Polls holds until it is true, and fails once the deadline passes, naming
// what was awaited and, where seen is given, what had been seen by then.
testing::AssertionResult waitFor(std::string_view what, const std::function<bool()>& holds,
                                 const std::function<std::string()>& seen = {});

// How a failure's message starts where a wait met the deadline.
std::string waitedInVainFor(std::string_view what);

// What is left of the deadline given, in milliseconds, for poll; 0 once it
// has passed.
int remainingMs(Clock::time_point deadline);

}  // namespace cardname_test
