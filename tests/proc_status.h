// SPDX-License-Identifier: MIT
// What a process is doing, as /proc shows it: its state, the system call it
// sleeps in and on which descriptor. The waits on the program read these.
#pragma once

#include <sys/types.h>

#include <string>

namespace cardname_test {

// The calls in which the program may wait, as a test waits for it to be
// in one.
enum class Blocking { read, write, poll };

// The state letter that /proc/PID/stat shows (S sleeping, T stopped, ...),
// or '?' where the process is gone.
char stateOf(pid_t pid);

// The process's system call as /proc/PID/syscall shows it: its number and
// arguments, or "running"; empty where it cannot be read, for want of
// ptrace access.
std::string systemCallOf(pid_t pid);

// Whether the process sleeps in the call given on the descriptor given.
// Where the call cannot be seen, sleeping at all will do.
bool sleepsIn(pid_t pid, Blocking call, int fd);

// Where a process is, for a failure's message.
std::string whereItIs(pid_t pid);

}  // namespace cardname_test
