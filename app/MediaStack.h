// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The real media services, built on one sound engine, in the order they must
// be torn down (voices before the engine they play on).

#include "Form1.h"
#include "MciDevice.h"
#include "ProgramLaunch.h"
#include "PulseEngine.h"
#include "WaveSound.h"

namespace mc {

struct MediaStack {
  PulseEngine engine;
  MciDevice device{engine};
  WaveSound sound{engine};
  ProgramLaunch launcher;

  FormServices services() { return {device, sound, launcher}; }
};

}  // namespace mc
