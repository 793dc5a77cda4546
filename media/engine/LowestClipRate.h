// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once

namespace mc {

// The lowest sample rate a clip may have. Below it the servers do not sound
// a clip properly: both drop a few frames of every clip, which at very low
// rates is most of a short one, and PipeWire stalls for good once a graph
// cycle holds less than about one frame of the clip. 4000 Hz still sounds
// at PipeWire's smallest graph cycle, keeps the drop to a few milliseconds,
// and refuses no rate a real clip has (8 kHz telephone sound, old 5512 and
// 6000 Hz clips). docs/performance.md has the measurements.
inline constexpr int kLowestClipRate = 4000;

}  // namespace mc
