// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Running helper programs (sox, paplay, parec, pactl, the test-services
// scripts) from tests: posix_spawnp with an argument vector, never a shell.
// Children get default signal dispositions and an empty signal mask, so a
// test runner that ignores SIGINT does not pass that on.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mc::test {

// "prog 'arg one' arg2", for messages.
std::string describeCommand(const std::vector<std::string>& argv);

struct RunResult {
  // The exit code, or 128 + the signal number if a signal ended it.
  int status = -1;
  // stdout and stderr together, in the order written.
  std::string output;
};

// Runs argv to completion and captures its output. Throws std::runtime_error
// if it cannot be started (not on PATH); a non-zero status is returned.
RunResult runCommand(const std::vector<std::string>& argv);

// Like runCommand, but throws std::runtime_error naming the command and
// quoting its output unless it exits with status 0. Returns the output.
std::string runChecked(const std::vector<std::string>& argv);

// Where a child starts and what differs in its environment from ours. Set
// here rather than through env(1), so that timing a child's start-up times
// the program itself and not an exec of env before it.
struct SpawnSetting {
  std::filesystem::path workingDirectory;  // empty: ours
  std::map<std::string, std::string> env;  // set for the child ("" unsets)
};

// A program running in the background. The destructor kills it (SIGKILL)
// and reaps it if it still runs.
class ChildProcess {
 public:
  // stdoutFd: where the child's stdout goes (-1: /dev/null). stderr goes to
  // stderrFd likewise. The fds stay owned by the caller. Throws
  // std::runtime_error if the program cannot be started.
  ChildProcess(const std::vector<std::string>& argv, int stdoutFd, int stderrFd,
               const SpawnSetting& setting = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once it has exited (and was reaped by this call).
  bool running();
  // Sends sig, waits up to grace, then SIGKILL. Returns the status as in
  // RunResult; if it had already exited, its status then.
  int stop(int sig, std::chrono::milliseconds grace);
  // What it used (CPU time, peak resident set), as wait4 reported it when it
  // was reaped; zeros before.
  const rusage& usage() const { return usage_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;  // valid once pid_ is -1
  rusage usage_{};
};

}  // namespace mc::test
