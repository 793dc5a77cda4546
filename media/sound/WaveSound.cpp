// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "WaveSound.h"

#include "DrivePath.h"
#include "OpenClip.h"

namespace mc {

WaveSound::WaveSound(AudioEngine& engine, std::string defaultSound)
    : voice_(engine.newVoice("sound")), defaultSound_(std::move(defaultSound)) {}

std::int32_t WaveSound::sndPlaySoundA(const std::string& name, std::uint32_t flags) {
  voice_->stop();
  if (name.empty()) return 0;

  std::unique_ptr<SoundFile> clip = openClipOrReport(resolveMediaPath(name), "play");
  // The alert stands in if the clip cannot sound: missing, unreadable, or
  // refused by the server, which may only tell once the call has returned.
  std::unique_ptr<SoundFile> alert;
  std::string why;  // the desktop's own alert: nothing to tell the user about
  if (!defaultSound_.empty()) alert = SoundFile::open(defaultSound_, why);

  if (!voice_->play(std::move(clip), std::move(alert))) return 0;
  if ((flags & SND_ASYNC) != 0) return 1;
  return voice_->waitUntilEnded() ? 1 : 0;
}

}  // namespace mc
