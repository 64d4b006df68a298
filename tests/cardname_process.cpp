// SPDX-License-Identifier: MIT
#include "cardname_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "traced.h"

namespace cardname_test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void makePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
}

void setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        throwErrno("fcntl");
    }
}

// The descriptor a stream that opens no path hands over: the one given, or
// else the test's pipe end.
int handedOver(const Stream& stream, int pipeEnd)
{
    return stream.fd >= 0 ? stream.fd : pipeEnd;
}

// In the child, between fork and exec: puts target in place from the
// stream's path, or the descriptor it hands over.
void redirect(int target, const Stream& stream, int openFlags, int pipeEnd)
{
    const bool opened = !stream.path.empty();
    const int fd = opened ? open(stream.path.c_str(), openFlags) : handedOver(stream, pipeEnd);
    if (fd < 0 || dup2(fd, target) < 0) {
        _exit(126);
    }
    if (opened && fd != target) {
        close(fd);
    }
}

// In the child: the test ignores SIGPIPE, and ignored signals stay ignored
// across exec.
void setDefaultSignals()
{
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
        if (std::signal(signal, SIG_DFL) == SIG_ERR) {
            _exit(126);
        }
    }
}

// What /proc shows a descriptor as: a file's path, or pipe:[inode].
std::string nameOf(int fd)
{
    std::string name(4096, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), name.data(), name.size());
    if (length < 0) {
        throwErrno("readlink");
    }
    name.resize(static_cast<std::size_t>(length));
    return name;
}

// The words that start strace, logging to log, with the names of the
// child's streams put into its options. LeakSanitizer, in a sanitizer
// build, cannot work under a tracer, so it is turned off.
std::vector<std::string> straceFor(const Redirects& redirects, const std::string& log, int in,
                                   int out, int err)
{
    // Set once, before the first traced child starts.
    static const bool leaksUnchecked = [] {
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string asan = given != nullptr ? std::string(given) + ":" : std::string();
        return setenv("ASAN_OPTIONS", (asan + "detect_leaks=0").c_str(), 1) == 0;
    }();
    static_cast<void>(leaksUnchecked);
    const auto streamName = [](const Stream& stream, int pipeEnd) {
        return !stream.path.empty() ? stream.path : nameOf(handedOver(stream, pipeEnd));
    };
    std::vector<std::string> words = {"strace", "-qq", "-o", log};
    words.insert(words.end(), redirects.trace.begin(), redirects.trace.end());
    words.emplace_back("--");
    for (std::string& word : words) {
        if (word == "@stdin@") {
            word = streamName(redirects.in, in);
        } else if (word == "@stdout@") {
            word = streamName(redirects.out, out);
        } else if (word == "@stderr@") {
            word = redirects.stderrToStdout ? nameOf(out) : streamName(redirects.err, err);
        }
    }
    return words;
}

// Unread bytes in a pipe, seen from either end.
int unreadIn(int pipeEnd)
{
    int unread = 0;
    if (ioctl(pipeEnd, FIONREAD, &unread) != 0) {
        throwErrno("ioctl");
    }
    return unread;
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Appends what one read of fd gives; false once fd has ended or failed,
// true where nothing more has come yet (EAGAIN) or the read was interrupted.
bool readSome(int fd, std::string& into)
{
    char chunk[65536];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
        into.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EINTR);
}

// The state letter that /proc/PID/stat shows (S sleeping, T stopped, ...),
// or '?' where the process is gone. The name before it, in parentheses,
// may hold blanks, so the state is found after the last parenthesis.
char stateOf(pid_t pid)
{
    const std::string stat = fileContents("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(") ");
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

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

// The process's system call as /proc/PID/syscall shows it: its number and
// arguments, or "running"; empty where it cannot be read, for want of
// ptrace access.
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

// The bytes escaped, in double quotes, for a failure's message.
std::string inQuotes(std::string_view bytes)
{
    std::string text = "\"";
    text += escaped(bytes);
    text += '"';
    return text;
}

// How a failure's message starts where a wait met the deadline.
std::string waitedInVainFor(std::string_view what)
{
    std::string text = "waited " + std::to_string(deadline().count() / 1000) + " s in vain for ";
    text += what;
    return text;
}

// Where a process is, for a failure's message.
std::string whereItIs(pid_t pid)
{
    if (pid <= 0) {
        return "the program has not started";
    }
    return std::string("the program's state ") + stateOf(pid) + ", its system call " +
           inQuotes(systemCallOf(pid));
}

}  // namespace

