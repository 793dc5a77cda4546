// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// When a voice's clip is given up: a pure decision from the voice's phase
// and how long it has gone without progress, so that every case can be
// tested in a table without a sound server.
//
// Times are those the server had to answer in: the engine leaves out any
// time its own loop was held up (a blocking read inside the sound library
// is not the server's silence).

#include <chrono>
#include <optional>

#include "EngineOptions.h"

namespace mc {

struct VoiceTimes {
  enum class Phase {
    Connecting,  // waiting for the connection to the server
    Creating,    // waiting for the server to make its stream
    Flowing,     // playing or playing out (draining)
  };
  Phase phase = Phase::Connecting;
  std::chrono::microseconds inPhase{0};  // since the phase began
  // Since the server last moved on: asked for sound, or was found to have
  // played on since the answer before.
  std::chrono::microseconds sinceProgress{0};
  bool asked = false;   // a look at where the server's play stands is under way
  bool corked = false;  // the server asked us to pause, and we did
  // Draining, once the server has taken the whole clip: how long until the
  // sink has played out all it held then (zero or less: it has).
  std::optional<std::chrono::microseconds> playedOutIn{};
  // What the voice asked of the server (its stream, coming up; where its
  // play stands, flowing) is unanswered, and nothing else came from the
  // server since: the server, not this clip, has stopped.
  bool unanswered = false;
};

struct StallVerdict {
  enum class Action {
    Keep,  // look again after recheckIn
    Ask,   // ask where the server's play stands, look again after recheckIn
    End,   // give the clip up: its own failure
    // Give the clip up: the server does not answer (the connection did not
    // come up, or it stopped answering), an outage for every voice.
    Outage,
  };
  Action action = Action::Keep;
  std::chrono::microseconds recheckIn{0};
};

StallVerdict judgeVoice(const VoiceTimes& times, const EngineOptions& options);

}  // namespace mc
