// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Decodes one clip ahead of playback, on a thread of its own, into a bounded
// buffer that the sound thread copies from.
//
// The sound thread must never wait for a disk: a read that stalls for
// seconds (a stuck network mount) would hold the whole sound connection,
// and with it every call from the window. So only this reader's thread ever
// reads the file; the sound thread takes what has been decoded, and when it
// finds the buffer empty it asks to be woken (wakeFd() turns readable) once
// more has come, instead of waiting.
//
// One producer (the reader's thread), one consumer (whoever holds the sound
// thread's lock): the buffer is a ring whose two positions are atomics, so
// neither side ever blocks the other. The thread keeps the reader alive while
// it runs; cancel() makes it stop at its next chance and close the file, even
// when nobody waits for it (a read stuck in the kernel returns some time).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "SoundFile.h"
#include "UniqueFd.h"

namespace mc {

class ClipReader {
 public:
  // How much decoded sound the buffer holds at most. The server holds 2 s
  // more, so a disk may stall that long unheard; a full second of buffer
  // here cost 0.2 MiB more for a 48 kHz stereo clip and bought nothing.
  static constexpr double kBufferSeconds = 0.5;

  // Starts decoding clip on a new thread. Null (with the reason on stderr) if
  // no thread could be started.
  static std::shared_ptr<ClipReader> start(std::unique_ptr<SoundFile> clip);

  ~ClipReader();
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  const ClipFormat& format() const { return format_; }
  const std::string& path() const { return path_; }

  // Copies up to maxBytes of decoded sound (whole frames) to out; returns the
  // bytes copied.
  std::size_t take(void* out, std::size_t maxBytes);
  // The consumer found too little: the next arrival of sound, or the end,
  // makes wakeFd() readable.
  void askToWake();
  // Decoded sound waiting in the buffer, in bytes.
  std::size_t available() const;
  // The whole clip has been decoded (or broke off) and taken.
  bool drained() const;
  // Readable when sound arrived (or the clip ended) after askToWake().
  // clearWake() empties it.
  int wakeFd() const { return wake_.get(); }
  void clearWake() const;
  // Counts every stretch of decoding, so a watchdog can tell a stuck disk.
  std::uint64_t progress() const { return progress_.load(std::memory_order_relaxed); }

  // Stops decoding at the next chance; the file is closed when the thread
  // is done with it. Never waits.
  void cancel();

 private:
  ClipReader(std::unique_ptr<SoundFile> clip, UniqueFd wake);
  void run();
  void fill(std::size_t frames);
  void wakeConsumer();
  std::size_t freeBytes() const;

  std::unique_ptr<SoundFile> clip_;  // the reader's thread alone uses it
  const ClipFormat format_;
  const std::string path_;
  const std::size_t frameBytes_;
  std::vector<unsigned char> ring_;

  // Bytes ever written and ever taken; the ring holds the difference.
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> taken_{0};
  std::atomic<bool> ended_{false};      // nothing more will be written
  std::atomic<bool> hungry_{false};     // the consumer wants a wake-up
  std::atomic<bool> cancelled_{false};  // the consumer has let go
  std::atomic<bool> waitingForRoom_{false};
  std::atomic<std::size_t> roomWanted_{0};  // the room the reader waits for
  std::atomic<std::uint64_t> progress_{0};

  std::mutex roomLock_;  // only for waiting for room in the ring
  std::condition_variable room_;
  UniqueFd wake_;  // an eventfd
};

}  // namespace mc
