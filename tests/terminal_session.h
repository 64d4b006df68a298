// SPDX-License-Identifier: MIT
// Runs cardname at a terminal, as a person at a shell would, and reads the
// screen as the terminal shows it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "cardname_process.h"

namespace cardname_test {

// Why no terminal can be opened here, as in a build sandbox without
// devpts, or nullptr.
const char* whyNoTerminal();

// Skips the test where no terminal can be opened.
#define SKIP_WITHOUT_TERMINAL() \
    if (const char* why = whyNoTerminal(); why != nullptr) GTEST_SKIP() << why

// A command with all three standard streams on a new terminal: cardname
// itself, or a shell command line in which `cardname` names the binary
// under test.
class TerminalSession {
public:
    TerminalSession();
    explicit TerminalSession(const std::string& shellCommand);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool started() const
    {
        return child_ > 0;
    }
    bool type(std::string_view keys) const;
    // Reads the screen until it ends with expected (never, if that is
    // empty) or the command ends; returns what it read. Past the deadline
    // the test fails.
    std::string readUntil(std::string_view expected);
    // Reads the screen until text has been shown anywhere in what was read,
    // for a program such as a line editor that draws more after it.
    std::string readUntilShown(std::string_view text);
    // Reads the rest of the screen until the command ends, and how it
    // ended: out is all that the screen showed, what readUntil returned
    // included. A command that has not ended by the deadline fails the
    // test, is killed, and timedOut set.
    RunResult wait();

private:
    int terminal_ = -1;
    pid_t child_ = -1;
    std::string screen_;  // all that has been read of the screen
};

// A terminal whose two ends close with this object, for a child that has
// only some of its streams on it.
struct Terminal {
    int controller = -1;
    int device = -1;

    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    void closeDevice();
    // Closes the other end, as a terminal window that goes away does.
    void closeController();
};

// cardname with standard input alone on a new terminal, which the test
// types into at terminal.controller.
struct TerminalAsStdin {
    Terminal terminal;
    CardnameProcess cardname;

    TerminalAsStdin();
};

}  // namespace cardname_test
