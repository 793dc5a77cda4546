// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "VoiceStatus.h"

namespace mc {

void VoiceStatus::raise(std::atomic<std::uint64_t>& value, std::uint64_t to) {
  std::uint64_t was = value.load();
  while (was < to && !value.compare_exchange_weak(was, to)) {
  }
}

void VoiceStatus::markEnded(std::uint64_t play) {
  raise(ended, play);
  // Taken and let go, so that a waiter between its look and its wait cannot
  // miss the signal.
  { const std::lock_guard<std::mutex> guard(lock); }
  changed.notify_all();
}

}  // namespace mc
