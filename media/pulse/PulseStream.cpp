// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PulseStream.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "PulseLoop.h"
#include "Report.h"
#include "StreamBuffer.h"

namespace mc {
namespace {

uint32_t bytesIn(std::chrono::milliseconds length, const pa_sample_spec& sample) {
  const auto usec = static_cast<pa_usec_t>(std::chrono::microseconds(length).count());
  return static_cast<uint32_t>(pa_usec_to_bytes(usec, &sample));
}

// The server's default buffer (so the clip starts at once and never
// starves), refilled kServerRefillStep at a time.
pa_buffer_attr refillInSteps(const pa_sample_spec& sample) {
  pa_buffer_attr attr;
  attr.maxlength = attr.prebuf = attr.fragsize = static_cast<uint32_t>(-1);
  attr.tlength = bytesIn(kServerStreamBuffer, sample);
  attr.minreq = bytesIn(kServerRefillStep, sample);
  return attr;
}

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

// PulseStream::played_ before the first answer.
constexpr std::int64_t kNotAnswered = std::numeric_limits<std::int64_t>::min();

const char* baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

double seconds(std::chrono::microseconds d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

PulseStream::PulseStream(VoiceHost& host, std::string name) : host_(host), name_(std::move(name)) {}

PulseStream::~PulseStream() { release(); }

PulseStream::Moment PulseStream::moment() const { return {Clock::now(), host_.loop()->heldUp()}; }

std::chrono::microseconds PulseStream::since(const Moment& m, Clock::time_point now) const {
  const Clock::duration passed = (now - m.at) - (host_.loop()->heldUp() - m.heldUp);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::max(passed, {}));
}

void PulseStream::enter(State state) {
  state_ = state;
  phaseBegan_ = lastProgress_ = lastAsked_ = moment();
  asked_ = false;
  played_ = kNotAnswered;
  const EngineOptions& o = host_.options();
  nextCheck_ = phaseBegan_.at + (state == State::Playing ? o.askAfter : o.connectTimeout);
  host_.rearm();
}

// The server moved on: the watchdog need not look before it has been quiet
// for askAfter (StallPolicy), so its timer is put off rather than woken
// for nothing.
void PulseStream::progressed() {
  lastProgress_ = moment();
  if (asked_ || corked_ || playOut_.playedOutBy()) return;
  const Clock::time_point quiet = lastProgress_.at + host_.options().askAfter;
  if (quiet <= nextCheck_) return;
  nextCheck_ = quiet;
  host_.rearm();
}

void PulseStream::ask() {
  if (timing_ != nullptr) return;
  asking_ = moment();
  timing_ = pa_stream_update_timing_info(stream_, &PulseStream::onTiming, this);
  asked_ = timing_ != nullptr;
}

void PulseStream::play(std::uint64_t play, const std::shared_ptr<Clip>& clip,
                       std::shared_ptr<Clip> alert) {
  // A newer play or a stop is on its way: this one would only be cut off.
  if (play < status_.requested.load()) return;
  release();
  play_ = play;
  alert_ = std::move(alert);
  // Decided by this play alone: without a connection now the alert could
  // not sound either, and a clip that cannot sound for its own reasons
  // leaves the alert to find out.
  const Begun clipBegun = clip ? begin(clip, false) : Begun::CannotSound;
  if (clipBegun == Begun::Started) return;
  if (clipBegun == Begun::CannotSound && alert_ &&
      begin(std::exchange(alert_, nullptr), true) == Begun::Started)
    return;
  finish();
}

void PulseStream::stop(std::uint64_t play) {
  if (play_ < play) release();
}

PulseStream::Begun PulseStream::begin(const std::shared_ptr<Clip>& clip, bool isAlert) {
  const auto format = pulseFormatFor(clip->format());
  if (!format) return Begun::CannotSound;
  pa_context* context = host_.connection();
  if (context == nullptr) return Begun::NoServer;
  // The clip's source tells the loop when sound arrives for a hungry stream;
  // a voice gone by then is simply not pumped.
  std::function<void()> onSound = [loop = host_.loop(), voice = weak_from_this()] {
    loop->post([voice] {
      if (const auto v = voice.lock()) v->pump();
    });
  };
  source_ = clip->start(std::move(onSound));
  if (!source_) return Begun::CannotSound;
  format_ = *format;
  path_ = clip->path();
  isAlert_ = isAlert;
  enter(State::Connecting);
  if (pa_context_get_state(context) == PA_CONTEXT_READY) openStream(context);
  return active() ? Begun::Started : Begun::CannotSound;
}

// The clip could not sound: its alert, if it has one, plays instead.
void PulseStream::failOver() {
  dropStream();
  releaseSource();
  state_ = State::Idle;
  if (alert_ && begin(std::exchange(alert_, nullptr), true) == Begun::Started) return;
  finish();
}

void PulseStream::connectionReady(pa_context* context) {
  if (state_ == State::Connecting) openStream(context);
}

void PulseStream::connectionLost() {
  alert_.reset();
  if (active()) finish();
}

void PulseStream::openStream(pa_context* context) {
  pa_proplist* props = pa_proplist_new();
  // Clips are what the user chose to hear; only the alert is an event,
  // which desktops turn down with the other alert sounds.
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, isAlert_ ? "event" : "music");
  pa_proplist_sets(props, PA_PROP_MEDIA_FILENAME, path_.c_str());
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, baseName(path_));
  stream_ =
      pa_stream_new_with_proplist(context, name_.c_str(), &format_.sample, &format_.map, props);
  pa_proplist_free(props);
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, &PulseStream::onStateChanged, this);
    pa_stream_set_write_callback(stream_, &PulseStream::onWritable, this);
    pa_stream_set_event_callback(stream_, &PulseStream::onEvent, this);
    pa_stream_set_moved_callback(stream_, &PulseStream::onMoved, this);
  }
  const pa_buffer_attr attr = refillInSteps(format_.sample);
  if (stream_ == nullptr || pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS,
                                                       nullptr, nullptr) < 0) {
    report("sound stream for %s failed: %s", path_.c_str(), pa_strerror(pa_context_errno(context)));
    failOver();
    return;
  }
  enter(State::Creating);
  host_.ping();  // should the stream be late, was the server quiet too?
}

