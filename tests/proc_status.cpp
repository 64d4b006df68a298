// SPDX-License-Identifier: MIT
#include "proc_status.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "quoting.h"
#include "streams.h"

namespace cardname_test {

// The state letter that /proc/PID/stat shows (S sleeping, T stopped, ...),
// or '?' where the process is gone. The name before it, in parentheses,
// may hold blanks, so the state is found after the last parenthesis.
char stateOf(pid_t pid)
{
    const std::string stat = fileContents("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(") ");
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

namespace {

// The system call numbers of each kind of wait: poll may be made as ppoll,
// as on machines without poll and under qemu-user.
std::vector<long> numbersOf(Blocking call)
{
    switch (call) {
        case Blocking::read:
            return {SYS_read};
        case Blocking::write:
            return {SYS_write};
        case Blocking::poll:
            break;
    }
    return {
#ifdef SYS_poll
        SYS_poll,
#endif
        SYS_ppoll};
}

}  // namespace

std::string systemCallOf(pid_t pid)
{
    const std::string line = fileContents("/proc/" + std::to_string(pid) + "/syscall");
    return line.substr(0, line.find('\n'));
}

// Whether the process sleeps in the call given on the descriptor given. For
// a poll, the descriptor is read from the process's memory. Where the call
// cannot be seen, sleeping at all will do.
bool sleepsIn(pid_t pid, Blocking call, int fd)
{
    if (pid <= 0 || stateOf(pid) != 'S') {
        return false;
    }
    const std::string line = systemCallOf(pid);
    if (line.empty()) {
        return true;
    }
    std::istringstream syscall(line);
    long number = -1;
    unsigned long long first = 0;
    if (!(syscall >> number >> std::hex >> first)) {
        return false;
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::vector<long> numbers = numbersOf(call);
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
        return false;
    }
    if (call != Blocking::poll) {
        return first == static_cast<unsigned long long>(fd);
    }
    pollfd polled{};
    const int memory = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) {
        return true;
    }
    const ssize_t got = pread(memory, &polled, sizeof polled, static_cast<off_t>(first));
    close(memory);
    return got != sizeof polled || polled.fd == fd;
}

std::string whereItIs(pid_t pid)
{
    if (pid <= 0) {
        return "the program has not started";
    }
    return std::string("the program's state ") + stateOf(pid) + ", its system call " +
           inQuotes(systemCallOf(pid));
}

}  // namespace cardname_test
