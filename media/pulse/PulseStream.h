// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A voice's side on the sound loop: one clip at a time on one stream, fed
// from the clip's ClipSource, and judged by StallPolicy. Everything here but
// VoiceStatus runs on the loop's thread.

#include <pulse/context.h>
#include <pulse/stream.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Clip.h"
#include "EngineOptions.h"
#include "PlayOut.h"
#include "PulseFormat.h"
#include "StallPolicy.h"
#include "VoiceStatus.h"

namespace mc {

class PulseLoop;

// What a voice's stream needs from the engine, on the loop's thread.
class VoiceHost {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~VoiceHost() = default;
  virtual const EngineOptions& options() const = 0;
  virtual const std::shared_ptr<PulseLoop>& loop() = 0;
  // The connection, made now if there is none; it may still be coming up,
  // and the voice then hears connectionReady(). Null if none can be had
  // (the reason is said).
  virtual pa_context* connection() = 0;
  // A voice waited for the connection longer than the bound.
  virtual void connectionTimedOut() = 0;
  // The server answered something (any answer, to any voice).
  virtual void heard() = 0;
  // Whether the server has answered anything since `since`.
  virtual bool answeredSince(Clock::time_point since) const = 0;
  // Asks the server something cheap, unless such a question is under way,
  // so that its answer tells whether the server still answers.
  virtual void ping() = 0;
  // A voice's bound passed while the server answered nothing for `silent`.
  virtual void stoppedAnswering(std::chrono::microseconds silent) = 0;
  // A voice's next check may now come sooner than the watchdog is set for.
  virtual void rearm() = 0;
};

class PulseStream : public std::enable_shared_from_this<PulseStream> {
 public:
  using Clock = std::chrono::steady_clock;

  PulseStream(VoiceHost& host, std::string name);
  ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  VoiceStatus& status() { return status_; }

  // --- The loop's thread ---------------------------------------------------
  // Play number `play`: clip, or the alert if the clip cannot sound.
  void play(std::uint64_t play, const std::shared_ptr<Clip>& clip, std::shared_ptr<Clip> alert);
  // Silences every play before number `play`.
  void stop(std::uint64_t play);
  void connectionReady(pa_context* context);
  // The connection went (or never came): the clip ends, and no alert
  // follows, since it could not sound either.
  void connectionLost();
  // When the watchdog must look at this voice next (max: never).
  Clock::time_point nextCheck() const { return nextCheck_; }
  void check(Clock::time_point now);

 private:
  enum class State { Idle, Connecting, Creating, Playing, Draining };

  // A moment on the server's clock: the loop's held-up time left out.
  struct Moment {
    Clock::time_point at;
    Clock::duration heldUp{0};
  };

  bool active() const { return state_ != State::Idle; }
  Moment moment() const;
  std::chrono::microseconds since(const Moment& m, Clock::time_point now) const;
  void enter(State state);
  void progressed();
  void ask();
  void answered(const pa_timing_info& info);
  void followPlayOut();

  enum class Begun {
    Started,      // its stream comes up, or its connection first
    CannotSound,  // this clip cannot: the alert may stand in
    NoServer,     // no connection: nothing can sound
  };
  Begun begin(const std::shared_ptr<Clip>& clip, bool isAlert);
  void failOver();
  void openStream(pa_context* context);
  void pump();
  void startDrain();
  void finish();
  void release();
  void dropStream();
  void releaseSource();

  static void onStateChanged(pa_stream* s, void* self);
  static void onWritable(pa_stream* s, size_t nbytes, void* self);
  static void onEvent(pa_stream* s, const char* name, pa_proplist* pl, void* self);
  static void onDrained(pa_stream* s, int success, void* self);
  static void onTiming(pa_stream* s, int success, void* self);
  static void onMoved(pa_stream* s, void* self);

  VoiceHost& host_;
  const std::string name_;
  VoiceStatus status_;

  std::uint64_t play_ = 0;  // the play under way (or last ended)
  State state_ = State::Idle;
  bool isAlert_ = false;
  std::shared_ptr<Clip> alert_;  // stands in if the clip cannot sound
  std::shared_ptr<ClipSource> source_;
  std::string path_;  // of the clip that plays, for messages
  PulseStreamFormat format_{};
  pa_stream* stream_ = nullptr;
  pa_operation* drain_ = nullptr;   // the pending drain of stream_
  pa_operation* timing_ = nullptr;  // a pending look at where the server's play stands
  Moment phaseBegan_;
  Moment lastProgress_;
  Moment lastAsked_;    // when the last answered look was asked for (or the phase began)
  Moment asking_;       // when the look under way was asked for
  bool asked_ = false;  // a look at where the server's play stands is under way
  bool corked_ = false;
  // How far the server's play stood at the last answer, in microseconds of
  // the clip (less than zero while the sink plays out what came before).
  std::int64_t played_ = 0;
  // When the draining clip will have been played out, from the server's
  // answers, corks and moves.
  PlayOut playOut_;
  Clock::time_point nextCheck_ = Clock::time_point::max();
};

}  // namespace mc
