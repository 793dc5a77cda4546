// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Which sound engine the player plays through: the one place the program
// names a backend.

#include <memory>

#include "AudioEngine.h"
#include "EngineOptions.h"

namespace mc {

std::unique_ptr<AudioEngine> makeSoundEngine(const EngineOptions& options);

}  // namespace mc
