// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The engine's side on the sound loop: the one connection to the server,
// its back-off, the voices' streams and the watchdog that checks them. All
// of it runs on the loop's thread, but backingOff(), which any thread may
// read.
//
// - The connection is made when a voice first needs it. One that does not
//   come up within connectTimeout fails the clips that wait for it and
//   starts the back-off: plays fail at once for `backoff`, unless the
//   server answers sooner. The attempt itself goes on meanwhile, so that
//   the server's first answer lifts the back-off.
// - A lost connection ends every voice; the next play connects again.
// - A server that stops answering once connected (its stream does not come
//   up, or a look at where a play stands goes unanswered, while nothing
//   else comes from it) is an outage too, with the same back-off. A stream
//   that fails while the server answers everything else is its clip's own
//   failure.
// - Every outage is said once, when it begins, and its end once: the
//   server's first answer after it.
// - The watchdog is one timer, set for the earliest moment any voice must
//   be looked at (PulseStream::nextCheck); a voice's check never moves
//   another's later.

#include <pulse/context.h>
#include <pulse/introspect.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "EngineOptions.h"
#include "PulseStream.h"

namespace mc {

class PulseLoop;

class PulseLink final : public VoiceHost {
 public:
  using Clock = std::chrono::steady_clock;

  PulseLink(const EngineOptions& options, std::shared_ptr<PulseLoop> loop);
  ~PulseLink() override;
  PulseLink(const PulseLink&) = delete;
  PulseLink& operator=(const PulseLink&) = delete;

  // Any thread: plays fail at once for now.
  bool backingOff() const;

  // The loop's thread.
  void add(std::shared_ptr<PulseStream> voice);
  void remove(const std::shared_ptr<PulseStream>& voice);
  // Every voice ends and the connection goes: the engine is going.
  void shutdown();
  // The watchdog's timer went off.
  void checkVoices();

  // VoiceHost
  const EngineOptions& options() const override { return options_; }
  const std::shared_ptr<PulseLoop>& loop() override { return loop_; }
  pa_context* connection() override;
  void connectionTimedOut() override;
  void heard() override;
  bool answeredSince(Clock::time_point since) const override { return lastAnswer_ > since; }
  void ping() override;
  void stoppedAnswering(std::chrono::microseconds silent) override;
  void rearm() override;

 private:
  static void onContextState(pa_context* context, void* self);
  static void onPinged(pa_context* context, const pa_server_info* info, void* self);
  void dropContext();
  void sayOutage(const char* what);
  void backOff();

  const EngineOptions options_;
  const std::shared_ptr<PulseLoop> loop_;
  pa_context* context_ = nullptr;
  std::vector<std::shared_ptr<PulseStream>> voices_;
  // Clock ticks; the loop writes, the window's thread reads.
  std::atomic<Clock::rep> backoffUntil_{0};
  bool outageSaid_ = false;
  Clock::time_point lastAnswer_{};  // the server's latest answer
  pa_operation* ping_ = nullptr;    // a question under way, to hear from it
  Clock::time_point armedFor_ = Clock::time_point::max();
};

}  // namespace mc