milliseconds deadline()
{
    static const milliseconds given = [] {
        const char* seconds = std::getenv("CARDNAME_TEST_DEADLINE");
        const long parsed = seconds != nullptr ? std::strtol(seconds, nullptr, 10) : 0;
        return milliseconds(1000 * (parsed > 0 ? parsed : 120));
    }();
    return given;
}

testing::AssertionResult waitFor(std::string_view what, const std::function<bool()>& holds,
                                 const std::function<std::string()>& seen)
{
    const auto end = Clock::now() + deadline();
    while (!holds()) {
        if (Clock::now() >= end) {
            testing::AssertionResult failure = testing::AssertionFailure();
            failure << waitedInVainFor(what);
            if (seen) {
                failure << "; " << seen();
            }
            return failure;
        }
        // How often the condition is looked at, not a guess at how long
        // anything takes.
        usleep(1000);
    }
    return testing::AssertionSuccess();
}

const std::vector<std::string>& cardnameCommand()
{
    static const std::vector<std::string> command = [] {
        std::vector<std::string> words;
        std::istringstream given(commandIsGiven() ? std::getenv("CARDNAME_TEST_COMMAND") : "");
        for (std::string word; given >> word;) {
            words.push_back(word);
        }
        if (words.empty()) {
            words.emplace_back(CARDNAME_BINARY);
        }
        return words;
    }();
    return command;
}

bool commandIsGiven()
{
    const char* command = std::getenv("CARDNAME_TEST_COMMAND");
    return command != nullptr && *command != '\0';
}

