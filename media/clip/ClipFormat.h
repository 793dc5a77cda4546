// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// What the player knows of a clip once its header has been read: how its
// decoded frames are laid out, whoever decoded them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mc {

// How decoded frames are laid out in memory: interleaved, native endian.
enum class SampleKind { Int16, Int32, Float32 };

struct ClipFormat {
  SampleKind kind = SampleKind::Int16;
  int rate = 0;
  int channels = 0;
  std::int64_t frames = 0;  // as the header says; the data may end sooner
  // Where each channel is meant to sound, as the file says (libsndfile's
  // SF_CHANNEL_MAP_* values, one a channel); empty when it does not say.
  std::vector<int> channelMap;

  std::size_t bytesPerSample() const { return kind == SampleKind::Int16 ? 2 : 4; }
  std::size_t frameBytes() const { return bytesPerSample() * static_cast<std::size_t>(channels); }
};

}  // namespace mc
