// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PulseLink.h"

#include <pulse/error.h>
#include <pulse/proplist.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "PulseLoop.h"
#include "Report.h"

namespace mc {

PulseLink::PulseLink(const EngineOptions& options, std::shared_ptr<PulseLoop> loop)
    : options_(options), loop_(std::move(loop)) {}

// Drops only the connection. Telling each voice that its connection is lost is shutdown's job.
PulseLink::~PulseLink() { dropContext(); }

// backoffUntil_ holds steady-clock ticks, with 0 meaning no back-off, so any thread can decide
// with one atomic load and a compare.
bool PulseLink::backingOff() const {
  return Clock::now().time_since_epoch().count() < backoffUntil_.load();
}

void PulseLink::add(std::shared_ptr<PulseStream> voice) { voices_.push_back(std::move(voice)); }

// The voice is told first and then leaves the list. The timer is re-armed because its deadline may
// have been this voice's.
void PulseLink::remove(const std::shared_ptr<PulseStream>& voice) {
  voice->connectionLost();
  std::erase(voices_, voice);
  rearm();
}

// Runs from the loop's end handler. Voices are told and dropped before the context goes, so rearm
// finds no voice and disarms the timer.
void PulseLink::shutdown() {
  for (const auto& voice : voices_) voice->connectionLost();
  voices_.clear();
  dropContext();
  rearm();
}

// A pending ping is cancelled and released first, so onPinged cannot run on a dropped context. The
// state callback is cleared before the disconnect, so the link does not hear its own disconnect as
// an outage.
void PulseLink::dropContext() {
  if (ping_ != nullptr) {
    pa_operation_cancel(ping_);
    pa_operation_unref(std::exchange(ping_, nullptr));
  }
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// Only the first message of an outage is reported. heard() clears the flag, so the next outage is
// reported again.
void PulseLink::sayOutage(const char* what) {
  if (!outageSaid_) report("%s", what);
  outageSaid_ = true;
}

// Reuses the context while it is connecting or ready. A failed or terminated context is replaced.
// The context returned may not be ready yet; readiness reaches the voices through onContextState.
// Failures are reported once and give null.
pa_context* PulseLink::connection() {
  if (context_ != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return context_;
  dropContext();  // lost or never made: start afresh

  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "mumblecrates");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "mumblecrates");
  // Reads the client configuration: on this thread, never the window's.
  context_ = pa_context_new_with_proplist(loop_->api(), "mumblecrates", props);
  pa_proplist_free(props);
  if (context_ == nullptr) {
    sayOutage("no sound server: cannot create a connection");
    return nullptr;
  }
  pa_context_set_state_callback(context_, &PulseLink::onContextState, this);
  // Never start a server of our own: a desktop without one stays silent.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    // The error text is read before dropContext releases the context it comes from.
    const std::string why = pa_strerror(pa_context_errno(context_));
    sayOutage(("no sound server: " + why).c_str());
    dropContext();
    return nullptr;
  }
  return context_;
}

// Runs on the loop's thread on each state change; states that are still connecting do nothing.
// Each walk goes over a copy of voices_, so a change to the list during a voice's call cannot
// upset the iteration.
void PulseLink::onContextState(pa_context* context, void* self) {
  auto* link = static_cast<PulseLink*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  // Ready counts as an answer and lifts any back-off; only then are the waiting voices handed the
  // context.
  if (state == PA_CONTEXT_READY) {
    link->heard();
    for (const auto& voice : std::vector(link->voices_)) voice->connectionReady(context);
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    // On failure or termination, the outage is reported once and every voice loses its stream. The
    // context stays until connection() next replaces it.
    const std::string why = pa_strerror(pa_context_errno(context));
    link->sayOutage(("no sound server: " + why).c_str());
    for (const auto& voice : std::vector(link->voices_)) voice->connectionLost();
  }
}

// The server answered: whatever the back-off had left goes.
void PulseLink::heard() {
  // lastAnswer_ feeds answeredSince. Storing 0 makes backingOff() false at once for every thread.
  lastAnswer_ = Clock::now();
  backoffUntil_.store(0);
  if (outageSaid_) report("sound server is back");
  outageSaid_ = false;
}

// At most one question is under way. Nothing is sent while one is outstanding or while the context
// is not ready.
void PulseLink::ping() {
  if (ping_ != nullptr || context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY)
    return;
  // The server-info request serves only to hear from the server. ping_ keeps the operation so that
  // dropContext can cancel it.
  ping_ = pa_context_get_server_info(context_, &PulseLink::onPinged, this);
}

void PulseLink::onPinged(pa_context* /*context*/, const pa_server_info* /*info*/, void* self) {
  auto* link = static_cast<PulseLink*>(self);
  // The operation is released and cleared before heard(), so a new ping can be sent from then on.
  // The info itself is ignored.
  pa_operation_unref(std::exchange(link->ping_, nullptr));
  link->heard();
}

// Stored as a tick count. For example, a backoff of 5000 ms makes backingOff() true for the next 5
// s, unless heard() clears it sooner.
void PulseLink::backOff() {
  const auto until = Clock::now() + options_.backoff;
  backoffUntil_.store(until.time_since_epoch().count());
}

// Connected, but the server has gone quiet (frozen, or its machine held):
// plays fail at once for the back-off, and the question left under way
// tells when it answers again.
void PulseLink::stoppedAnswering(std::chrono::microseconds silent) {
  backOff();
  char what[160];
  std::snprintf(what, sizeof what,
                "the sound server stopped answering (nothing for %.1f s); "
                "sound is off for %.0f s, then tried again",
                std::chrono::duration<double>(silent).count(),
                static_cast<double>(options_.backoff.count()) / 1000);
  sayOutage(what);
  // A ping goes out if none is under way, so the server's next answer ends the back-off early
  // through onPinged.
  ping();
}

// No ping is sent here: the context that is still connecting stays, and its reaching ready lifts
// the back-off. For example, connectTimeout 2500 and backoff 10000 print 2.5 s and 10 s.
void PulseLink::connectionTimedOut() {
  backOff();
  char what[160];
  std::snprintf(what, sizeof what,
                "the sound server does not answer (no connection came up within %.1f s); "
                "sound is off for %.0f s, then tried again",
                static_cast<double>(options_.connectTimeout.count()) / 1000,
                static_cast<double>(options_.backoff.count()) / 1000);
  sayOutage(what);
  // The clips that wait for it cannot sound; the attempt itself goes on.
  for (const auto& voice : std::vector(voices_)) voice->connectionLost();
}

// Arms for the earliest nextCheck of all voices, or for max when there are none, which disarms the
// timer. The timer is reprogrammed only when that moment differs from the one already armed.
void PulseLink::rearm() {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& voice : voices_) next = std::min(next, voice->nextCheck());
  if (next == armedFor_) return;
  armedFor_ = next;
  loop_->setDeadline(next);
}

// Only voices due by now are checked, over a copy of the list, and the timer is then armed for
// whatever is due next.
void PulseLink::checkVoices() {
  armedFor_ = Clock::time_point::max();  // it went off
  const Clock::time_point now = Clock::now();
  for (const auto& voice : std::vector(voices_))
    if (voice->nextCheck() <= now) voice->check(now);
  rearm();
}

}  // namespace mc
