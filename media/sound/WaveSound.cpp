// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "WaveSound.h"

#include "DrivePath.h"

namespace mc {

WaveSound::WaveSound(AudioEngine& engine, ClipOpener& clips)
    : voice_(engine.newVoice("sound")), clips_(clips) {}

std::int32_t WaveSound::sndPlaySoundA(const std::string& name, std::uint32_t flags) {
  voice_->stop();
  if (name.empty()) return 0;

  std::unique_ptr<Clip> clip = clips_.open(resolveMediaPath(name), "play");
  // The alert stands in if the clip cannot sound: missing, unreadable, or
  // refused by the server, which may only tell once the call has returned.
  std::unique_ptr<Clip> alert = clips_.alert();

  if (!voice_->play(std::move(clip), std::move(alert))) return 0;
  if ((flags & SND_ASYNC) != 0) return 1;
  return voice_->waitUntilEnded() ? 1 : 0;
}

}  // namespace mc
