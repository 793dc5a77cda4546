// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A voice as the window's thread holds it. It never calls into the sound
// library and never waits for the sound loop: a play or a stop is numbered
// and handed over (SoundLoop::post), and whether it still plays is read from
// the stream's VoiceStatus. Only waitUntilEnded() waits, on the status's own
// condition, and never past an absolute deadline set when the play began.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "AudioEngine.h"
#include "EngineOptions.h"

namespace mc {

class PulseLink;
class SoundLoop;
class VoiceStream;

class PulseVoice final : public Voice {
 public:
  using Clock = std::chrono::steady_clock;

  PulseVoice(std::shared_ptr<VoiceStream> stream, std::shared_ptr<SoundLoop> loop,
             std::shared_ptr<PulseLink> link, const EngineOptions& options);
  ~PulseVoice() override;
  PulseVoice(const PulseVoice&) = delete;
  PulseVoice& operator=(const PulseVoice&) = delete;

  bool play(std::unique_ptr<SoundFile> clip, std::unique_ptr<SoundFile> alert) override;
  void stop() override;
  bool playing() override;
  bool waitUntilEnded() override;

 private:
  // The latest a play of these files can have ended, whatever the loop does.
  Clock::time_point backstop(const SoundFile* clip, const SoundFile* alert) const;

  const std::shared_ptr<VoiceStream> stream_;
  const std::shared_ptr<SoundLoop> loop_;
  const std::shared_ptr<PulseLink> link_;
  const EngineOptions options_;
  std::uint64_t plays_ = 0;       // the number of the newest play or stop
  Clock::time_point deadline_{};  // of the newest play's waitUntilEnded()
  std::string path_;              // of the newest play's clip (or alert), for messages
};

}  // namespace mc
