// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// How a decoded clip's layout maps onto a PulseAudio stream's format.

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include <optional>

#include "ClipFormat.h"
#include "LowestClipRate.h"

namespace mc {

struct PulseStreamFormat {
  pa_sample_spec sample{};
  pa_channel_map map{};
};

// The stream format for a clip, or nothing if the server cannot take it (a
// rate below kLowestClipRate, a rate or channel count past its limits).
std::optional<PulseStreamFormat> pulseFormatFor(const ClipFormat& clip);

}  // namespace mc
