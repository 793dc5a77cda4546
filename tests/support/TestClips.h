// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Clips for the tests of the media services, opened as the player opens
// them: by the build's own decoder processes.

#include <chrono>
#include <string>
#include <thread>

#include "ConfinedClips.h"

namespace mc::test {

// The build's decoders, with alert (if any) kept in memory as the alert.
inline decoder::DecoderOptions testDecoders(std::string alert = {}) {
  decoder::DecoderOptions options;
  options.program = MC_DECODER_BINARY;
  options.alertPath = std::move(alert);
  return options;
}

// Starts the decoders and waits until they are all free, as the player's are
// by the time it is used (they start once its window shows); false if they
// are not within five seconds.
inline bool decodersReady(decoder::ConfinedClips& clips,
                          int decoders = decoder::DecoderOptions{}.decoders) {
  clips.start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (clips.freeDecoders() < decoders) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Starts the decoders and waits until the alert is decoded and they are all
// free; false if not within two seconds (and five).
inline bool alertReady(decoder::ConfinedClips& clips) {
  clips.start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!clips.alert()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return decodersReady(clips);
}

}  // namespace mc::test
