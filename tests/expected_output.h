// SPDX-License-Identifier: MIT
// What cardname is expected to write, worked out here without it: its
// prompt, a card's name, the answers to a run, its diagnostics, and the
// figures the build gives it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cardname_test {

inline constexpr std::string_view prompt = "Enter a card ID from 1 to 52: ";

// How much the program reads at a time, and how large the blocks are that
// it writes while input is waiting, as the build sets them for both.
inline constexpr std::size_t inputBlockSize = CARDNAME_INPUT_BLOCK_SIZE;
inline constexpr std::size_t outputBlockSize = CARDNAME_OUTPUT_BLOCK_SIZE;

// The most of a rejected token that a diagnostic shows, as the build reads
// it from the program's source.
inline constexpr std::size_t echoLimit = CARDNAME_ECHO_LIMIT;

// The standard output expected for a run that answers these lines in turn:
// a prompt before each, and a last prompt once input ends. An empty answer
// stands for a rejected token, which leaves a bare prompt.
std::string promptsAnd(std::initializer_list<std::string_view> answers);

// A card's line and the prompt after it: what one ID in a dialogue gets.
std::string answer(std::string_view card);

// The diagnostic for a rejected token, as shown (at most echoLimit bytes).
std::string rejected(std::string_view shownToken);

// The token as a diagnostic shows it, cut after echoLimit bytes; shown as
// it is otherwise.
std::string shownCut(std::string_view token);

// The diagnostic for a failed read or write: what failed, and the
// system's text for the error.
std::string cannot(std::string_view what, int error);

// The name of the card with this ID, worked out here without the program.
std::string cardName(int id);

// A batch of IDs, one per line, and the standard output that answers it.
struct IDBatch {
    std::string input;
    std::string out;
};
IDBatch batchOf(int count);

}  // namespace cardname_test
