// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The real player, started as a user would start it: in a folder of clips,
// on the test display and sound server, driven by real X input (xdotool).
// It runs with MUMBLECRATES_TRACE=1 (unless told not to), so its stderr
// stamps each command's start and end on the steady clock the tests share.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Process.h"
#include "WindowPoints.h"

namespace mc::test {

// xdotool's search for the visible windows of process pid named by the
// pattern, waiting up to `within` for one to show: its output is the ids, a
// line each, and its status 0 once one showed.
RunResult searchWindows(pid_t pid, const std::string& namePattern, std::chrono::seconds within);

class PlayerProcess {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::filesystem::path folder;            // the working directory
    std::map<std::string, std::string> env;  // set for the player ("" unsets)
    bool waitForWindow = true;
    std::filesystem::path program;  // the player to start
    // Off for measuring what the player costs as a user runs it, untraced.
    bool trace = true;
    // Where the player's stderr goes, staying the caller's; -1: a file that
    // errors() and traced() read. The trace stamps are written straight to
    // stderr, so a test that hands over a pipe nobody reads turns them off.
    int stderrFd = -1;
  };

  explicit PlayerProcess(const Options& options);
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  pid_t pid() const { return child_->pid(); }
  const std::string& window() const { return window_; }

  // Real pointer input at window coordinates; returns when xdotool has sent it.
  void click(int x, int y);
  void doubleClick(int x, int y);

  // Everything the player wrote to stderr so far (nothing if it went to the
  // caller's stderrFd).
  std::string errors() const;
  // When the player's stderr stamped "<begin|end> <command>" for the nth time
  // (1-based), waiting up to timeout; nothing if it did not.
  std::optional<Clock::time_point> traced(
      const std::string& event, const std::string& command, int nth = 1,
      std::chrono::milliseconds timeout = std::chrono::seconds(3));

  // Waits for the player to exit; its status (128+signal if killed), or
  // nothing if it still runs after timeout. exitTime() is when it was seen.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  Clock::time_point exitTime() const { return exitTime_; }
  bool running() { return child_->running(); }

 private:
  std::filesystem::path stderrPath_;
  int stderrFd_ = -1;
  std::unique_ptr<ChildProcess> child_;
  std::string window_;
  Clock::time_point exitTime_;
};

}  // namespace mc::test
