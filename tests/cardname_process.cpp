// SPDX-License-Identifier: MIT
#include "cardname_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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

}  // namespace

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

bool CardnameProcess::send(std::string_view text, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!text.empty() && stdin_ >= 0) {
        if (!pump(&text, deadline)) {
            return false;
        }
    }
    return true;
}

std::string CardnameProcess::readUntil(std::string_view expected, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    const auto arrived = [this] { return std::string_view(out_).substr(outTaken_); };
    while (!endsWith(arrived(), expected)) {
        if (stdout_ < 0 || !pump(nullptr, deadline)) {
            break;
        }
    }
    std::string got(arrived());
    outTaken_ = out_.size();
    return got;
}

bool CardnameProcess::waitUntilInputIsTaken(milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (unreadIn(stdin_) > 0) {
        // What the program writes meanwhile is collected, so that it never
        // waits on a full pipe instead of reading.
        const auto step = std::min(deadline, Clock::now() + milliseconds(1));
        if (!pump(nullptr, step) && Clock::now() >= deadline) {
            return false;
        }
    }
    return true;
}

bool CardnameProcess::waitUntilPipeIsFull(int stream, milliseconds timeout)
{
    const int fd = stream == STDERR_FILENO ? stderr_ : stdout_;
    const int capacity = fcntl(fd, F_GETPIPE_SZ);
    if (capacity < 0) {
        throwErrno("fcntl");
    }
    constexpr int page = 4096;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (unreadIn(fd) >= capacity - page) {
            return true;
        }
        if (Clock::now() > deadline) {
            return false;
        }
        usleep(1000);
    }
}

void CardnameProcess::closeInput()
{
    closeIfOpen(stdin_);
}

void CardnameProcess::closeOutput()
{
    closeIfOpen(stdout_);
}

RunResult CardnameProcess::finish(milliseconds timeout)
{
    closeInput();
    return wait(timeout);
}

RunResult CardnameProcess::wait(milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    RunResult result;
    while (stdout_ >= 0 || stderr_ >= 0) {
        if (!pump(nullptr, deadline)) {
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

RunResult runCardname(std::string_view input, const Redirects& redirects, milliseconds timeout)
{
    CardnameProcess cardname(redirects);
    const auto start = Clock::now();
    const bool sent = cardname.send(input, timeout);
    RunResult result = cardname.finish(std::max(
        milliseconds(0), timeout - std::chrono::duration_cast<milliseconds>(Clock::now() - start)));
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

std::string readFrom(int fd, std::string_view expected, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string got;
    pollfd ready{fd, POLLIN, 0};
    while (expected.empty() || !endsWith(got, expected)) {
        const int left = remainingMs(deadline);
        // A terminal whose other side is closed fails the read with EIO.
        if (left == 0 || poll(&ready, 1, left) != 1 || !readSome(fd, got)) {
            break;
        }
    }
    return got;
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
