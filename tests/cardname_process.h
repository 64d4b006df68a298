// SPDX-License-Identifier: MIT
// Runs the built cardname binary as a child process, so that tests see
// exactly the bytes it reads and writes and the status it exits with: one
// run at a time, or a dialogue. The rest of the harness comes with it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expected_output.h"
#include "proc_status.h"
#include "quoting.h"
#include "streams.h"
#include "waits.h"

namespace cardname_test {

// The command that starts the program under test: the words of
// CARDNAME_TEST_COMMAND, split at blanks, where that is set (an emulator and
// a binary built for another machine, say), else the binary just built.
const std::vector<std::string>& cardnameCommand();

// True when CARDNAME_TEST_COMMAND is set. Tests that trace the program's
// system calls skip then, since they would trace the emulator's.
bool commandIsGiven();

// Whether a program is on PATH.
bool haveProgram(const char* name);

// The words as execvp takes them, ending in a null pointer; valid while
// words lives.
std::vector<char*> argvOf(const std::vector<std::string>& words);

// One of the child's standard streams: a pipe to the test unless a path or
// a descriptor is given.
struct Stream {
    std::string path = {};  // open this file or folder instead
    int fd = -1;            // or hand over this descriptor, a terminal say
    // Leave the pipe's end, or the descriptor given, non-blocking, as some
    // parents do.
    bool nonBlocking = false;

    // The descriptor a stream that opens no path hands over: the one given,
    // or else the test's pipe end.
    int handedOver(int pipeEnd) const
    {
        return fd >= 0 ? fd : pipeEnd;
    }
};

// How the child is set up.
struct Redirects {
    Stream in = {};
    Stream out = {};
    Stream err = {};
    bool stderrToStdout = false;  // both on one pipe, so their order shows
    // Runs in the child just before exec, to close a stream or to set a
    // signal's disposition or a limit. The test has one thread, so any call
    // is safe there. A child starts with SIGPIPE and SIGXFSZ at their
    // defaults, whatever the test's own are.
    std::function<void()> inChild = {};
    // strace's options: where given, the program runs under strace, which
    // logs to a file of the harness's own, and the result holds the calls
    // it logged. The words @stdin@, @stdout@ and @stderr@ stand for the name
    // that strace's -P knows the child's stream by: a file's path, or
    // pipe:[inode]. Tests that trace skip where whyNotTraceable() says why.
    std::vector<std::string> trace = {};
};

// One system call on standard input, output or error, as strace logged it.
struct Call {
    std::string name;
    int fd = -1;               // the first argument, or for poll the first fd
    long long lastArgument{};  // a size, or poll's timeout
    long long result{};
    bool injected = false;
};

// What a run of the program wrote and how it ended: through pipes, or at a
// terminal, where out is the screen.
struct RunResult {
    std::string out;
    std::string err;
    int exitStatus = -1;  // -1 unless the child exited normally
    int signal = 0;       // the signal that killed the child, or 0
    bool timedOut = false;
    std::vector<Call> calls;  // where traced, the calls on its streams
};

// What a run must have written, and how it must have ended: by exiting
// with the status given, or, where a signal is given, by that signal.
struct ExpectedRun {
    std::string out;
    std::string err = {};
    int exitStatus = 0;
    int signal = 0;
};

// Whether the run ended in time, as expected, and wrote exactly what was
// expected on both streams. Where it did not, the
// message names the case first, then every difference at once.
testing::AssertionResult ranAs(const RunResult& result, const ExpectedRun& expected,
                               std::string_view caseName = "");

// How a child ended, from the status that waitpid gave: its exit status,
// or -1 where a signal ended it, and that signal, or 0.
struct Termination {
    int exitStatus = -1;
    int signal = 0;
};
Termination terminationOf(int waitStatus);

class CardnameProcess {
public:
    explicit CardnameProcess(const Redirects& redirects = {});
    ~CardnameProcess();
    CardnameProcess(const CardnameProcess&) = delete;
    CardnameProcess& operator=(const CardnameProcess&) = delete;

    // Writes all of text to the child's standard input.
    testing::AssertionResult send(std::string_view text);
    // Reads standard output until what has arrived since the last call ends
    // with expected; returns what arrived since then. Past the deadline the
    // test fails, and what arrived is returned all the same.
    std::string readUntil(std::string_view expected);
    // Waits, reading nothing, until the pipe of the program's standard
    // output or error (STDOUT_FILENO or STDERR_FILENO) is within a page of
    // full, so that the program must soon wait to write.
    testing::AssertionResult waitUntilPipeIsFull(int stream);
    // Waits until the program has read all that was sent to it, so that
    // what is sent next reaches it in a read of its own.
    testing::AssertionResult waitUntilInputIsTaken();
    // Waits until the program sleeps in the call given on the descriptor
    // given, as /proc/PID/syscall shows it; where that cannot be read (no
    // ptrace access), until it sleeps at all, as /proc/PID/stat shows it.
    testing::AssertionResult waitUntilBlockedIn(Blocking call, int fd);
    bool isBlockedIn(Blocking call, int fd) const;
    // The program's system call as /proc/PID/syscall shows it: its number
    // and arguments, or "running".
    std::string systemCall() const;
    // Waits until the program has stopped, as SIGSTOP stops it.
    testing::AssertionResult waitUntilStopped();
    // Waits until the program has ended, reading nothing of what it wrote.
    testing::AssertionResult waitUntilEnded();
    void closeInput();
    // Stops reading standard output, as a reader that goes away does.
    void closeOutput();
    // Collects the rest of both outputs and the exit status, leaving standard
    // input as it is; past the deadline, fails the test, kills the child and
    // sets timedOut. The result's out holds all that the program wrote to
    // standard output, what readUntil returned included.
    RunResult wait();
    // Closes standard input, then waits.
    RunResult finish();
    // The program's process: strace's child where it is traced.
    pid_t programPid() const;

private:
    bool pump(std::string_view* toSend, Clock::time_point deadline);
    // Both outputs as far as they have arrived, for a failure's message.
    std::string seenSoFar() const;

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string out_;
    std::size_t outTaken_ = 0;  // how much of out_ readUntil has returned
    std::string err_;
    std::unique_ptr<TemporaryFile> traceLog_;  // where traced
};

// Feeds input to a fresh cardname, closes its standard input and returns
// what it wrote and how it ended.
RunResult runCardname(std::string_view input, const Redirects& redirects = {});

// Runs a fresh cardname on the pieces, each sent once the program has read
// all before it, so that each ends a read of its own; then closes its
// standard input and returns what it wrote and how it ended.
RunResult runInPieces(const std::vector<std::string>& pieces);

}  // namespace cardname_test
