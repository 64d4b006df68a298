// SPDX-License-Identifier: MIT
// Pipes, sockets, files and folders, as the tests make and read them. A
// call of the harness's own that fails throws, naming the call.
#pragma once

#include <string>
#include <string_view>

namespace cardname_test {

[[noreturn]] void throwErrno(const char* what);

// A pipe whose ends close on exec.
void makePipe(int fds[2]);

void setNonBlocking(int fd);

// Closes fd unless it is closed already, and marks it closed.
void closeIfOpen(int& fd);

// What /proc shows a descriptor as: a file's path, or pipe:[inode].
std::string nameOf(int fd);

// Unread bytes in a pipe, seen from either end.
int unreadIn(int pipeEnd);

// Appends what one read of fd gives; false once fd has ended or failed,
// true where nothing more has come yet (EAGAIN) or the read was interrupted.
bool readSome(int fd, std::string& into);

inline bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Reads fd, a pipe, socket or terminal, until what it gave ends with
// expected (never, where that is empty) or it ends; returns all it gave.
// Past the deadline the test fails, and what it gave is returned.
std::string readFrom(int fd, std::string_view expected);
// The same, until text has come anywhere in what fd gave.
std::string readFromUntilShown(int fd, std::string_view text);

// The whole of a file.
std::string fileContents(const std::string& path);

// A file that is removed when this goes out of scope.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string_view contents = "");
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const
    {
        return path_;
    }
    std::string contents() const;

private:
    std::string path_;
};

// A new folder that is removed, with the files in it, when this goes out
// of scope.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const
    {
        return path_;
    }

private:
    std::string path_;
};

// A socket pair: one end for the program, the other for the test. A socket
// with a time-out set is where the system does not resume a call that a
// stop and continue interrupted, but fails it with EINTR.
struct SocketPair {
    int mine = -1;
    int theirs = -1;

    // Sets the time-out option, SO_RCVTIMEO or SO_SNDTIMEO, on their end.
    explicit SocketPair(int timeoutOption);
    ~SocketPair();
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
};

}  // namespace cardname_test
