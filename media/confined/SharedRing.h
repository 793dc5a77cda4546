// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The ring that a decoder process fills with decoded sound and the player
// empties, in one memfd that both map. One producer (the decoder), one
// consumer (the player's sound loop); the positions are lock-free atomics in
// the shared page, so neither side ever waits for the other. Each side
// stores its own flag and then reads the other side's position (the
// consumer "hungry" then written, the producer written then "hungry"): such
// store-then-load handshakes are only safe in sequentially consistent order,
// which every access here keeps.
//
// The player trusts nothing the decoder writes: a position that runs past
// the ring, or backwards, is a broken clip (RingConsumer::broken()).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "UniqueFd.h"

namespace mc::decoder {

// How much decoded sound a clip's ring holds, unless that takes more than
// kRingDataBytes (never less than a few thousand frames, so that very low
// rates still decode in useful pieces). The decoder is woken to refill it
// once three quarters are free: every one and a half seconds of sound, for a
// millisecond or two (see docs/performance.md). A disk may stall for what is
// left plus what the server holds (at least 1.4 s) unheard.
inline constexpr double kReadAheadSeconds = 2.0;
inline constexpr std::size_t kRingDataBytes = std::size_t{2} << 20;

struct RingHeader {
  std::atomic<std::uint64_t> written{0};  // bytes the decoder ever wrote this session
  std::atomic<std::uint64_t> taken{0};    // bytes the player ever took this session
  std::atomic<std::uint32_t> ended{0};    // a RingEnd: nothing more will be written
  std::atomic<std::uint32_t> hungry{0};   // the player wants kSoundFd written
  char why[240]{};                        // why the clip broke off, set before `ended`
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the ring's atomics must be lock-free to be shared between processes");

enum class RingEnd : std::uint32_t {
  No = 0,
  Whole,     // the clip played to its last frame
  BrokeOff,  // its data ended or could not be read before the header's length
};

// The memfd's mapping: the header's page, then the data.
class RingMapping {
 public:
  static constexpr std::size_t kHeaderBytes = 4096;
  static constexpr std::size_t kBytes = kHeaderBytes + kRingDataBytes;

  // A new memfd of kBytes, for a decoder to be started with.
  static UniqueFd create();
  // Maps fd; an empty mapping if it cannot be mapped.
  explicit RingMapping(int fd);
  ~RingMapping();
  RingMapping(RingMapping&& other) noexcept;
  RingMapping& operator=(RingMapping&&) = delete;
  RingMapping(const RingMapping&) = delete;
  RingMapping& operator=(const RingMapping&) = delete;

  explicit operator bool() const { return base_ != nullptr; }
  RingHeader& header() const { return *static_cast<RingHeader*>(base_); }
  unsigned char* data() const { return static_cast<unsigned char*>(base_) + kHeaderBytes; }

 private:
  void* base_ = nullptr;
};

// The decoder's side of one session.
class RingProducer {
 public:
  // ringBytes: a whole number of frames, at most kRingDataBytes.
  RingProducer(const RingMapping& ring, std::size_t ringBytes);

  // Starts a session: nothing written, nothing taken, not ended.
  void reset();
  std::size_t freeBytes() const;
  // Where the next bytes go, and how many fit there before the ring wraps.
  unsigned char* writeAt() const;
  std::size_t contiguousFree() const;
  // bytes more are written; true if the player asked to be told.
  bool commit(std::size_t bytes);
  // Nothing more will be written; true if the player asked to be told.
  bool end(RingEnd how, const std::string& why);

 private:
  RingHeader& header_;
  unsigned char* data_;
  std::size_t size_;
};

// The player's side of one session.
class RingConsumer {
 public:
  RingConsumer(const RingMapping& ring, std::size_t ringBytes, std::size_t frameBytes);

  // Decoded sound waiting, in bytes (0 if broken()).
  std::size_t available() const;
  // Copies up to maxBytes of whole frames to out; returns the bytes copied.
  std::size_t take(void* out, std::size_t maxBytes);
  std::size_t freeBytes() const { return size_ - available(); }
  std::size_t size() const { return size_; }
  // The decoder will write nothing more, and how the clip ended.
  RingEnd ended() const;
  // Why the clip broke off, as the decoder says (printable ASCII only).
  std::string why() const;
  // The next sound, or the end, is to write kSoundFd; false if it is here
  // already (the flag is then clear again).
  bool askToBeTold();
  // The decoder wrote positions that cannot be.
  bool broken() const;

 private:
  RingHeader& header_;
  const unsigned char* data_;
  std::size_t size_;
  std::size_t frameBytes_;
  // The player's own count: what the decoder writes to the header's copy
  // changes nothing here.
  std::uint64_t taken_ = 0;
};

}  // namespace mc::decoder