bool haveProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<char*> argvOf(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

CardnameProcess::CardnameProcess(const Redirects& redirects)
{
    // A child that exits early must not kill the test through SIGPIPE.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        throwErrno("signal");
    }
    int in[2];
    int out[2];
    int err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    const int stderrPipe = redirects.stderrToStdout ? out[1] : err[1];
    for (const auto& [stream, pipeEnd] :
         {std::pair{&redirects.in, in[0]}, {&redirects.out, out[1]}, {&redirects.err, err[1]}}) {
        if (stream->nonBlocking) {
            setNonBlocking(handedOver(*stream, pipeEnd));
        }
    }
    std::vector<std::string> words;
    if (!redirects.trace.empty()) {
        traceLog_ = std::make_unique<TemporaryFile>();
        words = straceFor(redirects, traceLog_->path(), in[0], out[1], err[1]);
    }
    const std::vector<std::string>& command = cardnameCommand();
    words.insert(words.end(), command.begin(), command.end());
    const std::vector<char*> argv = argvOf(words);
    pid_ = fork();
    if (pid_ < 0) {
        throwErrno("fork");
    }
    if (pid_ == 0) {
        setDefaultSignals();
        redirect(STDIN_FILENO, redirects.in, O_RDONLY, in[0]);
        redirect(STDOUT_FILENO, redirects.out, O_WRONLY, out[1]);
        redirect(STDERR_FILENO, redirects.err, O_WRONLY, stderrPipe);
        if (redirects.inChild) {
            redirects.inChild();
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    setNonBlocking(stdin_);
    setNonBlocking(stdout_);
    setNonBlocking(stderr_);
}

CardnameProcess::~CardnameProcess()
{
    for (int* fd : {&stdin_, &stdout_, &stderr_}) {
        closeIfOpen(*fd);
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// One round of waiting: sends from toSend while the child takes it and
// collects both outputs. False once the deadline has passed.
bool CardnameProcess::pump(std::string_view* toSend, Clock::time_point deadline)
{
    pollfd fds[3] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}, {-1, POLLOUT, 0}};
    if (toSend != nullptr && !toSend->empty()) {
        fds[2].fd = stdin_;
    }
    const int ready = poll(fds, 3, remainingMs(deadline));
    if (ready < 0 && errno != EINTR) {
        throwErrno("poll");
    }
    if (ready == 0) {
        return Clock::now() < deadline;
    }
    if (fds[0].revents != 0 && !readSome(stdout_, out_)) {
        closeIfOpen(stdout_);
    }
    if (fds[1].revents != 0 && !readSome(stderr_, err_)) {
        closeIfOpen(stderr_);
    }
    if (fds[2].revents != 0) {
        const ssize_t sent = write(stdin_, toSend->data(), toSend->size());
        if (sent > 0) {
            toSend->remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            toSend->remove_prefix(toSend->size());  // the child has stopped reading
        }
    }
    return true;
}

testing::AssertionResult CardnameProcess::send(std::string_view text)
{
    const auto end = Clock::now() + deadline();
    const std::size_t size = text.size();
    while (!text.empty() && stdin_ >= 0) {
        if (!pump(&text, end)) {
            return testing::AssertionFailure()
                   << "sent " << size - text.size() << " of " << size << " bytes in "
                   << deadline().count() / 1000 << " s; " << seenSoFar();
        }
    }
    return testing::AssertionSuccess();
}

std::string CardnameProcess::readUntil(std::string_view expected)
{
    const auto end = Clock::now() + deadline();
    const auto arrived = [this] { return std::string_view(out_).substr(outTaken_); };
    while (!endsWith(arrived(), expected)) {
        if (stdout_ < 0) {
            break;
        }
        if (!pump(nullptr, end)) {
            ADD_FAILURE() << waitedInVainFor(inQuotes(expected)) << " on standard output; "
                          << seenSoFar();
            break;
        }
    }
    std::string got(arrived());
    outTaken_ = out_.size();
    return got;
}

testing::AssertionResult CardnameProcess::waitUntilInputIsTaken()
{
    // What the program writes meanwhile is collected, so that it never
    // waits on a full pipe instead of reading.
    return waitFor(
        "the program to read all that was sent",
        [this] {
            pump(nullptr, Clock::now());
            return unreadIn(stdin_) == 0;
        },
        [this] { return std::to_string(unreadIn(stdin_)) + " bytes unread; " + seenSoFar(); });
}

testing::AssertionResult CardnameProcess::waitUntilPipeIsFull(int stream)
{
    const int fd = stream == STDERR_FILENO ? stderr_ : stdout_;
    const int capacity = fcntl(fd, F_GETPIPE_SZ);
    if (capacity < 0) {
        throwErrno("fcntl");
    }
    constexpr int page = 4096;
    return waitFor(
        "the pipe to fill", [fd, capacity] { return unreadIn(fd) >= capacity - page; },
        [fd, capacity] {
            return std::to_string(unreadIn(fd)) + " of " + std::to_string(capacity) +
                   " bytes in the pipe";
        });
}

testing::AssertionResult CardnameProcess::waitUntilBlockedIn(Blocking call, int fd)
{
    static const char* const names[] = {"read", "write", "poll"};
    const std::string what = std::string("the program to sleep in ") +
                             names[static_cast<int>(call)] + " of descriptor " + std::to_string(fd);
    return waitFor(
        what, [this, call, fd] { return isBlockedIn(call, fd); },
        [this] { return whereItIs(programPid()); });
}

bool CardnameProcess::isBlockedIn(Blocking call, int fd) const
{
    return sleepsIn(programPid(), call, fd);
}

std::string CardnameProcess::systemCall() const
{
    return systemCallOf(programPid());
}

testing::AssertionResult CardnameProcess::waitUntilStopped()
{
    return waitFor(
        "the program to stop", [this] { return stateOf(programPid()) == 'T'; },
        [this] { return whereItIs(programPid()); });
}

testing::AssertionResult CardnameProcess::waitUntilEnded()
{
    return waitFor(
        "the program to end",
        [this] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   info.si_pid == pid_;
        },
        [this] { return whereItIs(programPid()) + "; " + seenSoFar(); });
}

pid_t CardnameProcess::programPid() const
{
    if (!traceLog_) {
        return pid_;
    }
    const std::string children = fileContents("/proc/" + std::to_string(pid_) + "/task/" +
                                              std::to_string(pid_) + "/children");
    return children.empty() ? -1 : static_cast<pid_t>(std::strtol(children.c_str(), nullptr, 10));
}

std::string CardnameProcess::seenSoFar() const
{
    return "standard output so far " + inQuotes(std::string_view(out_).substr(outTaken_)) +
           ", standard error " + inQuotes(err_);
}

void CardnameProcess::closeInput()
{
    closeIfOpen(stdin_);
}

void CardnameProcess::closeOutput()
{
    closeIfOpen(stdout_);
}

RunResult CardnameProcess::finish()
{
    closeInput();
    return wait();
}

RunResult CardnameProcess::wait()
{
    const auto end = Clock::now() + deadline();
    RunResult result;
    while (stdout_ >= 0 || stderr_ >= 0) {
        if (!pump(nullptr, end)) {
            ADD_FAILURE() << waitedInVainFor("the program to end") << "; "
                          << whereItIs(programPid()) << "; " << seenSoFar();
            result.timedOut = true;
            kill(pid_, SIGKILL);
            break;
        }
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) {
        throwErrno("waitpid");
    }
    pid_ = -1;
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = out_.substr(outTaken_);
    result.err = err_;
    if (traceLog_) {
        result.calls = callsLoggedIn(traceLog_->path());
    }
    return result;
}

std::string escaped(std::string_view bytes)
{
    std::string shown;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (byte >= 0x20 && byte <= 0x7E) {
            shown += c;
        } else {
            constexpr std::string_view digits = "0123456789abcdef";
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0xF];
        }
    }
    return shown;
}

