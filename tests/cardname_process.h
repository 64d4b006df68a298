// Runs the built cardname binary as a child process, so that tests see
// exactly the bytes it reads and writes and the status it exits with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace cardname_test {

using std::chrono::milliseconds;

inline constexpr std::string_view prompt = "Enter a card ID from 1 to 52: ";

// The path of the binary under test.
const char* cardnameBinary();

inline bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Where the child's standard input and output come from; pipes by default.
struct Redirects {
    std::string stdinPath;   // open this file or folder as standard input
    std::string stdoutPath;  // open this file as standard output
    bool closeStdin = false;
    bool closeStdout = false;
};

struct RunResult {
    std::string out;
    std::string err;
    int exitStatus = -1;  // -1 unless the child exited normally
    bool timedOut = false;
};

class CardnameProcess {
public:
    explicit CardnameProcess(const Redirects& redirects = {});
    ~CardnameProcess();
    CardnameProcess(const CardnameProcess&) = delete;
    CardnameProcess& operator=(const CardnameProcess&) = delete;

    // Writes all of text to the child's standard input; false on time-out.
    bool send(std::string_view text, milliseconds timeout = milliseconds(5000));
    // Reads standard output until what has arrived since the last call ends
    // with expected, or until time runs out; returns what arrived.
    std::string readUntil(std::string_view expected, milliseconds timeout = milliseconds(5000));
    void closeInput();
    // Collects the rest of both outputs and the exit status, leaving standard
    // input as it is; kills the child when it takes longer than timeout. The
    // result's out holds what readUntil has not already returned.
    RunResult wait(milliseconds timeout = milliseconds(10000));
    // Closes standard input, then waits.
    RunResult finish(milliseconds timeout = milliseconds(10000));
    pid_t pid() const
    {
        return pid_;
    }

private:
    bool pump(std::string_view* toSend, std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string out_;
    std::size_t outTaken_ = 0;  // how much of out_ readUntil has returned
    std::string err_;
};

// Feeds input to a fresh cardname, closes its standard input and returns
// what it wrote and how it ended.
RunResult runCardname(std::string_view input, const Redirects& redirects = {},
                      milliseconds timeout = milliseconds(10000));

// The standard output expected for a run that answers these lines in turn:
// a prompt before each, and a last prompt once input ends. An empty answer
// stands for a rejected token, which leaves a bare prompt.
std::string promptsAnd(std::initializer_list<std::string_view> answers);

}  // namespace cardname_test
