// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PulseEngine.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "ClipReader.h"
#include "PulseFormat.h"
#include "Report.h"

namespace mc {
namespace {

void signalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

pa_usec_t usec(std::chrono::milliseconds ms) {
  return static_cast<pa_usec_t>(ms.count()) * PA_USEC_PER_MSEC;
}

// How often the watchdog looks at the voices: often while one waits for its
// connection or stream (a second is the bound there), seldom while they only
// play, since every wake-up costs CPU for as long as a clip plays (a tick of
// 250 ms cost 14 ms a minute, more than paplay spends on a whole minute on
// a sink nobody pins).
constexpr pa_usec_t kWaitingTick = 250 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlayingTick = 1000 * PA_USEC_PER_MSEC;
// A playing stream's server asks for sound every kRefillStep; after this
// long without a request the watchdog asks where the server's play is.
constexpr pa_usec_t kAskAfter = 1000 * PA_USEC_PER_MSEC;

// How much the server asks for at a time once a stream plays.
constexpr pa_usec_t kRefillStep = 150 * PA_USEC_PER_MSEC;

// A playback stream's buffer: the server's defaults (a 2 s target), refilled
// kRefillStep at a time rather than the default 20 ms. The step also sets
// the latency PulseAudio gives a sink that no other client holds low, and
// so when a clip's end is heard there (bench/end-of-clip.sh, 3 s clip):
// 20 ms 3.92 s, 100 ms 3.60 s, 150 ms 3.40 s, 200 ms 3.20 s, but 250 ms
// 4.50-4.70 s, against paplay's 3.93 s. PipeWire gives 3.09-3.13 s for every
// step, as paplay. 150 ms keeps clear of that cliff; on a sink held at
// 10 ms it costs more CPU than 250 ms did (77-90 ms against 53-56 ms for a
// 60 s clip, docs/performance.md), the price of the earlier end.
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

// An operation whose answer may come after its asker is gone: a cancelled
// operation never calls back.
void cancelOperation(pa_operation*& op) {
  if (op == nullptr) return;
  pa_operation_cancel(op);
  pa_operation_unref(op);
  op = nullptr;
}

// The state callback of a stream let go while the server had not yet answered
// its creation. Such a stream cannot be disconnected until the answer comes;
// left alone it would stay on the server, silent but holding the sink awake,
// for as long as the connection lasts. So it goes as soon as it is ready.
void disconnectOnceReady(pa_stream* s, void* /*unused*/) {
  if (pa_stream_get_state(s) == PA_STREAM_READY) pa_stream_disconnect(s);
}

const char* baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

// One clip at a time, on one stream; see PulseEngine.h for the threads.
class PulseVoice final : public Voice {
 public:
  PulseVoice(PulseEngine& engine, std::string name) : engine_(engine), name_(std::move(name)) {
    LoopLock lock(engine_.loop_);
    engine_.voices_.push_back(this);
  }

  ~PulseVoice() override {
    LoopLock lock(engine_.loop_);
    release();
    std::erase(engine_.voices_, this);
  }

  PulseVoice(const PulseVoice&) = delete;
  PulseVoice& operator=(const PulseVoice&) = delete;

  bool play(std::unique_ptr<SoundFile> clip, std::unique_ptr<SoundFile> alert) override {
    LoopLock lock(engine_.loop_);
    release();
    alert_ = std::move(alert);
    sounded_ = false;
    if (clip && begin(std::move(clip), false)) return true;
    return beginAlert();
  }

  void stop() override {
    LoopLock lock(engine_.loop_);
    release();
  }

  bool playing() override {
    LoopLock lock(engine_.loop_);
    return active();
  }

  bool waitUntilEnded() override {
    LoopLock lock(engine_.loop_);
    // The watchdog ends a clip that stops making progress, so this ends.
    while (active()) pa_threaded_mainloop_wait(engine_.loop_);
    return sounded_;
  }

  // --- Called by the engine, lock held -----------------------------------

  void connectionReady(pa_context* context) {
    if (state_ == State::Waiting) openStream(context);
  }

  // The connection has gone (or never came): the clip ends, no alert
  // follows, since it could not sound either.
  void connectionLost() {
    alert_.reset();
    if (active()) end();
  }

 private:
  enum class State { Idle, Waiting, Creating, Playing, Draining, Ended };

  bool active() const { return state_ != State::Idle && state_ != State::Ended; }
  bool comingUp() const { return state_ == State::Waiting || state_ == State::Creating; }

