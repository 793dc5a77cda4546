// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "SharedRing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace mc::decoder {

// The header must fit in the space reserved ahead of the data.
static_assert(sizeof(RingHeader) <= RingMapping::kHeaderBytes);

// ftruncate fills the memfd with zeros, so a fresh ring starts with every counter at 0. A failed
// ftruncate returns an invalid descriptor.
UniqueFd RingMapping::create() {
  UniqueFd fd(::memfd_create("mumblecrates-ring", MFD_CLOEXEC));
  if (fd && ::ftruncate(fd.get(), static_cast<off_t>(kBytes)) != 0) fd.reset();
  return fd;
}

// If mmap fails, base_ stays null, and the mapping tests false.
RingMapping::RingMapping(int fd) {
  void* base = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base != MAP_FAILED) base_ = base;
}

RingMapping::~RingMapping() {
  if (base_ != nullptr) ::munmap(base_, kBytes);
}

// The source is left null, so only one mapping unmaps.
RingMapping::RingMapping(RingMapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)) {}

// --- The decoder's side ------------------------------------------------------

RingProducer::RingProducer(const RingMapping& ring, std::size_t ringBytes)
    : header_(ring.header()), data_(ring.data()), size_(std::min(ringBytes, kRingDataBytes)) {}

void RingProducer::reset() {
  header_.ended.store(static_cast<std::uint32_t>(RingEnd::No));
  header_.hungry.store(0);
  header_.written.store(0);
  header_.taken.store(0);
  header_.why[0] = '\0';
}

// written and taken are running totals, never wrapped. With size 1000, written 2500 and taken
// 1800, held is 700 and free is 300. held at or above size gives 0.
std::size_t RingProducer::freeBytes() const {
  const std::uint64_t held = header_.written.load() - header_.taken.load();
  return held >= size_ ? 0 : size_ - static_cast<std::size_t>(held);
}

unsigned char* RingProducer::writeAt() const { return data_ + header_.written.load() % size_; }

// With size 1000 and written 2500, the write offset is 500. So at most 500 bytes fit before the
// wrap, even if more are free.
std::size_t RingProducer::contiguousFree() const {
  return std::min(freeBytes(), size_ - static_cast<std::size_t>(header_.written.load() % size_));
}

// Publishes the bytes, then clears hungry. True tells the caller that the consumer had asked to be
// told.
bool RingProducer::commit(std::size_t bytes) {
  header_.written.fetch_add(bytes);
  return header_.hungry.exchange(0) != 0;
}

// The text is cut to fit and NUL-ended, and it is stored before ended.
bool RingProducer::end(RingEnd how, const std::string& why) {
  const std::size_t n = std::min(why.size(), sizeof header_.why - 1);
  std::memcpy(header_.why, why.data(), n);
  header_.why[n] = '\0';
  header_.ended.store(static_cast<std::uint32_t>(how));
  return header_.hungry.exchange(0) != 0;
}

// --- The player's side ---------------------------------------------------------

RingConsumer::RingConsumer(const RingMapping& ring, std::size_t ringBytes, std::size_t frameBytes)
    : header_(ring.header()),
      data_(ring.data()),
      size_(std::min(ringBytes, kRingDataBytes)),
      frameBytes_(std::max<std::size_t>(frameBytes, 1)) {}

// The header is shared with the decoder. Any of these cases means it cannot be believed: written
// behind taken, more than size ahead, a ring smaller than one frame, or an unknown end value.
bool RingConsumer::broken() const {
  const std::uint64_t written = header_.written.load();
  return written < taken_ || written - taken_ > size_ || size_ < frameBytes_ ||
         header_.ended.load() > static_cast<std::uint32_t>(RingEnd::BrokeOff);
}

std::size_t RingConsumer::available() const {
  if (broken()) return 0;
  return static_cast<std::size_t>(header_.written.load() - taken_);
}

// Takes whole frames only: with 4-byte frames and 10 available, it takes 8. With size 1000, taken_
// 990 and 24 bytes, it copies 10 from the end, then 14 from the start.
std::size_t RingConsumer::take(void* out, std::size_t maxBytes) {
  std::size_t bytes = std::min(available(), maxBytes);
  bytes -= bytes % frameBytes_;
  if (bytes == 0) return 0;
  const auto from = static_cast<std::size_t>(taken_ % size_);
  const std::size_t first = std::min(bytes, size_ - from);
  auto* dst = static_cast<unsigned char*>(out);
  std::memcpy(dst, data_ + from, first);
  std::memcpy(dst + first, data_, bytes - first);
  taken_ += bytes;
  header_.taken.store(taken_);
  return bytes;
}

// Unknown end values read as BrokeOff.
RingEnd RingConsumer::ended() const {
  const std::uint32_t how = header_.ended.load();
  if (how > static_cast<std::uint32_t>(RingEnd::BrokeOff)) return RingEnd::BrokeOff;
  return static_cast<RingEnd>(how);
}

// Stops at the NUL or at the array's end, so a missing NUL cannot run past it. Bytes outside
// printable ASCII become '?'.
std::string RingConsumer::why() const {
  std::string text;
  for (const char c : header_.why) {
    if (c == '\0' || text.size() == sizeof header_.why) break;
    text += c >= ' ' && c <= '~' ? c : '?';
  }
  return text;
}

// Returns true when the caller may wait on soundFd: nothing new has come, or the producer already
// claimed the flag. Returns false when the flag was taken back because sound or the end is already
// there to read.
bool RingConsumer::askToBeTold() {
  header_.hungry.store(1);
  // Sound (or the end) that came between the look and the flag would tell
  // nobody.
  if (header_.written.load() != taken_ || header_.ended.load() != 0)
    return header_.hungry.exchange(0) == 0;
  return true;
}

}  // namespace mc::decoder
