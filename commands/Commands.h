// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The commands the window's events run; kEventWiring below binds each
// event to its command, and no other event runs anything. Each command takes
// the controls and nothing else: the player keeps no state outside them.
//
// The controls keep the window's old names, which say nothing of what they
// are:
//
//   File1       the clip list: the folder's .wav clips
//   Image1      stop sign, "Exit the Player"
//   Image2      question mark, "HELP I need HELP!!!"
//   Image3      smiling face, "Play files with NO delay"
//   Image4      face with a nose, "Play files with  delay"
//   Image5      frowning face, "Stop AutoPlay"
//   Timer1      autoplay's poll (1 s or 60 s)
//   MMControl1  the hidden multimedia device that autoplay and exit play through
//   Image6      an empty picture; Image7 the logo banner; Image8 the title banner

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

// Timer1's Interval while the autoplay of each start button runs.
inline constexpr std::int32_t kNoDelayPoll = 1000;  // Image3_Click
inline constexpr std::int32_t kDelayPoll = 60000;   // Image4_Click

struct EventBinding {
  const char* control;  // the control's object name
  const char* event;    // DblClick, Click or Timer
  const char* command;  // the command's name, control_event
  void (*run)(PlayerControls&);
};

inline constexpr EventBinding kEventWiring[] = {
    {"File1", "DblClick", "File1_DblClick", File1_DblClick},
    {"Image1", "Click", "Image1_Click", Image1_Click},
    {"Image2", "Click", "Image2_Click", Image2_Click},
    {"Image3", "Click", "Image3_Click", Image3_Click},
    {"Image4", "Click", "Image4_Click", Image4_Click},
    {"Image5", "Click", "Image5_Click", Image5_Click},
    {"Timer1", "Timer", "Timer1_Timer", Timer1_Timer},
};

}  // namespace mc
