// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// When a draining clip will have been played out, and whether an answer of
// the server shows that it has: a pure reckoning from what the server said
// and when, so that every sequence of answers, corks and moves can be
// tested in a table without a sound server. Every time is passed in.
//
// The clip is heard to its end once the sink has taken what the server
// still holds of it and played out what the sink held then: from an answer
// on, the server's queue and the sink's latency, counted from when the
// answer came. A sink plays on at the clock's pace, so that moment stands
// while nothing stops the stream, however the sink renders (a sink nobody
// pins takes most of a second at a time and stands still in between).
//
// - Only answers asked for once the whole clip is with the server (the
//   drain began) reckon: before, more of the clip was still to come.
// - An answer that shows the sink has not yet taken everything reckons
//   afresh, later or sooner than before.
// - Once the sink has taken everything, the latency it says may include
//   silence it rendered after the clip: an earlier reckoning stands.
// - An answer asked for at or after the reckoned moment that shows the sink
//   has taken everything says the clip has been played out, however long
//   the server then takes to say the drain is done (PulseAudio, on a sink
//   nobody pins: up to two of the sink's blocks later).
// - A cork voids any reckoning: nothing plays while the stream is corked,
//   and what the sink held then is played out only after the uncork, if at
//   all. Answers asked for while corked, or before the uncork, tell nothing;
//   the first asked for after it reckons afresh.
// - A move to another sink voids it likewise: the new sink has a latency of
//   its own, and answers asked for before the move tell nothing.
// - The server's word that the drain is done says the clip has been played
//   out while nothing disturbed the drain: it comes about when the sink has
//   played the clip out, or later. After a cork or a move (or with the stream
//   corked when the drain began) it comes as soon as the sink has taken the
//   rest of the clip again, while it may still hold most of it: then only
//   the answers say when.
// Whenever no reckoning stands while the clip drains uncorked, the next
// answer would give one: wantsAnswer() says to ask for it.

#include <chrono>
#include <optional>

namespace mc {

class PlayOut {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;

  // The server's answer to a look at where the clip's play stands.
  struct Answer {
    Time asked;  // when the look was asked for
    Time came;   // when the answer came
    // What the server still holds of the clip (written less read): zero or
    // less once the sink has taken it all.
    std::chrono::microseconds held{0};
    // What the sink holds yet to play.
    std::chrono::microseconds latency{0};
  };

  // The whole clip is with the server from `at`: the drain began.
  void drain(Time at);
  // The server said the drain is done; true once the clip has been played
  // out.
  bool drainDone();
  // The stream was corked, or uncorked, at `at`.
  void cork(Time at);
  void uncork(Time at);
  // The stream was moved to another sink at `at`.
  void move(Time at);
  // Takes an answer in; true once the clip has been played out.
  bool answered(const Answer& answer);

  // When the clip will have been played out; nothing while that is not known.
  std::optional<Time> playedOutBy() const { return playedOutBy_; }
  bool playedOut() const { return playedOut_; }
  // Whether an answer asked for now would give a reckoning where none stands.
  bool wantsAnswer() const { return draining_ && !corked_ && !playedOut_ && !playedOutBy_; }

 private:
  // Answers asked for before this moment tell nothing.
  void startOver(Time at);

  bool draining_ = false;
  bool corked_ = false;
  bool doneTrusted_ = true;  // nothing disturbed the drain
  bool playedOut_ = false;
  Time answersFrom_ = Time::max();
  std::optional<Time> playedOutBy_;
};

}  // namespace mc
