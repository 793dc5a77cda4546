// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The voice an engine hands out when it cannot play at all (its sound thread
// could not start): every play is refused, as if the server were gone, and
// the player carries on silent.

#include <memory>

#include "AudioEngine.h"

namespace mc {

class SilentVoice final : public Voice {
 public:
  bool play(std::unique_ptr<Clip> /*clip*/, std::unique_ptr<Clip> /*alert*/) override {
    return false;
  }
  void stop() override {}
  bool playing() override { return false; }
  bool waitUntilEnded() override { return false; }
};

}  // namespace mc
