// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A voice's plays as the window's thread keeps them, whatever the backend.
// Each play or stop is numbered; whether the newest still plays is read from
// the VoiceStatus that the backend's thread keeps; a wait for a play's end
// never goes past a backstop set when the play was handed over, whatever
// the backend's threads do. The backend itself only carries the numbered
// plays and stops over to its own thread.

#include <chrono>
#include <cstdint>
#include <string>

#include "Clip.h"
#include "EngineOptions.h"
#include "VoiceStatus.h"

namespace mc {

class VoicePlays {
 public:
  using Clock = std::chrono::steady_clock;

  // status outlives this.
  VoicePlays(VoiceStatus& status, const EngineOptions& options);

  // Numbers the next play or stop.
  std::uint64_t next();
  // The newest play or stop.
  std::uint64_t newest() const { return newest_; }
  // Play (or stop) number `play` ended at once: refused, or a stop.
  void endedAtOnce(std::uint64_t play);
  // The newest play goes to the backend with these files (either may be
  // null, not both); its backstop is counted from now.
  void handedOver(const Clip* clip, const Clip* alert);

  bool playing() const { return status_.ended.load() < newest_; }
  // The newest play has not ended, and its backstop has passed: the
  // backend's thread is held up, and the play must be stopped.
  bool pastBackstop() const;
  // Waits until play `play` has ended, never past the backstop of the
  // newest play handed over; false if the backstop came first.
  bool waitUntilEnded(std::uint64_t play);
  // Play `play` (or a later one) came to sound.
  bool sounded(std::uint64_t play) const { return status_.sounded.load() >= play; }
  // The clip (or alert) of the newest play handed over, for messages.
  const std::string& path() const { return path_; }

 private:
  // The latest a play of these files can have ended, whatever the backend's
  // threads do.
  Clock::time_point backstop(const Clip* clip, const Clip* alert) const;

  VoiceStatus& status_;
  const EngineOptions options_;
  std::uint64_t newest_ = 0;
  Clock::time_point deadline_{};
  std::string path_;
};

}  // namespace mc
