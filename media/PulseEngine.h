// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The PulseAudio backend of the sound engine (served by PulseAudio and
// PipeWire alike). One threaded main loop runs the server connection; every
// voice plays one stream on it, fed from a ClipReader that decodes the clip
// on a thread of its own.
//
// Threads and locking:
// - The window's thread calls the voices. It takes the main loop's lock for
//   as long as it takes to look at a voice or to hand it a clip, never to
//   wait: connecting, making a stream and draining it all go on in the loop.
// - The loop's thread runs the callbacks, with the lock held. They copy
//   decoded sound into the server's buffers and never touch a file, so the
//   lock is never held across a read, whatever the disk does.
// - Each clip's reader thread reads and decodes ahead, and wakes the loop
//   (an eventfd watched by the loop) only when the loop found it empty.
//
// Every wait has a bound. A connection or a stream that does not come up
// within connectTimeout fails its clips and starts the back-off; a playing
// stream whose server takes nothing for stallLimit (a frozen server, a
// suspended sink, a disk stuck under the clip) ends as failed. A watchdog
// timer on the loop checks both for each voice.

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AudioEngine.h"

namespace mc {

class PulseVoice;

class PulseEngine final : public AudioEngine {
 public:
  struct Options {
    // How long a connection or a new stream may take to come up.
    std::chrono::milliseconds connectTimeout{1000};
    // How long a playing clip may go without the server taking anything.
    std::chrono::milliseconds stallLimit{2000};
    // After a timeout, how long plays fail at once before the next try.
    std::chrono::milliseconds backoff{5000};
  };

  PulseEngine() : PulseEngine(Options{}) {}
  explicit PulseEngine(const Options& options);
  ~PulseEngine() override;
  PulseEngine(const PulseEngine&) = delete;
  PulseEngine& operator=(const PulseEngine&) = delete;

  std::unique_ptr<Voice> newVoice(const std::string& name) override;

  const Options& options() const { return options_; }

 private:
  friend class PulseVoice;

  // The connection, made now if there is none or the last one went bad;
  // it may still be coming up. Null if none can even be started. Lock held.
  pa_context* context();
  void dropContext();
  static void onContextState(pa_context* context, void* self);
  // A connection or stream timed out: every play fails at once for a while.
  void startBackoff(const char* what);
  bool backingOff() const;
  // The connection did not come up in time: it goes, with every clip on it.
  void connectionTimedOut();
  void reportUnreachable(const char* why);
  // While a voice plays or waits, each is looked at (watch()) every tick.
  void armWatchdog(pa_usec_t after);
  static void onWatchdog(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                         void* self);

  const Options options_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* watchdog_ = nullptr;  // on context_'s clock; goes with it
  std::vector<PulseVoice*> voices_;
  pa_usec_t backoffUntil_ = 0;        // on pa_rtclock_now()'s clock
  bool reportedUnreachable_ = false;  // say so once per outage, not per clip
};

}  // namespace mc
