#include "PulseEngine.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <cstdio>

#include "PulseFormat.h"

namespace mc {
namespace {

void signalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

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
    pa_context* context = engine_.readyContext();
    if (context == nullptr) return false;
    stream_ = pa_stream_new(context, name_.c_str(), &format->spec, &format->map);
    if (stream_ == nullptr) {
      reportStreamError(context);
      return false;
    }
    clip_ = std::move(clip);
    frameBytes_ = clip_->format().frameBytes();
    pa_stream_set_state_callback(stream_, &PulseVoice::onStateChanged, this);
    pa_stream_set_write_callback(stream_, &PulseVoice::onWritable, this);
    // Default buffer sizes: the server asks for its whole target buffer in
    // the first write, so the clip starts at once and never starves. Small
    // buffers are not the way to low latency on a loaded machine.
    if (pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
        0) {
      reportStreamError(context);
      releaseStream();
      return false;
    }
    state_ = State::Playing;
    return true;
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

  // Silences and frees the stream at once: cork and flush drop what the
  // server still holds, then the stream goes. Lock held.
  void releaseStream() {
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
        unrefOperation(pa_stream_cork(stream_, 1, nullptr, nullptr));
        unrefOperation(pa_stream_flush(stream_, nullptr, nullptr));
      }
      // Disconnecting cancels a pending drain, whose callback then never runs.
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    clip_.reset();
    if (active()) state_ = State::Ended;
    signalLoop(engine_.loop_);
  }

  void end() {
    clip_.reset();  // close the file as soon as it is no longer read
    state_ = State::Ended;
    signalLoop(engine_.loop_);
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
    unrefOperation(pa_stream_drain(s, &PulseVoice::onDrained, this));
  }

  static void onDrained(pa_stream* s, int /*success*/, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    if (s != voice->stream_ || voice->state_ != State::Draining) return;
    voice->end();
  }

  PulseEngine& engine_;
  const std::string name_;
  pa_stream* stream_ = nullptr;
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
  bool timedOut = false;
  const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(kConnectTimeout);
  struct Timer {
    pa_threaded_mainloop* loop;
    bool* timedOut;
  } timer{loop_, &timedOut};
  pa_time_event* deadline = pa_context_rttime_new(
      context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()),
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* t) {
        auto* tm = static_cast<Timer*>(t);
        *tm->timedOut = true;
        signalLoop(tm->loop);
      },
      &timer);
  pa_context_state_t state = pa_context_get_state(context_);
  while (!timedOut && PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY) {
    pa_threaded_mainloop_wait(loop_);
    state = pa_context_get_state(context_);
  }
  if (deadline != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(deadline);

  if (state != PA_CONTEXT_READY) {
    reportUnreachable(timedOut ? "it does not answer" : pa_strerror(pa_context_errno(context_)));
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
