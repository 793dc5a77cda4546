// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// How much of a playing clip the server holds, and how much of it the server
// asks for at a time. Each request wakes the sound loop. On a sink held at
// low latency the server asks every kServerRefillStep; on a sink nobody
// pins, PulseAudio renders kServerStreamBuffer - 2 * kServerRefillStep
// (0.8 s) ahead and asks once per such block. Both stay under
// EngineOptions::askAfter, so that while a clip flows its requests alone
// show the server moving on, and the watchdog asks nothing
// (docs/performance.md has the measurements).

#include <chrono>

namespace mc {

inline constexpr std::chrono::milliseconds kServerStreamBuffer{2000};
inline constexpr std::chrono::milliseconds kServerRefillStep{600};

}  // namespace mc
