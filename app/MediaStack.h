// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The real media services, built on one sound engine and the confined
// decoders, in the order they must be torn down (voices before the engine
// they play on, clips before the decoders).

#include <memory>

#include "ConfinedClips.h"
#include "EngineOptions.h"
#include "Form1.h"
#include "MciDevice.h"
#include "ProgramLaunch.h"
#include "SoundEngine.h"
#include "WaveSound.h"

namespace mc {

struct MediaStack {
  decoder::ConfinedClips clips{decoder::DecoderOptions{
      .program = decoder::installedDecoderProgram(),
      .stallLimit = EngineOptions{}.stallLimit,
      .alertPath = kDefaultAlertSound,
  }};
  std::unique_ptr<AudioEngine> engine = makeSoundEngine();
  MciDevice device{*engine, clips};
  WaveSound sound{*engine, clips};
  ProgramLaunch launcher;

  FormServices services() { return {device, sound, launcher}; }
};

}  // namespace mc