void PulseStream::onStateChanged(pa_stream* s, void* self) {
  auto* voice = static_cast<PulseStream*>(self);
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      voice->host_.heard();  // the other states may be the library's own
      if (voice->state_ == State::Creating) {
        voice->enter(State::Playing);
        VoiceStatus::raise(voice->status_.sounded, voice->play_);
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
        voice->finish();
      }
      break;
    }
    case PA_STREAM_TERMINATED:
      if (voice->active()) voice->finish();
      break;
    default:
      break;
  }
}

// The server asks for more: it is making progress.
void PulseStream::onWritable(pa_stream* /*s*/, size_t /*nbytes*/, void* self) {
  auto* voice = static_cast<PulseStream*>(self);
  voice->host_.heard();
  voice->progressed();
  voice->pump();
}

// A server that corks a stream (while a phone call rings, say) is obeyed:
// the clip pauses. Paused is no progress, though: a cork that outlasts the
// stall limit ends the clip, so nothing waits on it for good. Nothing plays
// while corked, and the cork may take back what the sink held: when the
// clip will have been played out, and where its play stands, are reckoned
// afresh after the uncork, from a look asked for then.
void PulseStream::onEvent(pa_stream* s, const char* name, pa_proplist* /*pl*/, void* self) {
  auto* voice = static_cast<PulseStream*>(self);
  const std::string_view event(name);
  const bool cork = event == PA_STREAM_EVENT_REQUEST_CORK;
  if (!cork && event != PA_STREAM_EVENT_REQUEST_UNCORK) return;
  voice->corked_ = cork;
  unrefOperation(pa_stream_cork(s, cork ? 1 : 0, nullptr, nullptr));
  if (cork) {
    voice->playOut_.cork(Clock::now());
  } else {
    voice->played_ = kNotAnswered;
    voice->playOut_.uncork(Clock::now());
  }
  voice->followPlayOut();
  if (!cork) voice->progressed();
}

// A stream moved to another sink plays on behind what that sink holds: as
// after an uncork, both reckonings start afresh from a look asked for now.
void PulseStream::onMoved(pa_stream* s, void* self) {
  auto* voice = static_cast<PulseStream*>(self);
  if (s != voice->stream_) return;
  voice->played_ = kNotAnswered;
  voice->playOut_.move(Clock::now());
  voice->followPlayOut();
}

