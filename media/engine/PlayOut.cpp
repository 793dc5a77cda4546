// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PlayOut.h"

#include <algorithm>

namespace mc {

void PlayOut::startOver(Time at) {
  answersFrom_ = at;
  playedOutBy_.reset();
}

void PlayOut::drain(Time at) {
  draining_ = true;
  // A drain begun while corked is not trusted: the server's done word may then come before the
  // sink has played the clip out.
  doneTrusted_ = !corked_;
  startOver(at);
}

bool PlayOut::drainDone() {
  if (draining_ && doneTrusted_) playedOut_ = true;
  return playedOut_;
}

void PlayOut::cork(Time at) {
  corked_ = true;
  doneTrusted_ = doneTrusted_ && !draining_;
  startOver(at);
}

void PlayOut::uncork(Time at) {
  corked_ = false;
  doneTrusted_ = doneTrusted_ && !draining_;
  startOver(at);
}

void PlayOut::move(Time at) {
  doneTrusted_ = doneTrusted_ && !draining_;
  startOver(at);
}

bool PlayOut::answered(const Answer& a) {
  // Answers asked for before the last start-over, while corked, or with no drain under way tell
  // nothing.
  if (playedOut_ || !draining_ || corked_ || a.asked < answersFrom_) return playedOut_;
  const bool takenAll = a.held <= std::chrono::microseconds(0);
  // For example, with a reckoning of 10.0 s, an answer asked at 10.1 s showing held 0 says the
  // clip has been played out.
  if (takenAll && playedOutBy_ && a.asked >= *playedOutBy_) {
    playedOut_ = true;
    return true;
  }
  // For example, came 5.0 s + latency 200 ms + held 50 ms gives 5.25 s; once all is taken, a
  // sooner earlier reckoning is kept.
  const Time heardBy = a.came + a.latency + std::max(a.held, std::chrono::microseconds(0));
  playedOutBy_ = takenAll && playedOutBy_ ? std::min(*playedOutBy_, heardBy) : heardBy;
  return false;
}

}  // namespace mc
