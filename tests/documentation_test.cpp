// SPDX-License-Identifier: MIT
// The examples in README.md and the manual page are what cardname really
// prints: each is run at a terminal, as the reader would run it, and the
// screen is compared with the example line by line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cardname_process.h"
#include "terminal_session.h"

namespace cardname_test {
namespace {

struct Example {
    std::string command;             // what follows "$ " on the first line
    std::vector<std::string> lines;  // what the screen shows after it
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The text a roff line shows, for the escapes the manual's examples use.
std::string plainText(std::string line)
{
    for (const char* font : {"\\fB", "\\fI", "\\fP", "\\fR", "\\&"}) {
        replaceAll(line, font, "");
    }
    replaceAll(line, "\\(aq", "'");
    replaceAll(line, "\\-", "-");
    replaceAll(line, "\\e", "\\");
    return line;
}

// The shell sessions among the blocks between begin and end lines: blocks
// whose first line is a command after "$ ". The shell's next prompt, a last
// line "$", only shows that the screen is on a fresh line.
std::vector<Example> examplesIn(const std::string& text, std::string_view begin,
                                std::string_view end, bool roff)
{
    std::vector<Example> examples;
    std::vector<std::string> block;
    bool inBlock = false;
    for (const std::string& line : linesOf(text)) {
        if (!inBlock) {
            inBlock = line.rfind(begin, 0) == 0;
            block.clear();
            continue;
        }
        if (line != end) {
            block.push_back(roff ? plainText(line) : line);
            continue;
        }
        inBlock = false;
        if (!block.empty() && block.front().rfind("$ ", 0) == 0) {
            Example example{block.front().substr(2), {block.begin() + 1, block.end()}};
            if (!example.lines.empty() && example.lines.back() == "$") {
                example.lines.pop_back();
            }
            examples.push_back(example);
        }
    }
    return examples;
}

// The screen as lines, without the blanks that end some of them (the
// documents do not show those).
std::vector<std::string> screenLines(std::string screen)
{
    replaceAll(screen, "\r\n", "\n");
    std::vector<std::string> lines = linesOf(screen);
    for (std::string& line : lines) {
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Runs the example at a terminal. Each line that is the prompt followed by
// one of typed, in order, is where that is typed, once the screen has come
// to it; at the example's last prompt, Ctrl-D then ends the input.
void expectScreenMatches(Example example, const std::vector<std::string>& typed)
{
    SCOPED_TRACE("$ " + example.command);
    const std::vector<std::string> lines = example.lines;
    replaceAll(example.command, "./build/cardname", "cardname");
    TerminalSession session(example.command);
    ASSERT_TRUE(session.started());
    std::string screen;
    const auto readUntilPromptOf = [&](std::size_t line) {
        const std::string before = line == 0 ? "" : lines[line - 1] + "\r\n";
        screen += session.readUntil(before + std::string(prompt));
    };
    std::size_t line = 0;
    for (const std::string& keys : typed) {
        while (line < lines.size() && lines[line] != std::string(prompt) + keys) {
            ++line;
        }
        ASSERT_LT(line, lines.size()) << "no line where " << keys << " is typed";
        readUntilPromptOf(line);
        ASSERT_TRUE(session.type(keys + "\n"));
    }
    if (!typed.empty()) {
        readUntilPromptOf(lines.size() - 1);
        ASSERT_TRUE(session.type("\x04"));
    }
    screen += session.readUntil("");
    EXPECT_EQ(joined(screenLines(screen)), joined(lines));
    EXPECT_EQ(session.exitStatus(), 0);
}

// Typed in the terminal sessions that both documents show.
std::vector<std::string> sessionKeys()
{
    return {"27", "1 52", "0"};
}

TEST(Documentation, ReadmeExamplesAreWhatTheProgramPrints)
{
    const std::vector<Example> examples =
        examplesIn(fileContents(CARDNAME_README), "```", "```", false);
    ASSERT_EQ(examples.size(), 1U);
    expectScreenMatches(examples[0], sessionKeys());
}

TEST(Documentation, ManualExamplesAreWhatTheProgramPrints)
{
    const std::vector<Example> examples =
        examplesIn(fileContents(CARDNAME_MANUAL), ".nf", ".fi", true);
    ASSERT_EQ(examples.size(), 3U);
    expectScreenMatches(examples[0], sessionKeys());
    expectScreenMatches(examples[1], {});
    expectScreenMatches(examples[2], {});
}

}  // namespace
}  // namespace cardname_test
