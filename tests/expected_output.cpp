// SPDX-License-Identifier: MIT
#include "expected_output.h"

#include <cstring>

namespace cardname_test {

// Each prompt is written before its answer, so {"", "Ace of Spades"} gives two prompts in a row,
// the card's line and a last prompt; an empty list gives one prompt.
std::string promptsAnd(std::initializer_list<std::string_view> answers)
{
    std::string expected;
    for (const std::string_view answer : answers) {
        expected += prompt;
        if (!answer.empty()) {
            expected += answer;
            expected += '\n';
        }
    }
    expected += prompt;
    return expected;
}

std::string answer(std::string_view card)
{
    return std::string(card) + "\n" + std::string(prompt);
}

std::string rejected(std::string_view shownToken)
{
    return "cardname: '" + std::string(shownToken) + "' is not a card ID from 1 to 52\n";
}

std::string shownCut(std::string_view token)
{
    // A token of exactly echoLimit bytes stays whole; the dots of a longer one come on top of the
    // limit.
    if (token.size() <= echoLimit) {
        return std::string(token);
    }
    return std::string(token.substr(0, echoLimit)) + "...";
}

std::string cannot(std::string_view what, int error)
{
    return "cardname: cannot " + std::string(what) + ": " + std::strerror(error) + "\n";
}

std::string cardName(int id)
{
    static const char* const suits[] = {"Spades", "Hearts", "Diamonds", "Clubs"};
    // Counting from 0 keeps each suit's King in its own suit: 13 gives rank 13 of Spades, 14 gives
    // rank 1 of Hearts. The ID must be from 1 to 52, since suits has four entries.
    const int rank = (id - 1) % 13 + 1;
    std::string name = rank == 1    ? "Ace"
                       : rank == 11 ? "Jack"
                       : rank == 12 ? "Queen"
                       : rank == 13 ? "King"
                                    : std::to_string(rank);
    return name + " of " + suits[(id - 1) / 13];
}

IDBatch batchOf(int count)
{
    IDBatch batch;
    for (int i = 0; i < count; ++i) {
        // IDs start over after 52, so a batch of any length holds valid ones only.
        const int id = i % 52 + 1;
        batch.input += std::to_string(id) + "\n";
        batch.out += std::string(prompt) + cardName(id) + "\n";
    }
    batch.out += prompt;
    return batch;
}

}  // namespace cardname_test
