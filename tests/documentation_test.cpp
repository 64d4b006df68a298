// SPDX-License-Identifier: MIT
// The examples in README.md, HACKING.md and the manual page are what
// cardname really prints: each is run at a terminal, as the reader would run
// it, and the screen is compared with the example line by line, down to the
// fresh line that the shell's next prompt starts on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cardname_process.h"
#include "terminal_session.h"

namespace cardname_test {
inline namespace {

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
// whose first line is a command after "$ ", which goes on in any lines after
// "> ", as the shell shows a command of several lines. The shell's next
// prompt, a last line "$", shows that the screen is then on a fresh line;
// every session ends with it.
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
            std::string command = block.front().substr(2);
            auto output = block.begin() + 1;
            for (; output != block.end() && output->rfind("> ", 0) == 0; ++output) {
                command.append("\n").append(*output, 2);
            }
            examples.push_back({command, {output, block.end()}});
        }
    }
    return examples;
}

// The screen as text, without the blanks that end some of its lines (the
// documents do not show those), ending in a line end where the screen ends
// on a fresh line.
std::string screenText(std::string screen)
{
    replaceAll(screen, "\r\n", "\n");
    std::string text;
    for (const std::string& line : linesOf(screen)) {
        text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    if (!screen.empty() && screen.back() != '\n') {
        text.pop_back();
    }
    return text;
}

// The run with its screen as the documents show it.
RunResult asShown(RunResult result)
{
    result.out = screenText(result.out);
    return result;
}

// The example's screen: its lines up to the shell's next prompt, each
// ended.
std::string exampleText(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t line = 0; line + 1 < lines.size(); ++line) {
        text += lines[line] + "\n";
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
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "$") << "the example does not end at the shell's next prompt";
    replaceAll(example.command, "./build/cardname", "cardname");
    TerminalSession session(example.command);
    ASSERT_TRUE(session.started());
    const auto readUntilPromptOf = [&](std::size_t line) {
        const std::string before = line == 0 ? "" : lines[line - 1] + "\r\n";
        session.readUntil(before + std::string(prompt));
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
        readUntilPromptOf(lines.size() - 2);
        ASSERT_TRUE(session.type("\x04"));
    }
    EXPECT_TRUE(ranAs(asShown(session.wait()), {.out = exampleText(lines)}));
}

