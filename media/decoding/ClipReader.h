// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// One clip decoded ahead of playback into a bounded ring, which the sound
// loop copies from; the reading is done by the threads of a ReaderPool.
//
// The sound loop must never wait for a disk: a read that stalls for seconds
// (a stuck network mount) would hold every stream and every answer to the
// window. So only a pool thread ever reads the file; the loop takes what has
// been decoded, and when it finds the ring empty it asks to be told
// (askToWake()) when more has come, instead of waiting.
//
// One producer (a pool thread, one at a time), one consumer (the sound
// loop): the ring's two positions are atomics, so neither side ever blocks
// the other. Each side stores its own flag and then reads the other side's
// position (the consumer "hungry" then written_, the reader "taken from the
// queue" then taken_); such store-then-load handshakes are only safe in
// sequentially consistent order, which every atomic here keeps unless its
// line says why less will do.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SoundFile.h"

namespace mc {

class ReaderPool;

class ClipReader : public std::enable_shared_from_this<ClipReader> {
 public:
  // How much decoded sound the ring holds, unless that takes more than
  // kReadAheadBytesMost. A reader is woken to refill it once three quarters are
  // free: every one and a half seconds of sound, for a millisecond or two
  // (see docs/performance.md). A disk may stall for what is left plus what
  // the server holds (at least 1.4 s) unheard.
  static constexpr double kReadAheadSeconds = 2.0;
  static constexpr std::size_t kReadAheadBytesMost = std::size_t{2} << 20;

  // onSound runs on a pool thread when sound (or the end) arrives after
  // askToWake(). Made by ReaderPool::read().
  ClipReader(std::shared_ptr<SoundFile> clip, std::weak_ptr<ReaderPool> pool,
             std::function<void()> onSound);
  ~ClipReader();
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  const std::string& path() const { return path_; }
  SoundFile::Id file() const { return file_; }

  // --- The consumer's side ---------------------------------------------------
  // Copies up to maxBytes of decoded sound (whole frames) to out; returns the
  // bytes copied. Asks the pool for more once three quarters of the ring are
  // free.
  std::size_t take(void* out, std::size_t maxBytes);
  // The next arrival of sound, or the end, runs onSound.
  void askToWake();
  // Decoded sound waiting in the ring, in bytes.
  std::size_t available() const;
  // The whole clip has been decoded (or broke off) and taken.
  bool drained() const;
  // Nothing to take, and more is to come: the disk is behind.
  bool starved() const { return available() == 0 && !ended_.load(); }
  // Stops decoding at the next chance. Never waits.
  void cancel() { cancelled_.store(true); }

  // --- The reading side (ReaderPool) ----------------------------------------
  bool cancelled() const { return cancelled_.load(); }
  // Marks the reader as queued for reading; false if it already was.
  bool enqueue() { return !queued_.exchange(true); }
  // Taken off the pool's queue: a later take() may queue it again.
  void dequeued() { queued_.store(false); }
  // Reads and decodes one piece into the ring. False once the ring is full
  // enough, the clip has ended or the reader was cancelled.
  bool readPiece();

 private:
  std::size_t freeBytes() const;
  void finish(bool brokeOff);
  void refillIfLow();

  std::shared_ptr<SoundFile> clip_;  // the reading thread alone uses it
  const ClipFormat format_;
  const std::string path_;
  const SoundFile::Id file_;
  const std::size_t frameBytes_;
  std::vector<unsigned char> ring_;
  const std::size_t firstPieceFrames_;
  const std::size_t pieceFrames_;
  const std::weak_ptr<ReaderPool> pool_;
  const std::function<void()> onSound_;
  std::int64_t decoded_ = 0;  // frames; the reading thread alone

  // Bytes ever written and ever taken; the ring holds the difference.
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> taken_{0};
  std::atomic<bool> ended_{false};      // nothing more will be written
  std::atomic<bool> hungry_{false};     // the consumer wants to be told
  std::atomic<bool> queued_{false};     // on the pool's queue, not yet taken
  std::atomic<bool> cancelled_{false};  // the consumer has let go
};

}  // namespace mc
