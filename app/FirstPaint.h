// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Test-only hooks on the window's first frame, for start-up measurements
// (bench/). Both are off, and nothing is installed, unless their variables
// are set:
// - MUMBLECRATES_TRACE=1 stamps "<program>: trace <ms> paint <window>" on
//   stderr ("mumblecrates: ... paint Form1" for the player), on the steady
//   clock like the command stamps, once the first frame has been painted and
//   handed to the display;
// - MUMBLECRATES_QUIT_AFTER_PAINT=<ms> quits that many milliseconds after it
//   (0: at once), so a start-up can be timed, profiled or weighed whole.

#include <QWidget>

namespace mc {

// The bench's yardstick window uses the same watcher, under its own name,
// so both are stamped at the same moment.
void watchFirstPaint(QWidget& window, const char* program = "mumblecrates");

}  // namespace mc
