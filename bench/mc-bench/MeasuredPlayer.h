// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The player under measurement: started and found by the tests'
// PlayerProcess, clicked through XTestPointer at the tests' window points.

#include <sys/types.h>

#include <string>

#include "PlayerProcess.h"
#include "XTestPointer.h"

namespace mc::bench {

class MeasuredPlayer {
 public:
  // Starts binary in dir (its clip folder; the drive root too unless
  // driveRoot is given) and returns once its window has settled. trace:
  // MUMBLECRATES_TRACE on, for the handler's stamps.
  MeasuredPlayer(const std::string& binary, const std::string& dir, bool trace,
                 const std::string& driveRoot = "");

  pid_t pid() const { return process_.pid(); }
  XTestPointer& pointer() { return pointer_; }
  // Each returns the steady-clock time just before the (last) press.
  double doubleClickEntry();
  double clickStart();
  // When the player stamped its nth (1-based) "begin <command>", steady ms;
  // NaN if it has not (or does not trace).
  double commandBegan(const std::string& command, int nth);

 private:
  XTestPointer pointer_;  // opened first, closed after the player is gone
  mc::test::PlayerProcess process_;
  Window window_ = 0;
};

}  // namespace mc::bench
