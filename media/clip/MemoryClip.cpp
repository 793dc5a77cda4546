// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "MemoryClip.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mc {
namespace {

// All of it is there from the start, so a wake is never waited for.
class MemorySource final : public ClipSource {
 public:
  // frameBytes is kept at least 1 so that the modulo in take cannot divide by zero for a format
  // with no channels.
  MemorySource(std::shared_ptr<const MemoryClip::Sound> sound, std::size_t frameBytes,
               std::function<void()> onSound)
      : sound_(std::move(sound)),
        frameBytes_(std::max<std::size_t>(frameBytes, 1)),
        onSound_(std::move(onSound)) {}

  std::size_t take(void* out, std::size_t maxBytes) override {
    std::size_t bytes = std::min(available(), maxBytes);
    // Only whole frames are copied: with 4-byte frames and maxBytes 10, 8 bytes are copied.
    bytes -= bytes % frameBytes_;
    std::memcpy(out, sound_->data() + taken_, bytes);
    taken_ += bytes;
    return bytes;
  }
  // The sound is all here already, so onSound runs at once on the caller's thread instead of being
  // deferred.
  void askToWake() override { onSound_(); }
  std::size_t available() const override { return sound_->size() - taken_; }
  bool drained() const override { return taken_ == sound_->size(); }

 private:
  // The buffer is shared with the clip and every other source, while taken_ is this source's own
  // offset, so plays do not disturb one another.
  const std::shared_ptr<const MemoryClip::Sound> sound_;
  const std::size_t frameBytes_;
  const std::function<void()> onSound_;
  std::size_t taken_ = 0;
};

}  // namespace

MemoryClip::MemoryClip(std::string path, const ClipFormat& format,
                       std::shared_ptr<const Sound> sound)
    : path_(std::move(path)), format_(format), sound_(std::move(sound)) {}

std::shared_ptr<ClipSource> MemoryClip::start(std::function<void()> onSound) {
  // Each call makes a new source that starts at offset 0 of the shared sound.
  return std::make_shared<MemorySource>(sound_, format_.frameBytes(), std::move(onSound));
}

}  // namespace mc
