// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "StallPolicy.h"

#include <algorithm>

namespace mc {

StallVerdict judgeVoice(const VoiceTimes& t, const EngineOptions& o) {
  using Action = StallVerdict::Action;
  using std::chrono::microseconds;
  // A bound missed while the server answers nothing is the server's
  // outage; a connection that never came up is one by definition.
  const Action missed =
      t.phase == VoiceTimes::Phase::Connecting || t.unanswered ? Action::Outage : Action::End;
  if (t.phase != VoiceTimes::Phase::Flowing) {
    if (t.inPhase >= o.connectTimeout) return {missed, {}};
    return {Action::Keep, microseconds(o.connectTimeout) - t.inPhase};
  }
  // A cork the server asked for is obeyed, but counts as no progress: a
  // clip paused for longer than the stall limit ends like a stuck one.
  if (t.sinceProgress >= o.stallLimit) return {missed, {}};
  const microseconds toLimit = microseconds(o.stallLimit) - t.sinceProgress;
  if (t.asked || t.corked) return {Action::Keep, toLimit};
  // A server that keeps asking for sound is moving on: nothing to ask until
  // it has been quiet for askAfter. Then where its play stands is asked
  // every half askAfter, since only two answers apart tell a stream that
  // plays out its buffer from a stuck one, and the first may come late.
  const microseconds quietFor = microseconds(o.askAfter) - t.sinceProgress;
  const microseconds between = microseconds(o.askAfter) / 2;
  if (t.playedOutIn && *t.playedOutIn <= microseconds(0))
    return {Action::Ask, std::min(between, toLimit)};
  const microseconds playedOutIn = t.playedOutIn.value_or(microseconds::max());
  if (quietFor > microseconds(0)) return {Action::Keep, std::min({quietFor, toLimit, playedOutIn})};
  return {Action::Ask, std::min({between, toLimit, playedOutIn})};
}

}  // namespace mc