  // Starts playing clip: its reader decodes ahead at once, while the
  // connection and the stream come up. False if it cannot even start.
  bool begin(std::unique_ptr<SoundFile> clip, bool isAlert) {
    const auto format = pulseFormatFor(clip->format());
    if (!format) {
      report("cannot play %s: the sound server cannot take %d Hz, %d channels",
             clip->path().c_str(), clip->format().rate, clip->format().channels);
      return false;
    }
    if (engine_.backingOff()) return false;  // said once when it began
    pa_context* context = engine_.context();
    if (context == nullptr) return false;
    reader_ = ClipReader::start(std::move(clip));
    if (!reader_) return false;
    format_ = *format;
    path_ = reader_->path();
    isAlert_ = isAlert;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(engine_.loop_);
    wakeEvent_ = api->io_new(api, reader_->wakeFd(), PA_IO_EVENT_INPUT, &PulseVoice::onWake, this);
    setState(State::Waiting);
    engine_.armWatchdog(kWaitingTick);
    if (pa_context_get_state(context) == PA_CONTEXT_READY) openStream(context);
    return active();
  }

  bool beginAlert() {
    if (!alert_) return false;
    return begin(std::move(alert_), true);
  }

  // The clip could not sound: its alert, if it has one, plays instead.
  void failOver() {
    end();
    beginAlert();
  }

