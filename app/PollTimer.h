// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Timer1: ticks through the window's event queue, so a tick never interrupts
// a command, and ticks that fall due while one runs arrive as one. A divisor
// above 1 (a test switch) makes the ticks come that many times as often, so
// long-run tests can cycle through many clips.

#include <QTimer>

#include <functional>

#include "Controls.h"

namespace mc {

class PollTimer final : public TimerControl {
 public:
  explicit PollTimer(int divisor = 1);

  void setInterval(std::int32_t milliseconds) override;
  void setEnabled(bool enabled) override;

  std::int32_t interval() const { return interval_; }  // test-only: the commands only write it
  bool enabled() const { return enabled_; }
  void onTick(std::function<void()> handler);
  // Runs after each write of Interval or Enabled that changes either.
  void onChange(std::function<void()> handler) { changed_ = std::move(handler); }

 private:
  void apply();

  const int divisor_;
  std::int32_t interval_ = 1000;
  bool enabled_ = false;
  QTimer timer_;
  std::function<void()> changed_;
};

}  // namespace mc
