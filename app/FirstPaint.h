// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Test-only hooks on the window's first frame, for start-up measurements
// (bench/), switched by TestSwitches; nothing is installed while both are off:
// - trace: a "paint <window>" stamp (TraceLine.h) on the steady clock, like
//   the command stamps, once the first frame has been painted and handed to
//   the display;
// - quitAfterPaintMs >= 0: quit that many milliseconds after it (0: at once),
//   so a start-up can be timed, profiled or weighed whole.

#include <QWidget>

#include <functional>

#include "TestSwitches.h"

namespace mc {

// Runs then once the window's first frame has been painted and handed to the
// display: work that must not delay the window's first look.
void afterFirstPaint(QWidget& window, std::function<void()> then);

// The bench's yardstick window uses the same watcher, under its own name,
// so both are stamped at the same moment.
void watchFirstPaint(QWidget& window, const TestSwitches& switches,
                     const char* program = "mumblecrates");

}  // namespace mc
