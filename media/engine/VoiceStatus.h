// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// How a voice's plays stand, shared by the window's thread (which numbers
// the plays and waits for them) and the backend's thread (which plays them
// and says when each has sounded and ended). Plays are numbered, and each
// number only ever grows, so neither side ever needs the other's lock to
// read where the plays stand.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mc {

struct VoiceStatus {
  std::atomic<std::uint64_t> requested{0};  // the newest play or stop asked for
  std::atomic<std::uint64_t> ended{0};      // every play up to this one has ended
  std::atomic<std::uint64_t> sounded{0};    // the newest play that came to sound

  // Waiters on `ended`; the backend holds the mutex only to signal.
  std::mutex lock;
  std::condition_variable changed;

  static void raise(std::atomic<std::uint64_t>& value, std::uint64_t to);
  void markEnded(std::uint64_t play);
};

}  // namespace mc
