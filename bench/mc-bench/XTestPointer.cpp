// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "XTestPointer.h"

#include <X11/extensions/XTest.h>

#include <stdexcept>

#include "SteadyClock.h"

namespace mc::bench {

// A constructor that throws still destroys its fully built members, so display_ closes the
// connection again when XTEST is missing.
XTestPointer::XTestPointer() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("cannot open the X display");
  int event, error, major, minor;
  if (!XTestQueryExtension(display_.get(), &event, &error, &major, &minor))
    throw std::runtime_error("the X display has no XTEST extension");
}

void XTestPointer::moveTo(Window w, int x, int y) {
  int rx = 0, ry = 0;
  Window child;
  // XTestFakeMotionEvent with screen -1 takes absolute root coordinates, so (x, y) is first
  // translated from w's coordinates to the root window's.
  XTranslateCoordinates(display_.get(), w, DefaultRootWindow(display_.get()), x, y, &rx, &ry,
                        &child);
  XTestFakeMotionEvent(display_.get(), -1, rx, ry, CurrentTime);
  // XSync waits until the server has taken the motion, so a press that follows lands at the new
  // place.
  XSync(display_.get(), False);
}

void XTestPointer::moveAway() {
  XTestFakeMotionEvent(display_.get(), -1, 1000, 760, CurrentTime);
  XSync(display_.get(), False);
}

void XTestPointer::press() {
  XTestFakeButtonEvent(display_.get(), 1, True, CurrentTime);
  // The press is only flushed so that it leaves at once; release's XSync then waits for both.
  XFlush(display_.get());
}

void XTestPointer::release() {
  XTestFakeButtonEvent(display_.get(), 1, False, CurrentTime);
  XSync(display_.get(), False);
}

double XTestPointer::click(Window w, int x, int y, bool twice) {
  moveTo(w, x, y);
  sleepMs(30);
  // The first click's 10 ms hold plus 50 ms pause puts the second press 60 ms after the first.
  if (twice) {
    press();
    sleepMs(10);
    release();
    sleepMs(50);
  }
  const double t = nowMs();
  press();
  sleepMs(10);
  release();
  return t;
}

}  // namespace mc::bench
