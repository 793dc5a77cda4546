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
// a clip properly: played from a 2 s file, PulseAudio 16 drops 8 frames of
// every clip (7 Hz: 0.86 s sound) and takes nothing below 7 Hz; PipeWire
// 0.3.65 drops 32 (200 Hz: 1.84 s) and stalls for good when a graph cycle
// (quantum) holds less than about one frame of the clip: below 190 Hz at its
// 10 ms quantum, below 1500 Hz at 32 frames. 4000 Hz still sounds at
// PipeWire's smallest quantum (16 frames at 48 kHz), keeps the drop under
// 8 ms, and refuses no rate a real clip has (8 kHz telephone sound, old
// 5512 and 6000 Hz clips).
inline constexpr int kLowestClipRate = 4000;

// The stream format for a clip, or nothing if the server cannot take it (a
// rate below kLowestClipRate, a rate or channel count past its limits).
std::optional<PulseStreamFormat> pulseFormatFor(const ClipFormat& clip);

}  // namespace mc
