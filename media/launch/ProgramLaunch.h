// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The program launch (Shell): the launch line's program gives way to the
// Linux one standing in for it, found on PATH and started detached on the
// mapped path of the argument, with the environment the player was started
// with. The window style has no meaning here: the opener decides.

#include <cstdint>

#include "MediaServices.h"

namespace mc {

class ProgramLaunch final : public ProgramLauncher {
 public:
  double Shell(const WideText& commandLine, std::int16_t windowStyle) override;
};

}  // namespace mc
