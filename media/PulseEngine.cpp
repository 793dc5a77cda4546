// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PulseEngine.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <cstdio>
#include <utility>

#include "PulseFormat.h"

namespace mc {
namespace {

void signalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

// How much the server asks for at a time once a stream plays.
constexpr pa_usec_t kRefillStep = 250 * PA_USEC_PER_MSEC;

// A playback stream's buffer: the server's defaults (a 2 s target), refilled
// kRefillStep at a time rather than the default 20 ms. A twelfth of the
// wake-ups: a minute of sound costs the player about 8 times less CPU
// (bench/run-all.sh), and the buffer never holds less than 1.75 s. The
// latency a stream asks of the sink stays far above any real sink's, so
// sound starts as soon as before.
pa_buffer_attr refillInSteps(const pa_sample_spec& sample) {
  pa_buffer_attr attr;
  attr.maxlength = attr.tlength = attr.prebuf = attr.fragsize = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRefillStep, &sample));
  return attr;
}

// Lock guard over the main loop's lock.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

void unrefOperation(pa_operation* op) {
  if (op != nullptr) pa_operation_unref(op);
}

// Waits on the loop (lock held; the wait lets it go) until done() holds or
// timeout has passed; false if it timed out. context only lends its clock.
template <typename Done>
bool waitBounded(pa_threaded_mainloop* loop, pa_context* context, std::chrono::milliseconds timeout,
                 Done done) {
  struct Timer {
    pa_threaded_mainloop* loop;
    bool expired;
  } timer{loop, false};
  const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  pa_time_event* deadline = pa_context_rttime_new(
      context, pa_rtclock_now() + static_cast<pa_usec_t>(usec),
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* t) {
        auto* tm = static_cast<Timer*>(t);
        tm->expired = true;
        signalLoop(tm->loop);
      },
      &timer);
  bool finished = done();
  while (!finished && !timer.expired) {
    pa_threaded_mainloop_wait(loop);
    finished = done();
  }
  if (deadline != nullptr) pa_threaded_mainloop_get_api(loop)->time_free(deadline);
  return finished;
}

// The state callback of a stream let go while the server had not yet answered
// its creation. Such a stream cannot be disconnected until the answer comes;
// left alone it would stay on the server, silent but holding the sink awake,
// for as long as the connection lasts. So it goes as soon as it is ready.
void disconnectOnceReady(pa_stream* s, void* /*unused*/) {
  if (pa_stream_get_state(s) == PA_STREAM_READY) pa_stream_disconnect(s);
}

}  // namespace

// One playback stream at a time, fed by the clip's decoder on the loop thread.
class PulseVoice final : public Voice {
 public:
  PulseVoice(PulseEngine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}
  ~PulseVoice() override { stop(); }
  PulseVoice(const PulseVoice&) = delete;
  PulseVoice& operator=(const PulseVoice&) = delete;

  bool play(std::unique_ptr<SoundFile> clip) override {
    LoopLock lock(engine_.loop_);
    releaseStream();
    if (!clip) return false;
    const auto format = pulseFormatFor(clip->format());
    if (!format) {
      std::fprintf(stderr, "mumblecrates: the sound server cannot take %d Hz, %d channels\n",
                   clip->format().rate, clip->format().channels);
      return false;
    }
    // A connection whose server has just gone may still look ready until the
    // loop notices; a stream on it fails, and one more try on a fresh
    // connection tells whether the server is back.
    for (int attempt = 0; attempt < 2; ++attempt) {
      pa_context* context = engine_.readyContext();
      if (context == nullptr) return false;
      const Opening opening = openStream(context, *format);
      if (opening == Opening::Refused) return false;
      if (opening == Opening::Opened) {
        start(std::move(clip));
        return true;
      }
    }
    return false;
  }

  void stop() override {
    LoopLock lock(engine_.loop_);
    releaseStream();
  }

  bool playing() override {
    LoopLock lock(engine_.loop_);
    return active();
  }

  void waitUntilEnded() override {
    LoopLock lock(engine_.loop_);
    while (active()) pa_threaded_mainloop_wait(engine_.loop_);
  }

 private:
  enum class State { Idle, Playing, Draining, Ended };

  bool active() const { return state_ == State::Playing || state_ == State::Draining; }

