// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The threads that read and decode clips for the sound loop: a fixed number,
// whatever the number of plays and whatever the disk does.
//
// - A reader asks to be filled once three quarters of its ring are free; a
//   free thread reads it full, a piece at a time. A request wakes one idle
//   thread, and a thread done with a job looks for the next itself, so a
//   refill wakes one thread, not the pool.
// - A file is read by one thread at a time, so a file whose reads hang holds
//   one thread, however often it is played.
// - A read that has not returned after the stall limit is stuck. A play of a
//   file with a stuck read fails at once, and so does any play once all
//   threads but one are stuck; the last is left for the alert that stands
//   in. Each is said once, until a stuck read returns.
//
// Threads hold a share of the pool while they run, so one stuck in a read
// when the owner stops the pool frees nothing under itself.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ClipReader.h"
#include "SoundFile.h"

namespace mc {

class ReaderPool : public std::enable_shared_from_this<ReaderPool> {
 public:
  using Clock = std::chrono::steady_clock;

  // threads readers; a read is stuck once it has taken stuckAfter. Null
  // (said on stderr) if not one thread could be started.
  static std::shared_ptr<ReaderPool> start(int threads, Clock::duration stuckAfter);
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // Ends the threads and waits up to a second for them; those stuck in a
  // read then are left to finish on their own.
  void stop();

  // Starts decoding clip ahead; onSound runs on a pool thread when sound
  // arrives for a consumer that asked (ClipReader::askToWake). Null, with
  // the reason said once, when reads are stuck (see above); an alert may
  // take the last thread.
  std::shared_ptr<ClipReader> read(std::shared_ptr<SoundFile> clip, bool isAlert,
                                   std::function<void()> onSound);

  // A reader wants filling (ClipReader::take).
  void schedule(const std::shared_ptr<ClipReader>& reader);

  int stuckReads();

 private:
  struct Slot {
    bool reading = false;
    SoundFile::Id file;
    Clock::time_point since;  // when the read under way began
  };

  ReaderPool(int threads, Clock::duration stuckAfter);
  void run(std::size_t slot);
  // The first queued reader whose file no thread is reading; lock held.
  std::shared_ptr<ClipReader> nextJob();
  bool stuck(const Slot& s, Clock::time_point now) const;

  const Clock::duration stuckAfter_;
  std::vector<std::thread> threads_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::weak_ptr<ClipReader>> queue_;  // guarded by lock_
  std::vector<Slot> slots_;                      // guarded by lock_
  int running_ = 0;                              // guarded by lock_
  bool quit_ = false;                            // guarded by lock_
  bool saidStuck_ = false;                       // guarded by lock_
};

}  // namespace mc
