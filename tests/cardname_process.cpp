// SPDX-License-Identifier: MIT
#include "cardname_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <tuple>
#include <utility>

#include "traced.h"

namespace cardname_test {
namespace {

// In the child, between fork and exec: puts target in place from the
// stream's path, or the descriptor it hands over.
void redirect(int target, const Stream& stream, int openFlags, int pipeEnd)
{
    // A stream with a path wins over its descriptor, and pipeEnd is the fallback when neither is
    // given.
    const bool opened = !stream.path.empty();
    const int fd = opened ? open(stream.path.c_str(), openFlags) : stream.handedOver(pipeEnd);
    // Status 126 marks a failed setup and 127, in the constructor, a failed exec. _exit leaves
    // without running the exit handlers or flushing the stdio buffers copied from the test.
    if (fd < 0 || dup2(fd, target) < 0) {
        _exit(126);
    }
    // open can return target itself if that number was free, and closing it then would undo the
    // redirection. Descriptors handed over stay open, since one may serve two targets.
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

// How a run ended, in words: by the signal, where one is given, or else by
// the exit status.
std::string endingOf(int exitStatus, int signal)
{
    if (signal != 0) {
        return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return "exit status " + std::to_string(exitStatus);
}

}  // namespace

const std::vector<std::string>& cardnameCommand()
{
    // Built on the first call and kept, so later changes to the environment have no effect and the
    // reference stays valid.
    static const std::vector<std::string> command = [] {
        std::vector<std::string> words;
        std::istringstream given(commandIsGiven() ? std::getenv("CARDNAME_TEST_COMMAND") : "");
        for (std::string word; given >> word;) {
            words.push_back(word);
        }
        // A value of blanks alone gives no words, and execvp needs at least a program name.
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
        // An empty entry in PATH means the current folder, so "/bin::/usr/bin" also tries
        // "./name".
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
    // The loop must bind by reference: pointers into copies would dangle after each turn.
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

testing::AssertionResult ranAs(const RunResult& result, const ExpectedRun& expected,
                               std::string_view caseName)
{
    std::ostringstream differences;
    if (result.timedOut) {
        differences << "\n- it was still running at the deadline";
    }
    for (const auto& [stream, got, wanted] :
         {std::tuple{"standard output", &result.out, &expected.out},
          std::tuple{"standard error", &result.err, &expected.err}}) {
        if (const testing::AssertionResult same = sameBytes(*got, *wanted); !same) {
            differences << "\n- on " << stream << ", " << same.message();
        }
    }
    // Comparing the words covers status and signal at once: a run killed by signal 9 where status
    // 0 was expected gives "signal 9 (...)" against "exit status 0". After a timeout the ending is
    // left out, because wait killed the child itself.
    if (const std::string ended = endingOf(result.exitStatus, result.signal),
        wanted = endingOf(expected.exitStatus, expected.signal);
        !result.timedOut && ended != wanted) {
        differences << "\n- it ended with " << ended << ", not " << wanted;
    }
    if (differences.str().empty()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << (caseName.empty() ? "the run" : std::string(caseName)) << " differs from what was"
           << " expected:" << differences.str();
}

Termination terminationOf(int waitStatus)
{
    // Whichever field doesn't apply keeps its default: on Linux a wait status of 256 gives exit
    // status 1 and signal 0, and a status of 9 gives -1 and signal 9.
    Termination ending;
    if (WIFEXITED(waitStatus)) {
        ending.exitStatus = WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        ending.signal = WTERMSIG(waitStatus);
    }
    return ending;
}

// Prepares the pipes and the argument list, then forks: the child puts its streams in place and
// becomes the program, or strace running it, while the parent keeps the opposite pipe ends for
// pump.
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
    // With stderrToStdout both streams share one pipe, so out_ receives them in the order written
    // and err_ stays empty, unless redirects.err names a path or descriptor of its own.
    const int stderrPipe = redirects.stderrToStdout ? out[1] : err[1];
    for (const auto& [stream, pipeEnd] :
         {std::pair{&redirects.in, in[0]}, {&redirects.out, out[1]}, {&redirects.err, err[1]}}) {
        // The flag belongs to the open file description, which fork and exec share, so setting it
        // here reaches the program.
        if (stream->nonBlocking) {
            setNonBlocking(stream->handedOver(pipeEnd));
        }
    }
    std::vector<std::string> words;
    if (!redirects.trace.empty()) {
        traceLog_ = std::make_unique<TemporaryFile>();
        words = straceFor(redirects, traceLog_->path(), in[0], out[1], err[1]);
    }
    const std::vector<std::string>& command = cardnameCommand();
    words.insert(words.end(), command.begin(), command.end());
    // argv points into words, which must not change from here on.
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
        // Runs after the redirections and the signal defaults, so that what it closes or sets is
        // what the program starts with.
        if (redirects.inChild) {
            redirects.inChild();
        }
        execvp(argv[0], argv.data());
        // Reached only if execvp failed.
        _exit(127);
    }
    // While the test held a write end of its own, the outputs would never reach their end and wait
    // would run into its deadline. With in[0] open, writing to a child that has gone would not
    // fail.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    // A blocking write of more than the pipe holds could stall the test while the child is itself
    // stuck on a full output pipe.
    setNonBlocking(stdin_);
    setNonBlocking(stdout_);
    setNonBlocking(stderr_);
}

CardnameProcess::~CardnameProcess()
{
    for (int* fd : {&stdin_, &stdout_, &stderr_}) {
        closeIfOpen(*fd);
    }
    // wait sets pid_ to -1 once the child is collected. The test for a positive value matters,
    // since kill with -1 signals every process it may.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// One round of waiting: sends from toSend while the child takes it and
// collects both outputs. False once the deadline has passed.
bool CardnameProcess::pump(std::string_view* toSend, Clock::time_point deadline)
{
    // poll skips negative descriptors, so closed streams drop out. Standard input is watched only
    // when there is something to send, as a pipe with room would otherwise end every wait at once.
    pollfd fds[3] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}, {-1, POLLOUT, 0}};
    if (toSend != nullptr && !toSend->empty()) {
        fds[2].fd = stdin_;
    }
    const int ready = poll(fds, 3, remainingMs(deadline));
    // An interrupted poll reports no events, so the round falls through to true and the caller
    // tries again.
    if (ready < 0 && errno != EINTR) {
        throwErrno("poll");
    }
    if (ready == 0) {
        return Clock::now() < deadline;
    }
    // Any event counts, not just POLLIN: a hangup on an empty pipe may come alone, and the read is
    // what discovers the end.
    if (fds[0].revents != 0 && !readSome(stdout_, out_)) {
        closeIfOpen(stdout_);
    }
    if (fds[1].revents != 0 && !readSome(stderr_, err_)) {
        closeIfOpen(stderr_);
    }
    if (fds[2].revents != 0) {
        const ssize_t sent = write(stdin_, toSend->data(), toSend->size());
        if (sent > 0) {
            // A pipe may take only part: if 4 of 10 bytes went, the last 6 remain for the next
            // round.
            toSend->remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            toSend->remove_prefix(toSend->size());  // the child has stopped reading
        }
    }
    return true;
}

testing::AssertionResult CardnameProcess::send(std::string_view text)
{
    // Output is collected while sending, so the child can't block on it. If the child stops
    // reading, pump drops the rest and this still succeeds; the run's result has to show it.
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
    // Worked out afresh on each call, because out_ grows and may move. With 20 bytes in out_ and 8
    // taken, it views the last 12.
    const auto arrived = [this] { return std::string_view(out_).substr(outTaken_); };
    while (!endsWith(arrived(), expected)) {
        // Output that ends early adds no failure here; the caller sees it in the text returned.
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
    // Only the mark moves; out_ keeps everything for the result of wait.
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
            // A deadline of now makes poll return at once, so the result says nothing and is
            // ignored; waitFor keeps the real time limit.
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
    // With a capacity of 65536 this waits for 61440 bytes. It must not call pump, which would
    // drain the pipe.
    return waitFor(
        "the pipe to fill", [fd, capacity] { return unreadIn(fd) >= capacity - page; },
        [fd, capacity] {
            return std::to_string(unreadIn(fd)) + " of " + std::to_string(capacity) +
                   " bytes in the pipe";
        });
}

testing::AssertionResult CardnameProcess::waitUntilBlockedIn(Blocking call, int fd)
{
    // Indexed by the value of call, so the order must match the enumerators of Blocking.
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
            // waitid also returns 0 when no child has ended, leaving si_pid at 0, hence the zeroed
            // info and the second check. WNOWAIT leaves the child for wait or the destructor to
            // collect.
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
    // The file lists process IDs with spaces between, and strtol takes the first. It is empty
    // until strace has started its child, which gives -1.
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
            // The kill lets the waitpid below return; the result then carries SIGKILL beside
            // timedOut.
            kill(pid_, SIGKILL);
            break;
        }
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) {
        throwErrno("waitpid");
    }
    // The ID may be reused once collected, so the destructor must not signal it.
    pid_ = -1;
    const Termination ending = terminationOf(status);
    result.exitStatus = ending.exitStatus;
    result.signal = ending.signal;
    result.out = out_;
    result.err = err_;
    // Read only after strace has ended, when its log is complete.
    if (traceLog_) {
        result.calls = callsLoggedIn(traceLog_->path());
    }
    return result;
}

RunResult runCardname(std::string_view input, const Redirects& redirects)
{
    CardnameProcess cardname(redirects);
    const testing::AssertionResult sent = cardname.send(input);
    EXPECT_TRUE(sent);
    RunResult result = cardname.finish();
    // Input that could not all be sent counts as a timeout, so ranAs rejects the run even if it
    // then ended normally.
    result.timedOut = result.timedOut || !sent;
    return result;
}

RunResult runInPieces(const std::vector<std::string>& pieces)
{
    CardnameProcess cardname;
    for (const std::string& piece : pieces) {
        // Nothing is unread before the first piece, so that wait passes at once. After a failure
        // the child is still finished, and the run is marked as timed out.
        if (!cardname.waitUntilInputIsTaken() || !cardname.send(piece)) {
            RunResult result = cardname.finish();
            result.timedOut = true;
            return result;
        }
    }
    return cardname.finish();
}

}  // namespace cardname_test
