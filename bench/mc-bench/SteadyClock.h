// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The bench's one time base: std::chrono::steady_clock in milliseconds, the
// clock of the player's MUMBLECRATES_TRACE stamps, so stamps from both sides
// subtract.

#include <chrono>
#include <thread>

namespace mc::bench {

inline double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline double toMs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

inline void sleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000)));
}

}  // namespace mc::bench
