// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "SoundEngine.h"

#include "PulseEngine.h"

namespace mc {

// PulseAudio's protocol reaches PulseAudio and PipeWire alike.
std::unique_ptr<AudioEngine> makeSoundEngine(const EngineOptions& options) {
  return std::make_unique<PulseEngine>(options);
}

}  // namespace mc
