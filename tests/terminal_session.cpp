// SPDX-License-Identifier: MIT
#include "terminal_session.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardname_process.h"
#include "test_labels.h"

namespace cardname_test {

// Null means that a terminal can be opened. The probe runs once, on the first call, and its text
// is static, so the returned pointer stays valid.
const char* whyNoTerminal()
{
    static const std::string why = [] {
        const Terminal probe;
        return probe.device >= 0
                   ? std::string()
                   : "no terminal can be opened here: " + std::string(std::strerror(errno));
    }();
    return why.empty() ? nullptr : why.c_str();
}

namespace {

// The size of the terminal's window, as a terminal emulator sets it: a
// line editor such as rlwrap needs one.
winsize windowSize()
{
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    return size;
}

}  // namespace

TerminalSession::TerminalSession()
{
    useLabel("terminal", "runs the program at a terminal");
    const std::vector<char*> argv = argvOf(cardnameCommand());
    winsize size = windowSize();
    child_ = forkpty(&terminal_, nullptr, nullptr, &size);
    if (child_ == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
}

TerminalSession::TerminalSession(const std::string& shellCommand)
{
    useLabel("terminal", "runs a shell at a terminal");
    // The command line names the program as `cardname`, which a shell
    // function turns into the command under test.
    std::string script = "cardname() { ";
    for (const std::string& word : cardnameCommand()) {
        script += shellQuoted(word) + " ";
    }
    script += "\"$@\"; }\n" + shellCommand;
    // The shell finds its tools as the test does, through the caller's PATH,
    // wherever the builder put them; the rest of its environment is fixed.
    const char* path = std::getenv("PATH");
    const std::string pathSetting = std::string("PATH=") + (path != nullptr ? path : "");
    const std::vector<std::string> words = {"sh", "-c", script};
    const std::vector<char*> argv = argvOf(words);
    const std::vector<std::string> settings = {pathSetting, "LC_ALL=C"};
    const std::vector<char*> environment = argvOf(settings);
    winsize size = windowSize();
    child_ = forkpty(&terminal_, nullptr, nullptr, &size);
    if (child_ == 0) {
        execvpe(argv[0], argv.data(), environment.data());
        _exit(127);
    }
}

TerminalSession::~TerminalSession()
{
    // wait() sets child_ to -1 once the child is reaped, and a failed fork leaves -1 too. Without
    // this test, kill(-1) would signal every process the user may signal.
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    closeIfOpen(terminal_);
}

bool TerminalSession::type(std::string_view keys) const
{
    return write(terminal_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

std::string TerminalSession::readUntil(std::string_view expected)
{
    std::string shown = readFrom(terminal_, expected);
    screen_ += shown;
    return shown;
}

std::string TerminalSession::readUntilShown(std::string_view text)
{
    std::string shown = readFromUntilShown(terminal_, text);
    screen_ += shown;
    return shown;
}

RunResult TerminalSession::wait()
{
    RunResult result;
    readUntil("");
    result.out = screen_;
    int status = 0;
    const testing::AssertionResult ended = waitFor(
        "the command at the terminal to end",
        [this, &status] { return waitpid(child_, &status, WNOHANG) == child_; },
        [&result] { return "the screen showed " + inQuotes(result.out); });
    if (!ended) {
        ADD_FAILURE() << ended.message();
        result.timedOut = true;
        return result;  // the destructor kills the child
    }
    child_ = -1;
    const Termination ending = terminationOf(status);
    result.exitStatus = ending.exitStatus;
    result.signal = ending.signal;
    return result;
}

Terminal::Terminal()
{
    useLabel("terminal", "opens a terminal");
    if (openpty(&controller, &device, nullptr, nullptr, nullptr) == 0) {
        fcntl(controller, F_SETFD, FD_CLOEXEC);
        fcntl(device, F_SETFD, FD_CLOEXEC);
    }
}

Terminal::~Terminal()
{
    closeDevice();
    closeController();
}

void Terminal::closeController()
{
    closeIfOpen(controller);
}

void Terminal::closeDevice()
{
    closeIfOpen(device);
}

// Only the child keeps the device open, so that the terminal goes away
// with the controller alone.
TerminalAsStdin::TerminalAsStdin() : cardname({.in = {.fd = terminal.device}})
{
    terminal.closeDevice();
}

}  // namespace cardname_test
