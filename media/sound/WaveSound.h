// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The waveform-sound call: one voice of its own, each call cutting off the
// sound of the one before.

#include <memory>
#include <string>

#include "AudioEngine.h"
#include "ClipOpener.h"
#include "MediaServices.h"

namespace mc {

// The desktop's default alert, played in place of a sound that cannot be
// found or played (decoded ahead and kept in memory by the ClipOpener).
inline constexpr const char* kDefaultAlertSound = "/usr/share/sounds/freedesktop/stereo/bell.oga";

class WaveSound final : public SoundCall {
 public:
  WaveSound(AudioEngine& engine, ClipOpener& clips);

  // Empty text stops this voice's sound and plays nothing. Returns 1 when
  // a sound was taken: with SND_ASYNC as soon as it is handed over (its
  // stream may still be coming up), with SND_SYNC once it has sounded and
  // ended. 0 when nothing could sound.
  std::int32_t sndPlaySoundA(const std::string& name, std::uint32_t flags) override;

 private:
  std::unique_ptr<Voice> voice_;
  ClipOpener& clips_;
};

}  // namespace mc
