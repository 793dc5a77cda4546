// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The sound engine: where the media services send their clips.
//
// Contract, for every backend:
// - An engine hands out voices. A voice plays one clip at a time; voices play
//   side by side and mix (the sound call's voice and the device's clip).
// - All voice calls come from one thread, the window's, and none of them
//   waits for a disk or for the sound server, except waitUntilEnded(), whose
//   whole point is to wait, and which is bounded (below).
// - play() takes an opened clip (its header read) and hands it over. The
//   header is read before the call, by whoever opens the clip (ClipOpener,
//   which bounds the wait): the only way to know before the call returns
//   that a file is missing or no sound, so that the alert can stand in and
//   the device's Mode is right at once. The clip's sound comes from its
//   ClipSource, decoded elsewhere, and connecting to the server and making
//   the stream happen in the background. It returns false only when the clip is refused at once:
//   a layout the server cannot take, or a server that lately did not answer
//   (the back-off below). Once it has returned true the voice plays
//   (playing() is true) until the clip has ended, including while its
//   connection and stream are still coming up.
// - An alert handed to play() beside the clip stands in for it when the clip
//   cannot sound: refused, unreadable, or its stream refused by the server.
//   The alert plays as an alert (the server's "event" role); clips do not.
// - "Ended" means the last sample has left the sound server, not that
//   decoding finished. stop(), a lost server, a connection or stream that
//   does not come up in time, or a server that makes no progress for a
//   while end a clip too. A server that pauses (corks) a clip is obeyed,
//   and a pause counts as no progress. A clip "came to sound" once its
//   stream is up. A clip whose file breaks off while playing ends where its
//   data ends, and says so on stderr; one that plays whole says nothing.
// - stop() silences the voice at once and drops what it had buffered.
// - One voice's trouble never ends another's clip: a stream that fails,
//   stalls or is slow to come up is dropped alone. Only a lost connection
//   ends every voice; the next play() reaches for the server again.
// - A connection that does not come up in time, or a server that stops
//   answering once connected (a stream that does not come up, or a look at
//   where a play stands left unanswered, while nothing else comes from it),
//   starts a back-off: play() fails at once for a while, or until the server
//   answers, whichever comes first. Each outage is said once on stderr, and
//   its end once. A killed or restarted server is noticed at once and needs
//   no back-off. Whether the alert can stand in is decided by each play
//   alone: once the server answers again, a play whose clip cannot sound
//   rings it.
// - Every wait has a bound (EngineOptions): a play that has not ended by its
//   backstop is over for playing() and waitUntilEnded() alike, and stopped.

#include <chrono>
#include <memory>
#include <string>

#include "Clip.h"

namespace mc {

class Voice {
 public:
  virtual ~Voice() = default;
  // Cuts off what the voice played and starts clip (or, if clip is null or
  // cannot sound, alert). True if one of them was taken.
  virtual bool play(std::unique_ptr<Clip> clip, std::unique_ptr<Clip> alert = {}) = 0;
  virtual void stop() = 0;
  virtual bool playing() = 0;
  // Returns once the voice has ended; true if its clip (or alert) came to
  // sound, to its end or not. Bounded: a server or a disk that makes no
  // progress for a few seconds ends the clip, and the wait itself has an
  // absolute deadline, whatever the engine's own threads do.
  virtual bool waitUntilEnded() = 0;
};

class AudioEngine {
 public:
  // Shuts down, if not yet shut down, within the options' stopWait.
  virtual ~AudioEngine() = default;
  // name labels the voice's streams on the sound server.
  virtual std::unique_ptr<Voice> newVoice(const std::string& name) = 0;
  // Ends every voice and the engine's own threads, waiting for them until
  // `by` at most: a thread still held up then is left behind. Voices play
  // nothing afterwards. Again, it does nothing.
  virtual void shutdown(std::chrono::steady_clock::time_point by) = 0;
};

}  // namespace mc