// The commands that a shell command line runs: the first word of each
// simple command of its pipelines and lists, past any variable settings,
// once quoted text and redirections are taken out.
std::vector<std::string> commandsIn(std::string line)
{
    static const std::regex quoted(R"('[^']*'|"[^"]*")");
    static const std::regex redirection(R"([0-9]*[<>]+&?[0-9-]*)");
    static const std::regex separators(R"([|;&\n]+)");
    static const std::regex setting(R"([A-Za-z_][A-Za-z0-9_]*=.*)");
    line = std::regex_replace(std::regex_replace(line, quoted, "q"), redirection, " ");
    std::vector<std::string> commands;
    for (auto part = std::sregex_token_iterator(line.begin(), line.end(), separators, -1);
         part != std::sregex_token_iterator(); ++part) {
        std::istringstream words(part->str());
        for (std::string word; words >> word;) {
            if (!std::regex_match(word, setting)) {
                commands.push_back(word);
                break;
            }
        }
    }
    return commands;
}

// The first command that an example runs and that is not on PATH, or "":
// cardname is the program under test, and the others are the shell's own.
std::string missingTool(const std::vector<Example>& examples)
{
    static const std::vector<std::string> ours = {"cardname", "./build/cardname", "echo", "printf"};
    for (const Example& example : examples) {
        for (const std::string& command : commandsIn(example.command)) {
            if (std::find(ours.begin(), ours.end(), command) == ours.end() &&
                !haveProgram(command.c_str())) {
                return command;
            }
        }
    }
    return "";
}

// Runs every example in a document. The program alone, started at the
// terminal, is the session that README.md and the manual page both show,
// and is typed to; the others, pipelines, take no keys.
void expectExamplesMatch(const std::vector<Example>& examples, std::size_t count)
{
    SKIP_WITHOUT_TERMINAL();
    if (const std::string tool = missingTool(examples); !tool.empty()) {
        GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_EQ(examples.size(), count) << "examples found";
    for (const Example& example : examples) {
        const bool session = example.command == "cardname" || example.command == "./build/cardname";
        expectScreenMatches(example, session ? std::vector<std::string>{"27", "1 52", "0"}
                                             : std::vector<std::string>{});
    }
}

// The examples that run the driver, examples/names.py, and those that do
// not.
bool runsTheDriver(const Example& example)
{
    return example.command.find("examples/names.py") != std::string::npos;
}

// Whether a command line runs the driver with the build folder first on
// PATH.
bool findsTheBuildOnPath(const std::string& command)
{
    return command.find("$PWD/build") != std::string::npos;
}

TEST(DocumentationAtATerminal, ReadmeExamplesAreWhatTheProgramPrints)
{
    std::vector<Example> examples = examplesIn(fileContents(CARDNAME_README), "```", "```", false);
    examples.erase(std::remove_if(examples.begin(), examples.end(), runsTheDriver), examples.end());
    expectExamplesMatch(examples, 2);
}

// The driver, run as it stands from the source, which starts the cardname
// on PATH: a command line that names examples/names.py runs it with the
// program under test first on PATH, or, where the line puts the build
// folder first, with the folder of the binary under test for that.
class Driver {
public:
    Driver()
    {
        putCardnameIn(onPath_.path());
    }
    std::string command(std::string line) const
    {
        replaceAll(line, "examples/names.py", shellQuoted(CARDNAME_DRIVER));
        if (findsTheBuildOnPath(line)) {
            const std::string& binary = cardnameCommand().front();
            replaceAll(line, "$PWD/build", binary.substr(0, binary.rfind('/')));
            return line;
        }
        return "PATH=" + shellQuoted(onPath_.path()) + ":\"$PATH\"; " + line;
    }

private:
    // Puts the program under test into the folder as `cardname`: a link
    // to the binary, or a script that runs the command given.
    static void putCardnameIn(const std::string& folder)
    {
        const std::string program = folder + "/cardname";
        const std::vector<std::string>& command = cardnameCommand();
        if (!commandIsGiven()) {
            EXPECT_EQ(symlink(command.front().c_str(), program.c_str()), 0) << std::strerror(errno);
            return;
        }
        std::string script = "#!/bin/sh\nexec";
        for (const std::string& word : command) {
            script.append(" ").append(shellQuoted(word));
        }
        EXPECT_TRUE(std::ofstream(program) << script << " \"$@\"\n") << "cannot write " << program;
        EXPECT_EQ(chmod(program.c_str(), 0755), 0) << std::strerror(errno);
    }

    TemporaryFolder onPath_;
};

#define SKIP_WITHOUT_PYTHON() \
    if (!haveProgram("python3")) GTEST_SKIP() << "python3 is not installed"

// Both of the driver's examples: the one for an installed cardname finds
// the cardname under test on PATH; the one before installing finds the
// binary built here, as written. Under CARDNAME_TEST_COMMAND the second is
// left out: the binary it finds is the one built here.
TEST(DocumentationAtATerminal, ReadmeDriverIsWhatItsExamplesShow)
{
    SKIP_WITHOUT_PYTHON();
    std::vector<Example> examples = examplesIn(fileContents(CARDNAME_README), "```", "```", false);
    examples.erase(
        std::remove_if(examples.begin(), examples.end(),
                       [](const Example& example) {
                           return !runsTheDriver(example) ||
                                  (commandIsGiven() && findsTheBuildOnPath(example.command));
                       }),
        examples.end());
    const Driver driver;
    for (Example& example : examples) {
        example.command = driver.command(example.command);
    }
    expectExamplesMatch(examples, commandIsGiven() ? 1 : 2);
}

// A batch of every kind of ID keeps the driver in step: one line for each,
// in order, and the run ends well.
TEST(DocumentationAtATerminal, ReadmeDriverAnswersEachIDOfABatch)
{
    SKIP_WITHOUT_TERMINAL();
    SKIP_WITHOUT_PYTHON();
    std::string ids;
    std::string expected;
    for (int id = 1; id <= 52; ++id) {
        ids.append(" ").append(std::to_string(id));
        expected += cardName(id) + "\n";
    }
    for (const char* id : {"0", "53", "-1", "+7", "007", "-0", "99999999999999999999"}) {
        ids.append(" ").append(id);
        const bool valid = std::string(id) == "+7" || std::string(id) == "007";
        expected += valid ? "7 of Spades\n" : rejected(id);
    }
    const Driver driver;
    TerminalSession session(driver.command("python3 examples/names.py" + ids));
    ASSERT_TRUE(session.started());
    EXPECT_TRUE(ranAs(asShown(session.wait()), {.out = expected}));
}

// The README and HACKING.md name the release files of the version being
// built, so that a new version in CMakeLists.txt alone fails here until
// they name it too.
TEST(Documentation, DocumentsNameTheVersionBeingBuilt)
{
    const std::regex releaseFile(R"(cardname[-_]([0-9]+\.[0-9]+\.[0-9]+))");
    for (const char* document : {CARDNAME_README, CARDNAME_HACKING}) {
        SCOPED_TRACE(document);
        const std::string text = fileContents(document);
        std::size_t named = 0;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), releaseFile);
             match != std::sregex_iterator(); ++match) {
            EXPECT_EQ((*match)[1].str(), CARDNAME_VERSION) << "in " << match->str();
            ++named;
        }
        EXPECT_GT(named, 0U) << "no release file is named";
    }
}

