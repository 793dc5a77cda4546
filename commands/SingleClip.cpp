// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Single-clip play: the double-click has selected the entry; play it once and
// return while it sounds.

#include "Commands.h"

namespace mc {

void File1_DblClick(PlayerControls& form) {
  const WideText name = form.File1.FileName();
  [[maybe_unused]] const std::int32_t result =
      form.sound.sndPlaySoundA(toSystemCodePage(name), SND_ASYNC);
}

}  // namespace mc
