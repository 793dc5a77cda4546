// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "VoicePlays.h"

#include <algorithm>
#include <mutex>

namespace mc {
namespace {

VoicePlays::Clock::duration lengthOf(const Clip* file) {
  if (file == nullptr) return {};
  const ClipFormat& f = file->format();
  return std::chrono::duration_cast<VoicePlays::Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(f.frames) / f.rate));
}

}  // namespace

VoicePlays::VoicePlays(VoiceStatus& status, const EngineOptions& options)
    : status_(status), options_(options) {}

std::uint64_t VoicePlays::next() {
  status_.requested.store(++newest_);
  return newest_;
}

void VoicePlays::endedAtOnce(std::uint64_t play) { status_.markEnded(play); }

void VoicePlays::handedOver(const Clip* clip, const Clip* alert) {
  deadline_ = backstop(clip, alert);
  path_ = (clip != nullptr ? clip : alert)->path();
}

VoicePlays::Clock::time_point VoicePlays::backstop(const Clip* clip, const Clip* alert) const {
  // The alert stands in only for a clip that never came to sound, so the
  // longer of the two sets the play's length.
  return Clock::now() + std::max(lengthOf(clip), lengthOf(alert)) +
         options_.longestPlayPastLength();
}

bool VoicePlays::pastBackstop() const {
  return status_.ended.load() < newest_ && Clock::now() >= deadline_;
}

bool VoicePlays::waitUntilEnded(std::uint64_t play) {
  std::unique_lock<std::mutex> lock(status_.lock);
  return status_.changed.wait_until(lock, deadline_, [&] { return status_.ended.load() >= play; });
}

}  // namespace mc