  enum class Opening { Opened, ConnectionLost, Refused };

  // Makes stream_ and waits until the server has taken it, for as long as
  // a connection may take: a server that has stopped answering must not
  // leave the voice playing nothing until the library gives up (30 s).
  // Lock held.
  Opening openStream(pa_context* context, const PulseStreamFormat& format) {
    stream_ = pa_stream_new(context, name_.c_str(), &format.sample, &format.map);
    if (stream_ == nullptr) {
      reportStreamError(context);
      return Opening::Refused;
    }
    pa_stream_set_state_callback(
        stream_,
        [](pa_stream*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); },
        engine_.loop_);
    // Default buffer sizes but for the refill step (see refillInSteps): the
    // server asks for its whole target buffer at once, so the clip starts at
    // once and never starves. Small buffers are not the way to low latency
    // on a loaded machine.
    const pa_buffer_attr attr = refillInSteps(format.sample);
    bool answered = true;
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) ==
        0) {
      answered = waitBounded(engine_.loop_, context, PulseEngine::kConnectTimeout,
                             [&] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
    }
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) return Opening::Opened;

    const bool lost = pa_context_get_state(context) != PA_CONTEXT_READY;
    if (!answered) {
      std::fprintf(stderr, "mumblecrates: the sound server does not answer\n");
    } else if (!lost) {
      reportStreamError(context);
    }
    dropStream();
    // Nothing more is asked of a server that does not answer; the next
    // play tries a fresh connection.
    if (!answered) engine_.dropContext();
    return lost && answered ? Opening::ConnectionLost : Opening::Refused;
  }

  // Hands the clip to the ready stream_ and feeds it what the server asked
  // for when it took the stream. Lock held.
  void start(std::unique_ptr<SoundFile> clip) {
    clip_ = std::move(clip);
    frameBytes_ = clip_->format().frameBytes();
    state_ = State::Playing;
    pa_stream_set_state_callback(stream_, &PulseVoice::onStateChanged, this);
    pa_stream_set_write_callback(stream_, &PulseVoice::onWritable, this);
    const size_t asked = pa_stream_writable_size(stream_);
    if (asked != static_cast<size_t>(-1) && asked > 0) onWritable(stream_, asked, this);
  }

  // Silences the voice at once and ends its clip. Lock held.
  void releaseStream() {
    dropStream();
    clip_.reset();
    if (active()) state_ = State::Ended;
    signalLoop(engine_.loop_);
  }

  // The clip has ended: played out, or its stream failed.
  void end() {
    dropStream();
    clip_.reset();  // close the file as soon as it is no longer read
    state_ = State::Ended;
    signalLoop(engine_.loop_);
  }

  // Takes the stream off the server: cork and flush drop what the server
  // still holds, then the stream goes. No stream outlives its clip, so the
  // server lists only the streams that play. Lock held.
  void dropStream() {
    if (drain_ != nullptr) {
      // Its answer can come after the stream, even the voice, is gone; a
      // cancelled operation never calls back.
      pa_operation_cancel(drain_);
      pa_operation_unref(drain_);
      drain_ = nullptr;
    }
    pa_stream* s = std::exchange(stream_, nullptr);
    if (s == nullptr) return;
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    switch (pa_stream_get_state(s)) {
      case PA_STREAM_READY:
        unrefOperation(pa_stream_cork(s, 1, nullptr, nullptr));
        unrefOperation(pa_stream_flush(s, nullptr, nullptr));
        pa_stream_disconnect(s);
        break;
      case PA_STREAM_CREATING:
        pa_stream_set_state_callback(s, &disconnectOnceReady, nullptr);
        break;
      default:  // failed or terminated: the server has dropped it already
        break;
    }
    pa_stream_unref(s);  // the connection keeps it until it is terminated
  }

  void reportStreamError(pa_context* context) {
    std::fprintf(stderr, "mumblecrates: sound stream failed: %s\n",
                 pa_strerror(pa_context_errno(context)));
  }

  static void onStateChanged(pa_stream* s, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    const pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
      if (st == PA_STREAM_FAILED && voice->active()) {
        std::fprintf(stderr, "mumblecrates: sound stream lost: %s\n",
                     pa_strerror(pa_context_errno(pa_stream_get_context(s))));
      }
      if (voice->active()) voice->end();
    }
  }

  // Feeds the server what it asks for, straight from the decoder.
  static void onWritable(pa_stream* s, size_t nbytes, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    if (voice->state_ != State::Playing || !voice->clip_) return;
    while (nbytes >= voice->frameBytes_) {
      void* data = nullptr;
      size_t size = nbytes;
      if (pa_stream_begin_write(s, &data, &size) < 0 || data == nullptr) {
        voice->end();
        return;
      }
      const size_t wanted = size / voice->frameBytes_;
      const size_t got = wanted == 0 ? 0 : voice->clip_->read(data, wanted);
      if (got > 0) {
        pa_stream_write(s, data, got * voice->frameBytes_, nullptr, 0, PA_SEEK_RELATIVE);
      } else {
        pa_stream_cancel_write(s);
      }
      if (got < wanted || wanted == 0) {
        voice->startDrain(s);
        return;
      }
      nbytes -= got * voice->frameBytes_;
    }
  }

  // The clip is decoded; it has ended once the server has played it out.
  void startDrain(pa_stream* s) {
    clip_.reset();
    state_ = State::Draining;
    pa_stream_set_write_callback(s, nullptr, nullptr);
    drain_ = pa_stream_drain(s, &PulseVoice::onDrained, this);
    if (drain_ == nullptr) end();
  }

  static void onDrained(pa_stream* s, int /*success*/, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    if (s != voice->stream_ || voice->state_ != State::Draining) return;
    voice->end();
  }

  PulseEngine& engine_;
  const std::string name_;
  pa_stream* stream_ = nullptr;
  pa_operation* drain_ = nullptr;  // the pending drain of stream_
  std::unique_ptr<SoundFile> clip_;
  size_t frameBytes_ = 0;
  State state_ = State::Idle;
};