  // Makes the stream; it comes up in the loop (see onStateChanged).
  void openStream(pa_context* context) {
    pa_proplist* props = pa_proplist_new();
    // Clips are what the user chose to hear; only the alert is an event,
    // which desktops turn down with the other alert sounds.
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, isAlert_ ? "event" : "music");
    pa_proplist_sets(props, PA_PROP_MEDIA_FILENAME, path_.c_str());
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, baseName(path_));
    stream_ =
        pa_stream_new_with_proplist(context, name_.c_str(), &format_.sample, &format_.map, props);
    pa_proplist_free(props);
    if (stream_ == nullptr) {
      reportStreamError(context);
      failOver();
      return;
    }
    pa_stream_set_state_callback(stream_, &PulseVoice::onStateChanged, this);
    pa_stream_set_write_callback(stream_, &PulseVoice::onWritable, this);
    pa_stream_set_event_callback(stream_, &PulseVoice::onEvent, this);
    // Default buffer sizes but for the refill step (see refillInSteps): the
    // server asks for its whole target buffer at once, so the clip starts at
    // once and never starves.
    const pa_buffer_attr attr = refillInSteps(format_.sample);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
        0) {
      reportStreamError(context);
      failOver();
      return;
    }
    setState(State::Creating);
  }

  static void onStateChanged(pa_stream* s, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    switch (pa_stream_get_state(s)) {
      case PA_STREAM_READY:
        if (voice->state_ == State::Creating) {
          voice->setState(State::Playing);
          voice->sounded_ = true;
          voice->pump();
        }
        break;
      case PA_STREAM_FAILED: {
        pa_context* context = pa_stream_get_context(s);
        // A lost connection is said, and ends every voice, by the engine.
        if (pa_context_get_state(context) != PA_CONTEXT_READY) break;
        const bool coming = voice->state_ == State::Creating;
        report("sound stream %s for %s: %s", coming ? "refused" : "lost", voice->path_.c_str(),
               pa_strerror(pa_context_errno(context)));
        if (coming) {
          voice->failOver();
        } else {
          voice->end();
        }
        break;
      }
      case PA_STREAM_TERMINATED:
        if (voice->active()) voice->end();
        break;
      default:
        break;
    }
  }

  // The server asks for more: it is making progress.
  static void onWritable(pa_stream* /*s*/, size_t /*nbytes*/, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    voice->lastProgress_ = pa_rtclock_now();
    voice->pump();
  }

  // The reader has sound (or has ended) after the loop found it empty.
  static void onWake(pa_mainloop_api* /*api*/, pa_io_event* /*e*/, int /*fd*/,
                     pa_io_event_flags_t /*flags*/, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    if (voice->reader_) voice->reader_->clearWake();
    voice->pump();
  }

  // A server that corks a stream for a while (while a phone call rings,
  // say) is not stuck: the watchdog leaves such a stream alone.
  static void onEvent(pa_stream* /*s*/, const char* name, pa_proplist* /*pl*/, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    if (std::string_view(name) == PA_STREAM_EVENT_REQUEST_CORK) voice->corkedByServer_ = true;
    if (std::string_view(name) == PA_STREAM_EVENT_REQUEST_UNCORK) {
      voice->corkedByServer_ = false;
      voice->lastProgress_ = pa_rtclock_now();
    }
  }

  // Copies what the reader has decoded into the space the server offers;
  // once the reader has given everything, the stream drains.
  void pump() {
    if (state_ != State::Playing || !reader_) return;
    size_t room = pa_stream_writable_size(stream_);
    const size_t frameBytes = pa_frame_size(&format_.sample);
    while (room != static_cast<size_t>(-1) && room >= frameBytes && reader_->available() > 0) {
      void* data = nullptr;
      size_t size = room;
      if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) {
        end();
        return;
      }
      const size_t taken = reader_->take(data, size);
      if (taken == 0) {
        pa_stream_cancel_write(stream_);
        break;
      }
      pa_stream_write(stream_, data, taken, nullptr, 0, PA_SEEK_RELATIVE);
      room -= std::min(room, taken);
    }
    if (reader_->drained()) {
      startDrain();
    } else if (room != static_cast<size_t>(-1) && room >= frameBytes) {
      reader_->askToWake();  // the server has room the reader cannot fill yet
    }
  }

  // The clip is decoded and handed over; it has ended once the server has
  // played it out.
  void startDrain() {
    releaseReader();
    setState(State::Draining);
    drain_ = pa_stream_drain(stream_, &PulseVoice::onDrained, this);
    if (drain_ == nullptr) end();
  }

  static void onDrained(pa_stream* s, int /*success*/, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    if (s != voice->stream_ || voice->state_ != State::Draining) return;
    voice->end();
  }

  // --- The watchdog -------------------------------------------------------

  friend class PulseEngine;

  // Called by the engine's watchdog every tick while the voice is active.
  void watch() {
    const pa_usec_t now = pa_rtclock_now();
    const pa_usec_t limit = usec(engine_.options_.connectTimeout);
    switch (state_) {
      case State::Waiting:
        if (now - since_ > limit) engine_.connectionTimedOut();
        return;
      case State::Creating:
        if (now - since_ > limit) {
          engine_.startBackoff("no stream came up");
          end();  // this stream alone; any other voice plays on
        }
        return;
      case State::Playing:
      case State::Draining:
        break;
      default:
        return;
    }
    if (reader_ && reader_->progress() != readerProgress_) {
      readerProgress_ = reader_->progress();
      lastProgress_ = now;
    }
    if (corkedByServer_) lastProgress_ = now;
    if (now - lastProgress_ > usec(engine_.options_.stallLimit)) {
      const bool starved = reader_ && reader_->available() == 0;
      report("%s stopped: %s for %.1f s", path_.c_str(),
             starved ? "reading the file made no progress" : "the sound server took nothing",
             static_cast<double>(now - lastProgress_) / PA_USEC_PER_SEC);
      end();
      return;
    }
    // No request for a while: the server may be playing out its buffer
    // (draining), or stuck. Where its play stands tells.
    if (now - lastProgress_ > kAskAfter && timing_ == nullptr)
      timing_ = pa_stream_update_timing_info(stream_, &PulseVoice::onTiming, this);
  }

  static void onTiming(pa_stream* s, int success, void* self) {
    auto* voice = static_cast<PulseVoice*>(self);
    unrefOperation(std::exchange(voice->timing_, nullptr));
    if (success == 0 || s != voice->stream_) return;
    const pa_timing_info* info = pa_stream_get_timing_info(s);
    if (info != nullptr && info->read_index_corrupt == 0 && info->read_index > voice->readIndex_) {
      voice->readIndex_ = info->read_index;
      voice->lastProgress_ = pa_rtclock_now();
    }
  }

  // --- Ending -------------------------------------------------------------

  void setState(State state) {
    state_ = state;
    since_ = pa_rtclock_now();
    lastProgress_ = since_;
  }

  // The clip has ended. Lock held.
  void end() {
    dropStream();
    releaseReader();
    state_ = State::Ended;
    signalLoop(engine_.loop_);
  }

  // Silences the voice at once: clip, alert and all. Lock held.
  void release() {
    alert_.reset();
    if (active()) end();
  }

  void releaseReader() {
    if (wakeEvent_ != nullptr) {
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(engine_.loop_);
      api->io_free(std::exchange(wakeEvent_, nullptr));
    }
    if (reader_) std::exchange(reader_, nullptr)->cancel();
    readerProgress_ = 0;
  }

  // Takes the stream off the server: cork and flush drop what the server
  // still holds, then the stream goes. No stream outlives its clip, so the
  // server lists only the streams that play. Lock held.
  void dropStream() {
    cancelOperation(drain_);
    cancelOperation(timing_);
    readIndex_ = 0;
    corkedByServer_ = false;
    pa_stream* s = std::exchange(stream_, nullptr);
    if (s == nullptr) return;
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_event_callback(s, nullptr, nullptr);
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
    report("sound stream for %s failed: %s", path_.c_str(), pa_strerror(pa_context_errno(context)));
  }

  PulseEngine& engine_;
  const std::string name_;
  State state_ = State::Idle;
  bool sounded_ = false;  // the last play's clip or alert came to sound
  bool isAlert_ = false;
  std::unique_ptr<SoundFile> alert_;  // stands in if the clip cannot sound
  std::shared_ptr<ClipReader> reader_;
  std::string path_;  // of the clip that plays, for messages
  PulseStreamFormat format_{};
  pa_io_event* wakeEvent_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_operation* drain_ = nullptr;   // the pending drain of stream_
  pa_operation* timing_ = nullptr;  // a pending look at where the server's play stands
  pa_usec_t since_ = 0;             // when the voice entered its state
  pa_usec_t lastProgress_ = 0;      // when the server or the reader last moved on
  std::uint64_t readerProgress_ = 0;
  int64_t readIndex_ = 0;
  bool corkedByServer_ = false;
};

