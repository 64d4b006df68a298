// SPDX-License-Identifier: MIT
// Runs the built cardname binary as a child process, so that tests see
// exactly the bytes it reads and writes and the status it exits with.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cardname_test {

using std::chrono::milliseconds;

inline constexpr std::string_view prompt = "Enter a card ID from 1 to 52: ";

// How much the program reads at a time, and how large the blocks are that
// it writes while input is waiting, as the build sets them for both.
inline constexpr std::size_t inputBlockSize = CARDNAME_INPUT_BLOCK_SIZE;
inline constexpr std::size_t outputBlockSize = CARDNAME_OUTPUT_BLOCK_SIZE;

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

inline bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// One of the child's standard streams: a pipe to the test unless a path or
// a descriptor is given.
struct Stream {
    std::string path = {};  // open this file or folder instead
    int fd = -1;            // or hand over this descriptor, a terminal say
    // Leave the pipe's end, or the descriptor given, non-blocking, as some
    // parents do.
    bool nonBlocking = false;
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

// The sizes of the writes that succeeded on a stream.
std::vector<std::size_t> writeSizes(const std::vector<Call>& calls, int stream);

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

// How long any wait of the harness lasts before the test fails: so long
// that only a hung program meets it, on the slowest and busiest builder.
// CARDNAME_TEST_DEADLINE gives it in seconds, for an emulator say; the
// default is 120. Each wait polls its own condition, so a correct program
// passes however slow it is, only later.
milliseconds deadline();

// Polls holds until it is true, and fails once the deadline passes, naming
// what was awaited and, where seen is given, what had been seen by then.
testing::AssertionResult waitFor(std::string_view what, const std::function<bool()>& holds,
                                 const std::function<std::string()>& seen = {});

// The calls in which the program may wait, as a test waits for it to be
// in one.
enum class Blocking { read, write, poll };

class CardnameProcess {
public:
    explicit CardnameProcess(const Redirects& redirects = {});
    ~CardnameProcess();
    CardnameProcess(const CardnameProcess&) = delete;
    CardnameProcess& operator=(const CardnameProcess&) = delete;

    // Writes all of text to the child's standard input.
    testing::AssertionResult send(std::string_view text);
    // Reads standard output until what has arrived since the last call ends
    // with expected; returns what arrived. Past the deadline the test
    // fails, and what arrived is returned all the same.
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
    // sets timedOut. The result's out holds what readUntil has not already
    // returned.
    RunResult wait();
    // Closes standard input, then waits.
    RunResult finish();
    // The program's process: strace's child where it is traced.
    pid_t programPid() const;

private:
    bool pump(std::string_view* toSend, std::chrono::steady_clock::time_point deadline);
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

// The bytes as a test's message shows them: printable ASCII as it is, a
// line feed as \n, a backslash doubled, any other byte as \xNN.
std::string escaped(std::string_view bytes);

// Whether two outputs are the same, for outputs too large to print: where
// they differ, says at which byte and line they first do, with a few bytes
// of each around it, in memory that does not grow with their size.
testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected);

// Feeds input to a fresh cardname, closes its standard input and returns
// what it wrote and how it ended.
RunResult runCardname(std::string_view input, const Redirects& redirects = {});

// Runs a fresh cardname on the pieces, each sent once the program has read
// all before it, so that each ends a read of its own; then closes its
// standard input and returns what it wrote and how it ended.
RunResult runInPieces(const std::vector<std::string>& pieces);

// The standard output expected for a run that answers these lines in turn:
// a prompt before each, and a last prompt once input ends. An empty answer
// stands for a rejected token, which leaves a bare prompt.
std::string promptsAnd(std::initializer_list<std::string_view> answers);

// A card's line and the prompt after it: what one ID in a dialogue gets.
std::string answer(std::string_view card);

// The diagnostic for a rejected token, as shown (at most 32 bytes).
std::string rejected(std::string_view shownToken);

// The diagnostic for a failed read or write: what failed, and the
// system's text for the error.
std::string cannot(std::string_view what, int error);

// Closes fd unless it is closed already, and marks it closed.
void closeIfOpen(int& fd);

// Reads fd, a pipe, socket or terminal, until what it gave ends with
// expected (never, where that is empty) or it ends; returns all it gave.
// Past the deadline the test fails, and what it gave is returned.
std::string readFrom(int fd, std::string_view expected);
// The same, until text has come anywhere in what fd gave.
std::string readFromUntilShown(int fd, std::string_view text);

// The whole of a file.
std::string fileContents(const std::string& path);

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

// The name of the card with this ID, worked out here without the program.
std::string cardName(int id);

// A batch of IDs, one per line, and the standard output that answers it.
struct IDBatch {
    std::string input;
    std::string out;
};
IDBatch batchOf(int count);

}  // namespace cardname_test