std::vector<std::size_t> writeSizes(const std::vector<Call>& calls, int stream)
{
    std::vector<std::size_t> sizes;
    for (const Call& call : calls) {
        if (call.name == "write" && call.fd == stream && call.result >= 0) {
            sizes.push_back(static_cast<std::size_t>(call.result));
        }
    }
    return sizes;
}

RunResult runCardname(std::string_view input, const Redirects& redirects)
{
    CardnameProcess cardname(redirects);
    const testing::AssertionResult sent = cardname.send(input);
    EXPECT_TRUE(sent);
    RunResult result = cardname.finish();
    result.timedOut = result.timedOut || !sent;
    return result;
}

RunResult runInPieces(const std::vector<std::string>& pieces)
{
    CardnameProcess cardname;
    for (const std::string& piece : pieces) {
        if (!cardname.waitUntilInputIsTaken() || !cardname.send(piece)) {
            RunResult result = cardname.finish();
            result.timedOut = true;
            return result;
        }
    }
    return cardname.finish();
}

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

std::string cannot(std::string_view what, int error)
{
    return "cardname: cannot " + std::string(what) + ": " + std::strerror(error) + "\n";
}

void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

namespace {

// Reads fd until done says that what it gave is enough, or it ends; past
// the deadline, fails the test, naming what was awaited.
std::string readFromUntil(int fd, const std::string& awaited,
                          const std::function<bool(const std::string&)>& done)
{
    const auto end = Clock::now() + deadline();
    std::string got;
    pollfd ready{fd, POLLIN, 0};
    while (!done(got)) {
        const int left = remainingMs(end);
        if (left == 0) {
            ADD_FAILURE() << waitedInVainFor(awaited) << " of descriptor " << fd << "; had "
                          << inQuotes(got);
            break;
        }
        // A terminal whose other side is closed fails the read with EIO.
        const int polled = poll(&ready, 1, left);
        if (polled < 0 && errno != EINTR) {
            break;
        }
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
                             return !expected.empty() && endsWith(got, expected);
                         });
}

std::string readFromUntilShown(int fd, std::string_view text)
{
    return readFromUntil(fd, inQuotes(text) + " anywhere", [text](const std::string& got) {
        return got.find(text) != std::string::npos;
    });
}

std::string fileContents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

SocketPair::SocketPair(int timeoutOption)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        mine = ends[0];
        theirs = ends[1];
        const timeval timeout{10, 0};
        setsockopt(theirs, SOL_SOCKET, timeoutOption, &timeout, sizeof timeout);
    }
}

SocketPair::~SocketPair()
{
    closeIfOpen(mine);
    closeIfOpen(theirs);
}

TemporaryFile::TemporaryFile(std::string_view contents)
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr ? folder : "/tmp") + "/cardname-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throwErrno("mkstemp");
    }
    path_ = pattern;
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

TemporaryFolder::TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr ? folder : "/tmp") + "/cardname-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throwErrno("mkdtemp");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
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

std::string TemporaryFile::contents() const
{
    return fileContents(path_);
}

std::string cardName(int id)
{
    static const char* const suits[] = {"Spades", "Hearts", "Diamonds", "Clubs"};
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
        const int id = i % 52 + 1;
        batch.input += std::to_string(id) + "\n";
        batch.out += std::string(prompt) + cardName(id) + "\n";
    }
    batch.out += prompt;
    return batch;
}

namespace {

// A few bytes from at, escaped.
std::string excerpt(std::string_view bytes, std::size_t at)
{
    constexpr std::size_t around = 24;
    const std::size_t from = at > around ? at - around : 0;
    return std::string("\"").append(escaped(bytes.substr(from, 2 * around))).append("\"");
}

}  // namespace

testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected)
{
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end()) {
        return testing::AssertionSuccess();
    }
    const auto at = static_cast<std::size_t>(a - actual.begin());
    const auto line = std::count(actual.begin(), a, '\n') + 1;
    return testing::AssertionFailure()
           << "the outputs first differ at byte " << at << ", on line " << line << " (sizes "
           << actual.size() << " and " << expected.size() << " expected)\n  got      "
           << excerpt(actual, at) << "\n  expected " << excerpt(expected, at);
}

}  // namespace cardname_test
