// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Every bound the sound engine keeps, in one place: the engine obeys them,
// the tests hold it to them, and the README's numbers are checked against
// them.

#include <chrono>

namespace mc {

struct EngineOptions {
  // How long a connection or a new stream may take to come up.
  std::chrono::milliseconds connectTimeout{1000};
  // How long a playing clip may go without the server moving on (taking
  // sound or playing out what it holds) before it ends.
  std::chrono::milliseconds stallLimit{2000};
  // How long a playing stream may go without a request from the server
  // before the engine asks where its play stands, and then asks again every
  // half askAfter: a stream that plays out its buffer asks for nothing, and
  // only how far its play has come tells it from a stuck one. A stall is
  // noticed between stallLimit - askAfter and stallLimit after the server
  // last moved.
  std::chrono::milliseconds askAfter{1000};
  // After a connection timed out, how long plays fail at once, unless the
  // server answers sooner.
  std::chrono::milliseconds backoff{5000};
  // What the engine allows itself past a deadline: the loop's wake-up and
  // the ending of the clip.
  std::chrono::milliseconds margin{500};
  // How long a command waits for a clip's header (its format and length)
  // from the decoders.
  std::chrono::milliseconds headerWait{400};
  // When the player quits: how long it waits for its sound thread, its
  // decoders and its report writer to end, all of them together.
  std::chrono::milliseconds stopWait{500};

  // The longest a clip (or a call waiting for it) goes on past the moment
  // it should have ended, once its stream is up, whatever the server or the
  // disk does.
  std::chrono::milliseconds longestWaitPastEnd() const { return stallLimit + margin; }
  // The backstop of a play: from the moment it is handed over, the longest
  // it lasts past the length of its clip (or of the alert, if longer),
  // however slowly its stream comes up and whatever holds up the engine's
  // thread. A play still going then is stopped.
  std::chrono::milliseconds longestPlayPastLength() const {
    return connectTimeout + longestWaitPastEnd();
  }
  // From the stop sign's click, the longest the player lives past the
  // length of its farewell clip (or of the alert, if longer): the clip's
  // header, its play's backstop, and stopping.
  std::chrono::milliseconds longestExitPastFarewell() const {
    return headerWait + longestPlayPastLength() + stopWait;
  }
};

}  // namespace mc
