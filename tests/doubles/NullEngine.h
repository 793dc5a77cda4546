// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// An ideal sound device, for tests: no server, no latency, no dropouts. A
// clip plays for exactly its length on the engine's own clock, which only
// advance() moves; waiting for a clip's end moves the clock to it. Every
// voice call is written to a journal, so tests can check what was played,
// stopped and cut off, and in which order.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AudioEngine.h"

namespace mc {

class NullEngine final : public AudioEngine {
 public:
  using Clock = std::chrono::microseconds;

  std::unique_ptr<Voice> newVoice(const std::string& name) override;
  void shutdown(std::chrono::steady_clock::time_point /*by*/) override {}

  // Moves the engine's clock on; clips whose end has come have ended.
  void advance(Clock by) { now_ += by; }
  Clock now() const { return now_; }

  // Without a server every play() fails, as the real backend's does.
  void setServerAvailable(bool available) { serverAvailable_ = available; }

  // "<voice> play <path> <ms>ms", "<voice> stop", "<voice> cut <path>" (a
  // clip stopped before its end), "<voice> refused <path>".
  const std::vector<std::string>& journal() const { return journal_; }
  void clearJournal() { journal_.clear(); }

 private:
  friend class NullVoice;
  Clock now_{0};
  bool serverAvailable_ = true;
  std::vector<std::string> journal_;
};

}  // namespace mc
