// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ClipReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ReaderPool.h"
#include "Report.h"

namespace mc {
namespace {

// The ring in frames: kReadAheadSeconds of sound within kReadAheadBytesMost, and
// never less than a few thousand frames, so that very low rates still read
// in useful pieces.
std::size_t ringFrames(const ClipFormat& f) {
  const auto frames = static_cast<std::size_t>(std::ceil(f.rate * ClipReader::kReadAheadSeconds));
  const std::size_t most = ClipReader::kReadAheadBytesMost / f.frameBytes();
  return std::max<std::size_t>(std::min(frames, most), 4096);
}

}  // namespace

ClipReader::ClipReader(std::shared_ptr<SoundFile> clip, std::weak_ptr<ReaderPool> pool,
                       std::function<void()> onSound)
    : clip_(std::move(clip)),
      format_(clip_->format()),
      path_(clip_->path()),
      file_(clip_->id()),
      frameBytes_(format_.frameBytes()),
      ring_(ringFrames(format_) * frameBytes_),
      // The first piece is a sixteenth of a second, so that the clip sounds
      // as soon as that is decoded, whatever the decoder's speed; then pieces
      // of an eighth of the ring, a few reads for a refill.
      firstPieceFrames_(std::max(static_cast<std::size_t>(format_.rate / 16), std::size_t{1})),
      pieceFrames_(std::max<std::size_t>(ring_.size() / frameBytes_ / 8, 1)),
      pool_(std::move(pool)),
      onSound_(std::move(onSound)) {}

ClipReader::~ClipReader() = default;

std::size_t ClipReader::freeBytes() const {
  return ring_.size() - (written_.load() - taken_.load());
}

std::size_t ClipReader::available() const {
  // taken_ moves only on the consumer's thread, which is the caller.
  return written_.load() - taken_.load(std::memory_order_relaxed);
}

bool ClipReader::drained() const { return ended_.load() && available() == 0; }

bool ClipReader::readPiece() {
  if (cancelled_.load() || ended_.load()) return false;
  const std::size_t piece =
      decoded_ == 0 ? std::min(firstPieceFrames_, pieceFrames_) : pieceFrames_;
  if (freeBytes() < piece * frameBytes_) return false;
  // written_ moves only on this thread.
  const std::size_t at = written_.load(std::memory_order_relaxed) % ring_.size();
  const std::size_t frames =
      std::min({piece, freeBytes() / frameBytes_, (ring_.size() - at) / frameBytes_});
  const std::size_t got = clip_->read(ring_.data() + at, frames);
  decoded_ += static_cast<std::int64_t>(got);
  written_.fetch_add(got * frameBytes_);
  if (got < frames) {
    finish(decoded_ < format_.frames);
    return false;
  }
  if (hungry_.exchange(false)) onSound_();
  return true;
}

void ClipReader::finish(bool brokeOff) {
  if (!cancelled_.load() && brokeOff) {
    // The file shrank or could not be read while playing: what was read
    // plays, and the clip ends there.
    const std::string why = clip_->error();
    report("%s breaks off after %.2f s of %.2f s%s%s", path_.c_str(),
           static_cast<double>(decoded_) / format_.rate,
           static_cast<double>(format_.frames) / format_.rate, why.empty() ? "" : ": ",
           why.c_str());
  }
  clip_.reset();  // close the file as soon as it is no longer read
  ended_.store(true);
  hungry_.store(false);
  onSound_();
}

std::size_t ClipReader::take(void* out, std::size_t maxBytes) {
  std::size_t bytes = std::min(available(), maxBytes);
  bytes -= bytes % frameBytes_;
  if (bytes == 0) return 0;
  const std::size_t from = taken_.load(std::memory_order_relaxed) % ring_.size();
  const std::size_t first = std::min(bytes, ring_.size() - from);
  auto* dst = static_cast<unsigned char*>(out);
  std::memcpy(dst, ring_.data() + from, first);
  std::memcpy(dst + first, ring_.data(), bytes - first);
  taken_.fetch_add(bytes);
  refillIfLow();
  return bytes;
}

// Refills in few large batches: each wakes one pool thread, while the
// server asks every 600-800 ms.
void ClipReader::refillIfLow() {
  if (ended_.load() || freeBytes() < ring_.size() / 4 * 3 || !enqueue()) return;
  if (const std::shared_ptr<ReaderPool> pool = pool_.lock()) pool->schedule(shared_from_this());
}

void ClipReader::askToWake() {
  hungry_.store(true);
  // Sound (or the end) that came between the consumer's look and the flag
  // would tell nobody.
  if ((available() > 0 || ended_.load()) && hungry_.exchange(false)) onSound_();
}

}  // namespace mc
