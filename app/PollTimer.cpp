// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PollTimer.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace mc {
namespace {

// MUMBLECRATES_TEST_POLL_DIVISOR=N makes the ticks come N times as often, so
// long-run tests can cycle through many clips; unset, the periods are as
// written.
int pollDivisor() {
  const char* value = std::getenv("MUMBLECRATES_TEST_POLL_DIVISOR");
  const int n = value != nullptr ? std::atoi(value) : 1;
  return n >= 1 && n <= 1000 ? n : 1;
}

}  // namespace

PollTimer::PollTimer() : divisor_(pollDivisor()) {
  timer_.setObjectName(QStringLiteral("Timer1"));
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may drift 5% (3 s a minute)
  timer_.setInterval(1000 / divisor_);
}

void PollTimer::setInterval(std::int32_t milliseconds) {
  if (milliseconds < 0) throw ControlFailure("Timer1.Interval = " + std::to_string(milliseconds));
  interval_ = milliseconds;
  // Qt restarts a running timer on a new interval: the next tick comes one
  // whole new period later.
  timer_.setInterval(std::max(1, milliseconds / divisor_));
  apply();
}

void PollTimer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;  // enabling a running timer does not restart it
  enabled_ = enabled;
  apply();
}

void PollTimer::apply() {
  // An interval of 0 means no ticks at all, enabled or not.
  const bool ticking = enabled_ && interval_ > 0;
  if (!ticking) {
    timer_.stop();
  } else if (!timer_.isActive()) {
    timer_.start();
  }
}

void PollTimer::onTick(std::function<void()> handler) {
  QObject::connect(&timer_, &QTimer::timeout, std::move(handler));
}

}  // namespace mc
