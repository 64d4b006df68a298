// SPDX-License-Identifier: MIT
// Bytes as a failure's message shows them, and words as a shell reads them
// back: every message of the suite quotes bytes through these.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace cardname_test {

// The bytes as a test's message shows them: printable ASCII as it is, a
// line feed as \n, a backslash doubled, any other byte as \xNN.
std::string escaped(std::string_view bytes);

// The bytes escaped, in double quotes, for a failure's message.
std::string inQuotes(std::string_view bytes);

// Whether two outputs are the same, for outputs too large to print: where
// they differ, says at which byte and line they first do, with a few bytes
// of each around it, in memory that does not grow with their size.
testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected);

// The word as sh reads it back, quoted.
std::string shellQuoted(const std::string& word);

}  // namespace cardname_test
