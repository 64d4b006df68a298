// SPDX-License-Identifier: MIT
#include "quoting.h"

#include <algorithm>

namespace cardname_test {

// Doubling the backslash keeps the result unambiguous: a backslash followed by n in the input
// shows as \\n, a real line feed as \n.
std::string escaped(std::string_view bytes)
{
    std::string shown;
    for (const char c : bytes) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and index
        // digits out of range. As unsigned it gives 0xC3 >> 4 = 12, 'c', and 0xC3 & 0xF = 3, so
        // \xc3.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (byte >= 0x20 && byte <= 0x7E) {
            shown += c;
        } else {
            constexpr std::string_view digits = "0123456789abcdef";
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0xF];
        }
    }
    return shown;
}

std::string inQuotes(std::string_view bytes)
{
    std::string text = "\"";
    text += escaped(bytes);
    text += '"';
    return text;
}

namespace {

// A few bytes from at, escaped.
std::string excerpt(std::string_view bytes, std::size_t at)
{
    constexpr std::size_t around = 24;
    // At byte 100 this shows bytes 76 to 123; at byte 10 it starts from 0. Since at never exceeds
    // the size, substr cannot throw, and it cuts the count at the end.
    const std::size_t from = at > around ? at - around : 0;
    return inQuotes(bytes.substr(from, 2 * around));
}

}  // namespace

testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected)
{
    // Stops at the end of the shorter output, so "ab" against "abc" differs at byte 2. Bytes count
    // from 0, lines from 1.
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end()) {
        return testing::AssertionSuccess();
    }
    const auto at = static_cast<std::size_t>(a - actual.begin());
    const auto line = std::count(actual.begin(), a, '\n') + 1;
    return testing::AssertionFailure()
           << "the outputs first differ at byte " << at << ", on line " << line << " (sizes "
           << actual.size() << " and " << expected.size() << " expected)\n  got      "
           << excerpt(actual, at) << "\n  expected " << excerpt(expected, at);
}

std::string shellQuoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so they are closed, a quote is added, and
        // they are reopened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace cardname_test
