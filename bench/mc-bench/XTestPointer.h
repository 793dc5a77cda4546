// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Pointer input through the X test extension. The tests click with xdotool,
// a process per click; the bench sends the events itself, so that the moment
// a click leaves is known to well under a millisecond.

#include <X11/Xlib.h>

#include <memory>

namespace mc::bench {

class XTestPointer {
 public:
  // Throws std::runtime_error without a display or without XTEST.
  XTestPointer();

  // Moves the pointer onto window w at (x, y).
  void moveTo(Window w, int x, int y);
  // Moves the pointer off every window (the screen's corner), so no tooltip
  // waits between trials.
  void moveAway();
  // A left click, or a double-click (60 ms apart, like xdotool's in the
  // tests). Returns the steady-clock time just before the (second) press
  // was sent.
  double click(Window w, int x, int y, bool twice);

 private:
  void press();
  void release();

  struct DisplayCloser {
    void operator()(::Display* display) const { XCloseDisplay(display); }
  };
  std::unique_ptr<::Display, DisplayCloser> display_;
};

}  // namespace mc::bench