// Copies what the reader has decoded into the space the server offers;
// once the reader has given everything, the stream drains.
void PulseStream::pump() {
  if (state_ != State::Playing || !source_) return;
  size_t room = pa_stream_writable_size(stream_);
  const size_t frameBytes = pa_frame_size(&format_.sample);
  while (room != static_cast<size_t>(-1) && room >= frameBytes && source_->available() > 0) {
    void* data = nullptr;
    size_t size = room;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) {
      finish();
      return;
    }
    const size_t taken = source_->take(data, size);
    if (taken == 0) {
      pa_stream_cancel_write(stream_);
      break;
    }
    pa_stream_write(stream_, data, taken, nullptr, 0, PA_SEEK_RELATIVE);
    room -= std::min(room, taken);
  }
  if (source_->drained()) {
    startDrain();
  } else if (room != static_cast<size_t>(-1) && room >= frameBytes) {
    source_->askToWake();  // the server has room the decoding cannot fill yet
  }
}

// The clip is decoded and handed over; it has ended once the server has
// played it out: when it says the drain is done, or when an answer shows it
// has (PlayOut), whichever comes first. The first answer asked for from now
// on (at once, unless the stream is corked) tells when that will be.
void PulseStream::startDrain() {
  releaseSource();
  state_ = State::Draining;
  drain_ = pa_stream_drain(stream_, &PulseStream::onDrained, this);
  if (drain_ == nullptr) {
    finish();
    return;
  }
  playOut_.drain(Clock::now());
  followPlayOut();
}

// The server says the drain is done once the sink has taken the whole clip.
// Draining undisturbed, it says so once the clip has been heard (on a sink
// nobody pins, a block or two later); after a cork or a move, as soon as
// the sink has taken the rest again, while it may still hold most of it:
// then the answers tell when the clip has been played out.
void PulseStream::onDrained(pa_stream* s, int /*success*/, void* self) {
  auto* voice = static_cast<PulseStream*>(self);
  if (s != voice->stream_ || voice->state_ != State::Draining) return;
  if (voice->playOut_.drainDone()) {
    voice->finish();
    return;
  }
  voice->followPlayOut();
}

void PulseStream::check(Clock::time_point now) {
  if (!active()) {
    nextCheck_ = Clock::time_point::max();
    return;
  }
  using Phase = VoiceTimes::Phase;
  const Phase phase = state_ == State::Connecting ? Phase::Connecting
                      : state_ == State::Creating ? Phase::Creating
                                                  : Phase::Flowing;
  VoiceTimes times{phase, since(phaseBegan_, now), since(lastProgress_, now), asked_, corked_};
  if (const auto by = playOut_.playedOutBy())
    times.playedOutIn = std::chrono::duration_cast<std::chrono::microseconds>(*by - now);
  // Asked when: its stream, when it was asked for; where its play stands,
  // when the look under way was.
  const Moment& asked = phase == Phase::Creating ? phaseBegan_ : asking_;
  times.unanswered = (phase == Phase::Creating || asked_) && !host_.answeredSince(asked.at);
  const StallVerdict verdict = judgeVoice(times, host_.options());
  nextCheck_ = now + verdict.recheckIn;
  switch (verdict.action) {
    case StallVerdict::Action::Keep:
      return;
    case StallVerdict::Action::Ask:
      ask();
      return;
    case StallVerdict::Action::Outage:
      if (phase == Phase::Connecting) {
        host_.connectionTimedOut();  // ends this voice with the others that wait
        return;
      }
      // Said once for every voice, by the engine; the clip ends here.
      host_.stoppedAnswering(since(asked, now));
      finish();
      return;
    case StallVerdict::Action::End:
      break;
  }
  switch (phase) {
    case Phase::Connecting:
      break;  // always an outage
    case Phase::Creating:
      // The connection answers, or did: this stream alone goes.
      report("no sound stream came up for %s within %.1f s", path_.c_str(), seconds(times.inPhase));
      break;
    case Phase::Flowing:
      report("%s stopped: %s for %.1f s", path_.c_str(),
             corked_                         ? "paused by the sound server"
             : source_ && source_->starved() ? "reading the file made no progress"
                                             : "the sound server took nothing",
             seconds(times.sinceProgress));
      break;
  }
  finish();
}

