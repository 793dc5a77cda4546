// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Clips opened and decoded by a fixed number of decoder processes, kept warm,
// so that no file can freeze, spin or take over the player: the player's
// process never parses a clip.
//
// Who does what:
// - The caller of open() (the window's thread) hands the path to an idle
//   decoder and waits for its header at most probeTimeout; a late answer is
//   the open's failure, and that decoder is killed.
// - The sound loop takes a started clip's sound from the decoder's ring
//   (RingConsumer) and never waits: it tells the decoder when there is room.
// - One supervising thread of the pool's own reads every decoder's answers
//   and wake-ups, runs the clips' onSound, starts and reaps the decoders,
//   and kills any that misses a bound: a header not read in probeTimeout, a
//   clip whose decoding makes no progress for stallLimit while its ring has
//   room, a close not answered in closeTimeout. It never touches a file.
// - Letting go of a clip closes it: a message, never a wait.
//
// A killed decoder is replaced at once, unless killedAtMost killed decoders
// are still stuck in the kernel and cannot be reaped yet: then plays fail
// until one is gone. The alert does not depend on any decoder: it is
// decoded once, ahead, and kept in memory.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ClipOpener.h"

namespace mc::decoder {

struct DecoderOptions {
  std::string program;  // the decoder program's path
  int decoders = 4;
  std::chrono::milliseconds probeTimeout{400};
  std::chrono::milliseconds stallLimit{2000};
  std::chrono::milliseconds closeTimeout{1000};
  int killedAtMost = 4;
  // Decoded ahead and kept in memory as the alert; empty: no alert.
  std::string alertPath;
  // The longest alert kept.
  std::chrono::seconds alertAtMost{10};
};

class DecoderPool;

class ConfinedClips final : public ClipOpener {
 public:
  explicit ConfinedClips(DecoderOptions options);
  // Stops, if not yet stopped, waiting a second at most.
  ~ConfinedClips() override;
  ConfinedClips(const ConfinedClips&) = delete;
  ConfinedClips& operator=(const ConfinedClips&) = delete;

  // Starts the decoders and the alert's decoding, if not yet started: a
  // player calls it once its window shows, and open() at the latest.
  void start();

  // Kills every decoder and waits, until `by` at most, for them and for
  // the supervising thread to end. Again, it does nothing.
  void stop(std::chrono::steady_clock::time_point by);

  std::unique_ptr<Clip> open(const std::string& path, const char* action) override;
  std::unique_ptr<Clip> alert() override;

  // The decoders running now, killed ones not yet reaped included.
  std::vector<pid_t> decoderProcesses() const;
  // How many decoders are started, confined and free for a clip.
  int freeDecoders() const;

 private:
  std::shared_ptr<DecoderPool> pool_;
};

// The decoder program of this installation: the one beside the running
// executable if there is one (a build tree), else the installed one.
std::string installedDecoderProgram();

}  // namespace mc::decoder
