// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The PulseAudio backend of the sound engine (served by PulseAudio and
// PipeWire alike). One threaded main loop runs the server connection; every
// voice is one playback stream on it, fed straight from its decoder by the
// stream's write callback.
//
// Locking: everything that touches the connection, a stream or a voice's
// state happens under the main loop's lock, either in a callback (which the
// loop runs with the lock held) or in a window-thread call that takes it.

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <memory>
#include <string>

#include "AudioEngine.h"

namespace mc {

class PulseEngine final : public AudioEngine {
 public:
  // How long a call may wait for the server to accept a connection.
  static constexpr std::chrono::milliseconds kConnectTimeout{1000};

  PulseEngine();
  ~PulseEngine() override;
  PulseEngine(const PulseEngine&) = delete;
  PulseEngine& operator=(const PulseEngine&) = delete;

  std::unique_ptr<Voice> newVoice(const std::string& name) override;

 private:
  friend class PulseVoice;

  // The ready server connection, connecting first if there is none or the
  // last one was lost; null if the server cannot be reached. Lock held.
  pa_context* readyContext();
  void dropContext();
  void reportUnreachable(const char* why);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool reportedUnreachable_ = false;  // say so once per outage, not per clip
};

}  // namespace mc