// The machines that packaging/machines lists, by their Debian names.
std::vector<std::string> releaseMachines()
{
    std::vector<std::string> machines;
    for (const std::string& line : linesOf(fileContents(CARDNAME_MACHINES))) {
        if (!line.empty() && line.front() != '#') {
            machines.push_back(line.substr(0, line.find(':')));
        }
    }
    return machines;
}

// The README's table of archives has a row for each machine that
// packaging/machines lists and for no other, and its count of machines is
// theirs, so that a machine added there fails here, named, until the
// README shows it.
TEST(Documentation, ReadmeListsTheMachinesOfTheRelease)
{
    const std::vector<std::string> machines = releaseMachines();
    const std::string readme = fileContents(CARDNAME_README);
    for (const std::string& machine : machines) {
        std::string archive = "`cardname-";
        archive.append(CARDNAME_VERSION).append("-linux-").append(machine).append(".tar.gz`");
        EXPECT_NE(readme.find(archive), std::string::npos)
            << "the README's table of archives has no row for " << machine;
    }
    const std::regex named(R"(cardname-[0-9.]+-linux-([a-z0-9]+)\.tar\.gz)");
    for (auto match = std::sregex_iterator(readme.begin(), readme.end(), named);
         match != std::sregex_iterator(); ++match) {
        EXPECT_NE(std::find(machines.begin(), machines.end(), (*match)[1].str()), machines.end())
            << "the README names " << match->str() << ", whose machine packaging/machines lacks";
    }
    static const std::vector<std::string> numbers = {
        "no",   "one", "two",    "three",  "four",     "five",     "six",     "seven",  "eight",
        "nine", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen"};
    ASSERT_LT(machines.size(), numbers.size()) << "name the number here";
    const std::regex count(R"(Linux\s+on\s+)" + numbers[machines.size()] + R"(\s+machines)");
    EXPECT_TRUE(std::regex_search(readme, count))
        << "the README does not say that the release is for Linux on " << numbers[machines.size()]
        << " machines";
}

TEST(DocumentationAtATerminal, HackingExamplesAreWhatTheProgramPrints)
{
    expectExamplesMatch(examplesIn(fileContents(CARDNAME_HACKING), "```", "```", false), 1);
}

TEST(DocumentationAtATerminal, ManualExamplesAreWhatTheProgramPrints)
{
    expectExamplesMatch(examplesIn(fileContents(CARDNAME_MANUAL), ".nf", ".fi", true), 4);
}

}  // namespace
}  // namespace cardname_test
