// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The real media services, built on one sound engine, in the order they must
// be torn down (voices before the engine they play on).

#include <memory>

#include "Form1.h"
#include "MciDevice.h"
#include "ProgramLaunch.h"
#include "SoundEngine.h"
#include "WaveSound.h"

namespace mc {

struct MediaStack {
  std::unique_ptr<AudioEngine> engine = makeSoundEngine();
  MciDevice device{*engine};
  WaveSound sound{*engine};
  ProgramLaunch launcher;

  FormServices services() { return {device, sound, launcher}; }
};

}  // namespace mc
