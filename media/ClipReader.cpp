// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ClipReader.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "Report.h"

namespace mc {
namespace {

// The ring in frames: kBufferSeconds of sound, and never less than a few
// thousand frames, so that very low rates still read in useful pieces.
std::size_t ringFrames(const ClipFormat& f) {
  const auto frames = static_cast<std::size_t>(std::ceil(f.rate * ClipReader::kBufferSeconds));
  return std::max<std::size_t>(frames, 4096);
}

}  // namespace

std::shared_ptr<ClipReader> ClipReader::start(std::unique_ptr<SoundFile> clip) {
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) {
    report("cannot play %s: no event descriptor: %s", clip->path().c_str(), std::strerror(errno));
    return nullptr;
  }
  std::shared_ptr<ClipReader> reader(new ClipReader(std::move(clip), std::move(wake)));
  try {
    // The thread owns a share of the reader: whoever lets go first, nothing
    // is freed under the other.
    std::thread([reader] { reader->run(); }).detach();
  } catch (const std::system_error& e) {
    report("cannot play %s: no thread to read it: %s", reader->path().c_str(), e.what());
    return nullptr;
  }
  return reader;
}

ClipReader::ClipReader(std::unique_ptr<SoundFile> clip, UniqueFd wake)
    : clip_(std::move(clip)),
      format_(clip_->format()),
      path_(clip_->path()),
      frameBytes_(format_.frameBytes()),
      ring_(ringFrames(format_) * frameBytes_),
      wake_(std::move(wake)) {}

ClipReader::~ClipReader() = default;

std::size_t ClipReader::freeBytes() const {
  return ring_.size() -
         (written_.load(std::memory_order_acquire) - taken_.load(std::memory_order_acquire));
}

std::size_t ClipReader::available() const {
  return written_.load(std::memory_order_acquire) - taken_.load(std::memory_order_relaxed);
}

bool ClipReader::drained() const {
  return ended_.load(std::memory_order_acquire) && available() == 0;
}

void ClipReader::run() {
  const std::size_t ringFramesTotal = ring_.size() / frameBytes_;
  // Pieces of an eighth of the ring: the first ones reach the sound thread
  // while the rest of the first fill is still being read.
  const std::size_t piece = std::max<std::size_t>(ringFramesTotal / 8, 1);
  const std::size_t pieceBytes = piece * frameBytes_;
  std::int64_t decoded = 0;
  bool brokeOff = false;
  while (!cancelled_.load(std::memory_order_acquire)) {
    // Fill the ring a piece at a time; once it is full, sleep until half of
    // it has been played: a wake-up per quarter second of sound, whatever
    // the server's step.
    roomWanted_.store(freeBytes() >= pieceBytes ? pieceBytes : ring_.size() / 2);
    {
      std::unique_lock<std::mutex> lock(roomLock_);
      waitingForRoom_.store(true);
      room_.wait(lock, [&] { return cancelled_.load() || freeBytes() >= roomWanted_.load(); });
      waitingForRoom_.store(false);
    }
    if (cancelled_.load()) break;
    const std::size_t at = written_.load(std::memory_order_relaxed) % ring_.size();
    const std::size_t frames =
        std::min({piece, freeBytes() / frameBytes_, (ring_.size() - at) / frameBytes_});
    const std::size_t got = clip_->read(ring_.data() + at, frames);
    decoded += static_cast<std::int64_t>(got);
    progress_.fetch_add(1, std::memory_order_relaxed);
    written_.fetch_add(got * frameBytes_);
    if (got < frames) {
      brokeOff = decoded < format_.frames;
      break;
    }
    if (hungry_.exchange(false)) wakeConsumer();
  }
  if (!cancelled_.load() && brokeOff) {
    // The file shrank or could not be read while playing: what was read
    // plays, and the clip ends there.
    const std::string why = clip_->error();
    report("%s breaks off after %.2f s of %.2f s%s%s", path_.c_str(),
           static_cast<double>(decoded) / format_.rate,
           static_cast<double>(format_.frames) / format_.rate, why.empty() ? "" : ": ",
           why.c_str());
  }
  clip_.reset();  // close the file as soon as it is no longer read
  ended_.store(true, std::memory_order_release);
  hungry_.store(false);
  wakeConsumer();
}

std::size_t ClipReader::take(void* out, std::size_t maxBytes) {
  const std::size_t have = available();
  std::size_t bytes = std::min(have, maxBytes);
  bytes -= bytes % frameBytes_;
  const std::size_t from = taken_.load(std::memory_order_relaxed) % ring_.size();
  const std::size_t first = std::min(bytes, ring_.size() - from);
  if (bytes == 0) return 0;
  auto* dst = static_cast<unsigned char*>(out);
  std::memcpy(dst, ring_.data() + from, first);
  std::memcpy(dst + first, ring_.data(), bytes - first);
  taken_.fetch_add(bytes);
  if (bytes > 0 && waitingForRoom_.load() && freeBytes() >= roomWanted_.load()) {
    const std::lock_guard<std::mutex> lock(roomLock_);
    room_.notify_one();
  }
  return bytes;
}

void ClipReader::askToWake() {
  hungry_.store(true);
  // Sound (or the end) that came between the consumer's look and the flag
  // would wake nobody.
  if ((available() > 0 || ended_.load()) && hungry_.exchange(false)) wakeConsumer();
}

void ClipReader::wakeConsumer() {
  const std::uint64_t one = 1;
  // Full (never in practice) or not: either way the consumer is woken.
  [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void ClipReader::clearWake() const {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
}

void ClipReader::cancel() {
  cancelled_.store(true);
  const std::lock_guard<std::mutex> lock(roomLock_);
  room_.notify_one();
}

}  // namespace mc
