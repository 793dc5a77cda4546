// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// How a decoded clip's layout maps onto a PulseAudio stream's format.

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include <optional>

#include "SoundFile.h"

namespace mc {

struct PulseStreamFormat {
  pa_sample_spec sample{};
  pa_channel_map map{};
};

// The lowest sample rate a clip may have. Below it the servers do not sound
// a clip properly: both drop a few frames of every clip, which at very low
// rates is most of a short one, and PipeWire stalls for good once a graph
// cycle holds less than about one frame of the clip. 4000 Hz still sounds
// at PipeWire's smallest graph cycle, keeps the drop to a few milliseconds,
// and refuses no rate a real clip has (8 kHz telephone sound, old 5512 and
// 6000 Hz clips). docs/performance.md has the measurements.
inline constexpr int kLowestClipRate = 4000;

// The stream format for a clip, or nothing if the server cannot take it (a
// rate below kLowestClipRate, a rate or channel count past its limits).
std::optional<PulseStreamFormat> pulseFormatFor(const ClipFormat& clip);

}  // namespace mc
