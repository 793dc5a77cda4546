// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The real media services, built on one sound engine and the confined
// decoders, in the order they must be torn down (voices before the engine
// they play on, clips before the decoders).

#include <chrono>
#include <memory>

#include "ConfinedClips.h"
#include "EngineOptions.h"
#include "Form1.h"
#include "MciDevice.h"
#include "ProgramLaunch.h"
#include "ReportWriter.h"
#include "SoundEngine.h"
#include "WaveSound.h"

namespace mc {

struct MediaStack {
  // The player's bounds: the engine's, and the decoders' waits for a
  // clip's header and for a stuck read.
  const EngineOptions options{};
  decoder::ConfinedClips clips{decoder::DecoderOptions{
      .program = decoder::installedDecoderProgram(),
      .probeTimeout = options.headerWait,
      .stallLimit = options.stallLimit,
      .alertPath = kDefaultAlertSound,
  }};
  std::unique_ptr<AudioEngine> engine = makeSoundEngine(options);
  MciDevice device{*engine, clips};
  WaveSound sound{*engine, clips};
  ProgramLaunch launcher;

  MediaStack() = default;
  // Quitting waits once, for everything together: the sound thread, the
  // decoders and the reports still queued for standard error are done by
  // one deadline, or are left behind.
  ~MediaStack() {
    const auto by = std::chrono::steady_clock::now() + options.stopWait;
    engine->shutdown(by);
    clips.stop(by);
    flushReports(by);
  }
  MediaStack(const MediaStack&) = delete;
  MediaStack& operator=(const MediaStack&) = delete;

  FormServices services() { return {device, sound, launcher}; }
};

}  // namespace mc
