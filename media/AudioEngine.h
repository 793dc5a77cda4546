// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The sound engine: where the media services send decoded clips.
//
// Contract, for every backend:
// - An engine hands out voices. A voice plays one clip at a time; voices play
//   side by side and mix (the sound call's voice and the device's clip).
// - All voice calls come from one thread, the window's, and return promptly:
//   none waits for the sound server beyond a short, bounded connect, except
//   waitUntilEnded(), whose whole point is to wait.
// - play() takes the clip and starts it at once, cutting off whatever the
//   voice played before. It returns false when the clip cannot be played at
//   all (no sound server, a format the server cannot take); the voice has
//   then ended.
// - "Ended" means the last sample has left the sound server, not that
//   decoding finished; stop(), a lost server or a failed stream end a clip
//   too. playing() is true from an accepted play() until the clip has ended.
// - stop() silences the voice at once and drops what it had buffered.
// - When the server is lost, every playing voice ends; the next play() tries
//   to reach the server again.

#include <memory>
#include <string>

#include "SoundFile.h"

namespace mc {

class Voice {
 public:
  virtual ~Voice() = default;
  virtual bool play(std::unique_ptr<SoundFile> clip) = 0;
  virtual void stop() = 0;
  virtual bool playing() = 0;
  virtual void waitUntilEnded() = 0;
};

class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  // name labels the voice's streams on the sound server.
  virtual std::unique_ptr<Voice> newVoice(const std::string& name) = 0;
};

}  // namespace mc
