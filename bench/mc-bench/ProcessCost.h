// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// What a process costs: CPU time and memory while it runs (from /proc and
// its CPU clock), and CPU time and peak memory once it has exited (wait4).

#include <sys/types.h>

#include "Process.h"

namespace mc::bench {

// CPU time of a whole process, threads gone included: the process CPU clock
// (nanoseconds), and utime + stime of /proc/PID/stat (clock ticks, in ms).
// Both include its children's, running or reaped (the player's decoders),
// from their clock ticks, which childrenMs holds alone. The main thread's
// own time (the window's thread: timers, input, painting) is in mainMs, from
// /proc/PID/task/PID/schedstat (nanoseconds).
struct Cpu {
  double clockMs = 0;
  double ticksMs = 0;
  double mainMs = 0;
  double childrenMs = 0;
};
Cpu cpuOf(pid_t pid);

struct Memory {
  long hwmKb = 0;  // peak resident set so far
  long rssKb = 0;
};
Memory memoryOf(pid_t pid);

struct Exit {
  int status = -1;
  double cpuMs = 0;   // user + system
  long maxRssKb = 0;  // peak resident set
  double atMs = 0;    // when the exit was seen
  bool timedOut = false;
};
// Waits for child to exit, looking every half millisecond; kills it after
// timeoutMs.
Exit waitExit(mc::test::ChildProcess& child, double timeoutMs);

}  // namespace mc::bench
