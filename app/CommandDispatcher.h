// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Runs the window's commands one at a time. A failure inside a command stops
// that command at the failing step; the dispatcher reports it on stderr
// (program, command, what failed) and the player goes on. With tracing on,
// it stamps each command's start and end (TraceLine.h).

#include <functional>
#include <string>

namespace mc {

class CommandDispatcher {
 public:
  // Told of failures the user should see in the window too (a media player
  // that would not start), beside the report on stderr.
  using Notice = std::function<void(const std::string& command, const std::string& what)>;

  explicit CommandDispatcher(Notice notice = {}, bool trace = false);

  void run(const char* command, const std::function<void()>& body);

  // After the program has been ended, no further command runs.
  void close() { closed_ = true; }

 private:
  Notice notice_;
  bool closed_ = false;
  bool trace_;
};

}  // namespace mc
