// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The PulseAudio backend of the sound engine (served by PulseAudio and
// PipeWire alike).
//
// Who owns what:
// - The window's thread holds the voices (PulseVoice). It never calls into
//   the sound library and never takes a lock the sound library holds: it
//   hands plays and stops to the loop (PulseLoop::post) and reads each
//   voice's state from atomics (VoiceStatus). A waiting play waits on its
//   voice's own condition, with an absolute deadline.
// - The sound loop's thread (PulseLoop) does everything the sound library
//   does: it reads the client configuration and the cookie, connects, makes
//   and feeds the streams (PulseStream), and runs the watchdog (PulseLink).
//   It never reads a clip: it copies what the clip's source decoded
//   (ClipSource), and is woken when a stream waits for sound.
//
// Every wait has a bound, all of them in EngineOptions: a connection that
// does not come up in time starts the back-off; a stream that does not come
// up fails its clip alone; a playing clip whose server (or disk) makes no
// progress for stallLimit ends (StallPolicy).

#include <memory>
#include <string>

#include "AudioEngine.h"
#include "EngineOptions.h"

namespace mc {

class PulseLink;
class PulseLoop;

class PulseEngine final : public AudioEngine {
 public:
  using Options = EngineOptions;

  PulseEngine() : PulseEngine(Options{}) {}
  explicit PulseEngine(const Options& options);
  ~PulseEngine() override;
  PulseEngine(const PulseEngine&) = delete;
  PulseEngine& operator=(const PulseEngine&) = delete;

  std::unique_ptr<Voice> newVoice(const std::string& name) override;
  void shutdown(std::chrono::steady_clock::time_point by) override;

  const Options& options() const { return options_; }

 private:
  const Options options_;
  std::shared_ptr<PulseLoop> loop_;
  std::shared_ptr<PulseLink> link_;
};

}  // namespace mc