void PulseStream::onTiming(pa_stream* s, int success, void* self) {
  auto* voice = static_cast<PulseStream*>(self);
  if (success != 0) voice->host_.heard();  // a failure may be the library's own time-out
  unrefOperation(std::exchange(voice->timing_, nullptr));
  voice->asked_ = false;
  if (success == 0 || s != voice->stream_) return;
  const pa_timing_info* info = pa_stream_get_timing_info(s);
  if (info == nullptr || info->read_index_corrupt != 0) return;
  voice->answered(*info);
}

// Where the server's play stands: what the sink has taken of the clip less
// what it holds yet to play. It moves on while the sink plays out what it
// holds, even silence before the clip (an idle sink nobody pins starts a
// new stream only once it has played out what it had rendered, up to 2 s)
// or what it took before the clip's end. Had it moved on since the answer
// before, it moved on some time after that one was asked for: the progress
// is dated then, never later than it can have been. While the clip drains,
// the answer also tells when it will have been played out, or that it has
// (PlayOut): from what the server still holds of it and the sink's latency.
void PulseStream::answered(const pa_timing_info& info) {
  const auto taken = static_cast<std::int64_t>(pa_bytes_to_usec(
      static_cast<std::uint64_t>(std::max<std::int64_t>(info.read_index, 0)), &format_.sample));
  const std::int64_t played = taken - static_cast<std::int64_t>(info.sink_usec);
  if (played_ != kNotAnswered && played > played_ && lastAsked_.at > lastProgress_.at)
    lastProgress_ = lastAsked_;
  played_ = std::max(played_, played);
  lastAsked_ = asking_;
  const auto held =
      static_cast<std::uint64_t>(std::max<std::int64_t>(info.write_index - info.read_index, 0));
  const PlayOut::Answer answer{
      asking_.at, Clock::now(),
      std::chrono::microseconds(static_cast<std::int64_t>(pa_bytes_to_usec(held, &format_.sample))),
      std::chrono::microseconds(static_cast<std::int64_t>(info.sink_usec))};
  // PulseAudio says the drain is done up to two of the sink's blocks after
  // the clip was heard, on a sink nobody pins (1.6 s with this buffer).
  if (playOut_.answered(answer)) {
    finish();
    return;
  }
  followPlayOut();
}

// The watchdog looks when the clip will have been played out (StallPolicy's
// playedOutIn). While no such moment stands for a clip that drains
// uncorked, the next answer gives one: it is asked for now.
void PulseStream::followPlayOut() {
  if (const auto by = playOut_.playedOutBy(); by && *by < nextCheck_) {
    nextCheck_ = *by;
    host_.rearm();
  }
  if (playOut_.wantsAnswer()) ask();
}

// The play has ended, for whatever reason: whoever waits hears of it.
void PulseStream::finish() {
  dropStream();
  releaseSource();
  alert_.reset();
  state_ = State::Idle;
  nextCheck_ = Clock::time_point::max();
  status_.markEnded(play_);
}

// Silences the voice at once: clip, alert and all.
void PulseStream::release() {
  alert_.reset();
  if (active()) finish();
}

// Letting go of the source closes the clip; nothing here waits for that.
void PulseStream::releaseSource() { source_.reset(); }

// Takes the stream off the server: cork and flush drop what the server
// still holds, then the stream goes. No stream outlives its clip, so the
// server lists only the streams that play.
void PulseStream::dropStream() {
  cancelOperation(drain_);
  cancelOperation(timing_);
  played_ = kNotAnswered;
  playOut_ = PlayOut{};
  corked_ = false;
  pa_stream* s = std::exchange(stream_, nullptr);
  if (s == nullptr) return;
  pa_stream_set_state_callback(s, nullptr, nullptr);
  pa_stream_set_write_callback(s, nullptr, nullptr);
  pa_stream_set_event_callback(s, nullptr, nullptr);
  pa_stream_set_moved_callback(s, nullptr, nullptr);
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

}  // namespace mc
