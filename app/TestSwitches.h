// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The player's test switches, read from the environment once, by main, and
// handed to the parts that act on them. Tests build their own value, so no
// test depends on the shell it was started from. All are off by default:
// - MUMBLECRATES_TRACE=1: trace stamps on stderr (TraceLine.h) around each
//   command and at the window's first painted frame;
// - MUMBLECRATES_TEST_POLL_DIVISOR=N (1 to 1000): Timer1 ticks N times as
//   often, so long-run tests cycle through many clips;
// - MUMBLECRATES_QUIT_AFTER_PAINT=<ms>: quit that long after the first
//   painted frame (0: at once), so a start-up can be timed or weighed whole.

namespace mc {

struct TestSwitches {
  bool trace = false;
  int pollDivisor = 1;
  int quitAfterPaintMs = -1;  // negative: never

  // The switches as the process's environment sets them; for main alone.
  static TestSwitches fromEnvironment();
};

}  // namespace mc
