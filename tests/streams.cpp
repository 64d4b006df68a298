// SPDX-License-Identifier: MIT
#include "streams.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "quoting.h"
#include "waits.h"

namespace cardname_test {

// Takes errno as it stands at the call, so nothing that may change it belongs between the failed
// call and this one.
[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void makePipe(int fds[2])
{
    // The flag is set as the pipe is made, leaving no moment in which a program started meanwhile
    // could inherit an end and hold the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
}

void setNonBlocking(int fd)
{
    // F_SETFL replaces the flags as a whole, so the present ones are read first and kept.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        throwErrno("fcntl");
    }
}

void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        close(fd);
        // Without the mark a second call could close an unrelated descriptor that has since been
        // given the same number.
        fd = -1;
    }
}

std::string nameOf(int fd)
{
    std::string name(4096, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), name.data(), name.size());
    if (length < 0) {
        throwErrno("readlink");
    }
    // readlink adds no terminating null; its result alone tells where the name ends.
    name.resize(static_cast<std::size_t>(length));
    return name;
}

int unreadIn(int pipeEnd)
{
    int unread = 0;
    // FIONREAD only counts the bytes and leaves them in the pipe.
    if (ioctl(pipeEnd, FIONREAD, &unread) != 0) {
        throwErrno("ioctl");
    }
    return unread;
}

bool readSome(int fd, std::string& into)
{
    char chunk[65536];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
        into.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    // A read of 0 bytes is the end and sets no errno, so errno counts only when got is negative.
    return got < 0 && (errno == EAGAIN || errno == EINTR);
}

namespace {

// Reads fd until done says that what it gave is enough, or it ends; past
// the deadline, fails the test, naming what was awaited.
std::string readFromUntil(int fd, const std::string& awaited,
                          const std::function<bool(const std::string&)>& done)
{
    // Fixed once, so that the time limit covers the whole wait; output that trickles in does not
    // extend it.
    const auto end = Clock::now() + deadline();
    std::string got;
    pollfd ready{fd, POLLIN, 0};
    // Asked before the first poll too, so a condition that holds for an empty string returns
    // without reading.
    while (!done(got)) {
        const int left = remainingMs(end);
        if (left == 0) {
            ADD_FAILURE() << waitedInVainFor(awaited) << " of descriptor " << fd << "; had "
                          << inQuotes(got);
            break;
        }
        // A terminal whose other side is closed fails the read with EIO.
        const int polled = poll(&ready, 1, left);
        // After EINTR, as after a poll that timed out, the loop goes round again and the time left
        // decides.
        if (polled < 0 && errno != EINTR) {
            break;
        }
        // revents is not looked at: a hang-up also makes poll return 1, and the reads then take
        // what is left before they meet the end.
        if (polled == 1 && !readSome(fd, got)) {
            break;
        }
    }
    return got;
}

}  // namespace

std::string readFrom(int fd, std::string_view expected)
{
    return readFromUntil(fd, expected.empty() ? "the end" : inQuotes(expected),
                         [expected](const std::string& got) {
                             // Any string ends with an empty one, so without the first test an
                             // empty expected would stop at once instead of reading to the end.
                             return !expected.empty() && endsWith(got, expected);
                         });
}

std::string readFromUntilShown(int fd, std::string_view text)
{
    return readFromUntil(fd, inQuotes(text) + " anywhere", [text](const std::string& got) {
        return got.find(text) != std::string::npos;
    });
}

// A file that cannot be opened gives an empty string, not an exception; stateOf relies on this to
// answer '?' for a process that is gone. Reading to the end, without asking for the size, suits
// /proc, whose files report a size of 0.
std::string fileContents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

namespace {

// The name that mkstemp and mkdtemp make a new one from, in TMPDIR.
std::string temporaryPattern()
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/cardname-XXXXXX";
}

}  // namespace

TemporaryFile::TemporaryFile(std::string_view contents)
{
    std::string pattern = temporaryPattern();
    // Creates and opens the file in one step and writes the chosen name over the X's in pattern,
    // which therefore cannot be const.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throwErrno("mkstemp");
    }
    path_ = pattern;
    // One write may take only part: if 4 of 10 bytes go, remove_prefix leaves 6 for the next
    // round. Empty contents skip the loop and leave an empty file.
    while (!contents.empty()) {
        const ssize_t written = write(fd, contents.data(), contents.size());
        if (written <= 0) {
            close(fd);
            throwErrno("write");
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    if (close(fd) != 0) {
        throwErrno("close");
    }
}

TemporaryFile::~TemporaryFile()
{
    unlink(path_.c_str());
}

std::string TemporaryFile::contents() const
{
    // Read afresh at each call, so it shows what other processes have written since.
    return fileContents(path_);
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = temporaryPattern();
    if (mkdtemp(pattern.data()) == nullptr) {
        throwErrno("mkdtemp");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // rmdir removes only an empty folder, so the files go first. This goes one level deep, as
    // unlink does not remove folders.
    if (DIR* folder = opendir(path_.c_str()); folder != nullptr) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                unlink((path_ + "/" + name).c_str());
            }
        }
        closedir(folder);
    }
    rmdir(path_.c_str());
}

SocketPair::SocketPair(int timeoutOption)
{
    int ends[2];
    // On failure both ends stay -1, which a test can check through mine.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        mine = ends[0];
        theirs = ends[1];
        // Ten seconds; a time-out of zero would mean none at all.
        const timeval timeout{10, 0};
        setsockopt(theirs, SOL_SOCKET, timeoutOption, &timeout, sizeof timeout);
    }
}

SocketPair::~SocketPair()
{
    // A test may have closed an end already, as it does with theirs once the program holds its own
    // copy; that end is -1 by now and is skipped.
    closeIfOpen(mine);
    closeIfOpen(theirs);
}

}  // namespace cardname_test
