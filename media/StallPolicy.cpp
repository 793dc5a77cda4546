// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "StallPolicy.h"

#include <algorithm>

namespace mc {

StallVerdict judgeVoice(const VoiceTimes& t, const EngineOptions& o) {
  using Action = StallVerdict::Action;
  using std::chrono::microseconds;
  if (t.phase != VoiceTimes::Phase::Flowing) {
    if (t.inPhase >= o.connectTimeout) return {Action::End, {}};
    return {Action::Keep, microseconds(o.connectTimeout) - t.inPhase};
  }
  // A cork the server asked for is obeyed, but counts as no progress: a
  // clip paused for longer than the stall limit ends like a stuck one.
  if (t.sinceProgress >= o.stallLimit) return {Action::End, {}};
  const microseconds toLimit = microseconds(o.stallLimit) - t.sinceProgress;
  if (t.asked || t.corked) return {Action::Keep, toLimit};
  // Where the server's play stands, every askAfter: a stream that plays out
  // its buffer asks for nothing, and only its read position, compared with
  // the last answer's, tells it from a stuck one.
  return {Action::Ask, std::min(microseconds(o.askAfter), toLimit)};
}

}  // namespace mc
