// SPDX-License-Identifier: MIT
#include "terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "cardname_process.h"

namespace cardname_test {

using Clock = std::chrono::steady_clock;

std::string readScreen(int terminal, std::string_view expected)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string screen;
    while (expected.empty() || !endsWith(screen, expected)) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        pollfd fd{terminal, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) != 1) {
            break;
        }
        char chunk[4096];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) {
            break;  // EIO once the other side is closed
        }
        screen.append(chunk, static_cast<std::size_t>(got));
    }
    return screen;
}

TerminalSession::TerminalSession()
{
    child_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
        execl(cardnameBinary(), "cardname", static_cast<char*>(nullptr));
        _exit(127);
    }
}

TerminalSession::TerminalSession(const std::string& shellCommand)
{
    const std::string binary = cardnameBinary();
    const std::string path = "PATH=" + binary.substr(0, binary.rfind('/')) + ":/usr/bin:/bin";
    const char* const environment[] = {path.c_str(), "LC_ALL=C", nullptr};
    child_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
        execle("/bin/sh", "sh", "-c", shellCommand.c_str(), static_cast<char*>(nullptr),
               environment);
        _exit(127);
    }
}

TerminalSession::~TerminalSession()
{
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (terminal_ >= 0) {
        close(terminal_);
    }
}

bool TerminalSession::type(std::string_view keys) const
{
    return write(terminal_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

int TerminalSession::exitStatus()
{
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    pid_t ended = 0;
    while ((ended = waitpid(child_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
        usleep(10000);
    }
    if (ended != child_) {
        return -1;
    }
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Terminal::Terminal()
{
    if (openpty(&controller, &device, nullptr, nullptr, nullptr) == 0) {
        fcntl(controller, F_SETFD, FD_CLOEXEC);
        fcntl(device, F_SETFD, FD_CLOEXEC);
    }
}

Terminal::~Terminal()
{
    closeDevice();
    if (controller >= 0) {
        close(controller);
    }
}

void Terminal::closeDevice()
{
    if (device >= 0) {
        close(device);
        device = -1;
    }
}

}  // namespace cardname_test