PulseEngine::PulseEngine() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
    // Without a loop there is no sound at all; say so and carry on silent.
    std::fprintf(stderr, "mumblecrates: cannot start the sound thread\n");
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

PulseEngine::~PulseEngine() {
  if (loop_ == nullptr) return;
  {
    LoopLock lock(loop_);
    dropContext();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseEngine::dropContext() {
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseEngine::reportUnreachable(const char* why) {
  if (!reportedUnreachable_) std::fprintf(stderr, "mumblecrates: no sound server: %s\n", why);
  reportedUnreachable_ = true;
}

pa_context* PulseEngine::readyContext() {
  if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
  dropContext();  // lost or never made: start afresh

  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "mumblecrates");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "mumblecrates");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
  context_ =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "mumblecrates", props);
  pa_proplist_free(props);
  if (context_ == nullptr) {
    reportUnreachable("cannot create a connection");
    return nullptr;
  }
  pa_context_set_state_callback(
      context_,
      [](pa_context*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
  // Never start a server of our own: a desktop without one stays silent.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    reportUnreachable(pa_strerror(pa_context_errno(context_)));
    dropContext();
    return nullptr;
  }

  // A server that accepts the socket but never answers must not hang the
  // window: wait a bounded time for the connection to become ready.
  pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
  const bool answered = waitBounded(loop_, context_, kConnectTimeout, [&] {
    state = pa_context_get_state(context_);
    return !PA_CONTEXT_IS_GOOD(state) || state == PA_CONTEXT_READY;
  });

  if (state != PA_CONTEXT_READY) {
    reportUnreachable(answered ? pa_strerror(pa_context_errno(context_)) : "it does not answer");
    dropContext();
    return nullptr;
  }
  if (reportedUnreachable_) std::fprintf(stderr, "mumblecrates: sound server is back\n");
  reportedUnreachable_ = false;
  return context_;
}

namespace {

// What a voice is when the sound thread could not start: it plays nothing.
class SilentVoice final : public Voice {
 public:
  bool play(std::unique_ptr<SoundFile>) override { return false; }
  void stop() override {}
  bool playing() override { return false; }
  void waitUntilEnded() override {}
};

}  // namespace

std::unique_ptr<Voice> PulseEngine::newVoice(const std::string& name) {
  if (loop_ == nullptr) return std::make_unique<SilentVoice>();
  return std::make_unique<PulseVoice>(*this, name);
}

}  // namespace mc
