// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "WaveSound.h"

#include <cstdio>

#include "DrivePath.h"

namespace mc {

WaveSound::WaveSound(AudioEngine& engine, std::string defaultSound)
    : voice_(engine.newVoice("sound")), defaultSound_(std::move(defaultSound)) {}

std::int32_t WaveSound::sndPlaySoundA(const std::string& name, std::uint32_t flags) {
  voice_->stop();
  if (name.empty()) return 0;

  std::string why;
  const std::string path = resolveMediaPath(name);
  std::unique_ptr<SoundFile> clip = SoundFile::open(path, why);
  bool started = false;
  if (clip) {
    // A clip that opens may still be refused: a layout the server cannot
    // take (or no server, in which case the alert is refused as well).
    started = voice_->play(std::move(clip));
  } else {
    std::fprintf(stderr, "mumblecrates: cannot play %s: %s\n", path.c_str(), why.c_str());
  }
  if (!started && !defaultSound_.empty()) {
    std::unique_ptr<SoundFile> alert = SoundFile::open(defaultSound_, why);
    if (alert) started = voice_->play(std::move(alert));
  }
  if (!started) return 0;
  if ((flags & SND_ASYNC) == 0) voice_->waitUntilEnded();
  return 1;
}

}  // namespace mc