PulseEngine::PulseEngine(const Options& options) : options_(options) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
    // Without a loop there is no sound at all; say so and carry on silent.
    report("cannot start the sound thread");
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
  if (watchdog_ != nullptr) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    api->time_free(std::exchange(watchdog_, nullptr));
  }
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseEngine::armWatchdog(pa_usec_t after) {
  if (context_ == nullptr) return;
  const pa_usec_t at = pa_rtclock_now() + after;
  if (watchdog_ == nullptr) {
    watchdog_ = pa_context_rttime_new(context_, at, &PulseEngine::onWatchdog, this);
  } else {
    pa_context_rttime_restart(context_, watchdog_, at);
  }
}

void PulseEngine::onWatchdog(pa_mainloop_api* /*api*/, pa_time_event* /*e*/, const timeval* /*tv*/,
                             void* self) {
  auto* engine = static_cast<PulseEngine*>(self);
  bool anyActive = false;
  bool anyWaiting = false;
  for (PulseVoice* voice : std::vector<PulseVoice*>(engine->voices_)) {
    if (voice->active()) voice->watch();
    anyActive = anyActive || voice->active();
    anyWaiting = anyWaiting || voice->comingUp();
  }
  // Idle, the player sets no timer at all.
  if (anyActive) engine->armWatchdog(anyWaiting ? kWaitingTick : kPlayingTick);
}

void PulseEngine::reportUnreachable(const char* why) {
  if (!reportedUnreachable_) report("no sound server: %s", why);
  reportedUnreachable_ = true;
}

bool PulseEngine::backingOff() const { return pa_rtclock_now() < backoffUntil_; }

void PulseEngine::startBackoff(const char* what) {
  backoffUntil_ = pa_rtclock_now() + usec(options_.backoff);
  if (!reportedUnreachable_) {
    report("the sound server does not answer (%s); sound is off for %.0f s, then tried again", what,
           static_cast<double>(options_.backoff.count()) / 1000);
  }
  reportedUnreachable_ = true;
}

void PulseEngine::connectionTimedOut() {
  startBackoff("no connection came up");
  // Every clip on it goes first, so that none hears of its stream's end
  // while the connection is being taken down.
  for (PulseVoice* voice : std::vector<PulseVoice*>(voices_)) voice->connectionLost();
  dropContext();
}

void PulseEngine::onContextState(pa_context* context, void* self) {
  auto* engine = static_cast<PulseEngine*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    if (engine->reportedUnreachable_) report("sound server is back");
    engine->reportedUnreachable_ = false;
    for (PulseVoice* voice : std::vector<PulseVoice*>(engine->voices_))
      voice->connectionReady(context);
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    engine->reportUnreachable(pa_strerror(pa_context_errno(context)));
    for (PulseVoice* voice : std::vector<PulseVoice*>(engine->voices_)) voice->connectionLost();
  }
}

pa_context* PulseEngine::context() {
  if (context_ != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return context_;
  dropContext();  // lost or never made: start afresh

  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "mumblecrates");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "mumblecrates");
  context_ =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "mumblecrates", props);
  pa_proplist_free(props);
  if (context_ == nullptr) {
    reportUnreachable("cannot create a connection");
    return nullptr;
  }
  pa_context_set_state_callback(context_, &PulseEngine::onContextState, this);
  // Never start a server of our own: a desktop without one stays silent.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    reportUnreachable(pa_strerror(pa_context_errno(context_)));
    dropContext();
    return nullptr;
  }
  return context_;
}

namespace {

// What a voice is when the sound thread could not start: it plays nothing.
class SilentVoice final : public Voice {
 public:
  bool play(std::unique_ptr<SoundFile> /*clip*/, std::unique_ptr<SoundFile> /*alert*/) override {
    return false;
  }
  void stop() override {}
  bool playing() override { return false; }
  bool waitUntilEnded() override { return false; }
};

}  // namespace

std::unique_ptr<Voice> PulseEngine::newVoice(const std::string& name) {
  if (loop_ == nullptr) return std::make_unique<SilentVoice>();
  return std::make_unique<PulseVoice>(*this, name);
}

}  // namespace mc
