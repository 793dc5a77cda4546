// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The seven commands the window's events run. Each takes the controls and
// nothing else: the player keeps no state outside them.

#include "Controls.h"

namespace mc {

// Single-clip play: the double-clicked clip, once, beside whatever plays.
void File1_DblClick(PlayerControls& form);

// Exit: stop the device, play the farewell clip to its end, end the program.
void Image1_Click(PlayerControls& form);
// Help: open the help video in the desktop's media player.
void Image2_Click(PlayerControls& form);

// Autoplay: start with no delay (1 s poll), start with delay (60 s poll),
// stop, and the step each tick of the poll runs.
void Image3_Click(PlayerControls& form);
void Image4_Click(PlayerControls& form);
void Image5_Click(PlayerControls& form);
void Timer1_Timer(PlayerControls& form);

}  // namespace mc
