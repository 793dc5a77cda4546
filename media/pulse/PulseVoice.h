// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A voice as the window's thread holds it. It never calls into the sound
// library and never waits for the sound loop: a play or a stop is numbered
// (VoicePlays) and handed over (PulseLoop::post), and whether it still plays
// is read from the stream's VoiceStatus. Only waitUntilEnded() waits, on the
// status's own condition, and never past the play's backstop; past it,
// playing() says the play is over too.

#include <memory>

#include "AudioEngine.h"
#include "EngineOptions.h"
#include "VoicePlays.h"

namespace mc {

class PulseLink;
class PulseLoop;
class PulseStream;

class PulseVoice final : public Voice {
 public:
  PulseVoice(std::shared_ptr<PulseStream> stream, std::shared_ptr<PulseLoop> loop,
             std::shared_ptr<PulseLink> link, const EngineOptions& options);
  ~PulseVoice() override;
  PulseVoice(const PulseVoice&) = delete;
  PulseVoice& operator=(const PulseVoice&) = delete;

  bool play(std::unique_ptr<Clip> clip, std::unique_ptr<Clip> alert) override;
  void stop() override;
  bool playing() override;
  bool waitUntilEnded() override;

 private:
  void giveUp();

  const std::shared_ptr<PulseStream> stream_;
  const std::shared_ptr<PulseLoop> loop_;
  const std::shared_ptr<PulseLink> link_;
  VoicePlays plays_;  // keeps a reference to stream_'s status
};

}  // namespace mc
