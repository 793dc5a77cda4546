// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The demo's sounds: the clips for the clip list, and the opening and
// farewell clips of the clip folder.
#pragma once

#include <string>
#include <vector>

#include "Synth.h"

namespace makedemo {

struct Clip {
  std::string name;  // the file name, with its .wav
  Signal samples;
};

// Five short, distinct clips: a bell arpeggio, a marimba tune, a doorbell, a
// chord swell and a bird's song.
std::vector<Clip> demoClips();

// The opening clip: a rising "zorp" with a whoosh, then a little fanfare.
Signal openingClip();

// The farewell clip: three falling bell notes, "good-bye-now".
Signal farewellClip();

}  // namespace makedemo
