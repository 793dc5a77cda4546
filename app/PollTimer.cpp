#include "PollTimer.h"

#include <string>

namespace mc {

PollTimer::PollTimer() {
  timer_.setObjectName(QStringLiteral("Timer1"));
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may drift 5% (3 s a minute)
  timer_.setInterval(1000);
}

void PollTimer::setInterval(std::int32_t milliseconds) {
  if (milliseconds < 0) throw ControlFailure("Timer1.Interval = " + std::to_string(milliseconds));
  // Qt restarts a running timer on a new interval: the next tick comes one
  // whole new period later.
  timer_.setInterval(milliseconds);
}

void PollTimer::setEnabled(bool enabled) {
  if (!enabled) {
    timer_.stop();
  } else if (!timer_.isActive()) {
    timer_.start();
  }
}

void PollTimer::onTick(std::function<void()> handler) {
  QObject::connect(&timer_, &QTimer::timeout, std::move(handler));
}

}  // namespace mc
