// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PollTimer.h"

#include <algorithm>
#include <string>

namespace mc {

PollTimer::PollTimer(int divisor) : divisor_(std::clamp(divisor, 1, 1000)) {
  timer_.setObjectName(QStringLiteral("Timer1"));
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may drift 5% (3 s a minute)
  timer_.setInterval(1000 / divisor_);
}

void PollTimer::setInterval(std::int32_t milliseconds) {
  if (milliseconds < 0) throw ControlFailure("Timer1.Interval = " + std::to_string(milliseconds));
  const bool change = milliseconds != interval_;
  interval_ = milliseconds;
  // Qt restarts a running timer on a new interval: the next tick comes one
  // whole new period later.
  timer_.setInterval(std::max(1, milliseconds / divisor_));
  apply();
  if (change && changed_) changed_();
}

void PollTimer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;  // enabling a running timer does not restart it
  enabled_ = enabled;
  apply();
  if (changed_) changed_();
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
