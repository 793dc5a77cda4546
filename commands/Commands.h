// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The seven commands the window's events run. Each takes the controls and
// nothing else: the player keeps no state outside them.
//
// The controls keep the window's old names, which say nothing of what they
// do; this is what each one is, and what its event runs:
//
//   Control     What it is                                 Event     Command: what it does
//   File1       the clip list: the folder's .wav clips     DblClick  File1_DblClick: plays that
//                                                                    clip once, beside autoplay
//   Image1      stop sign, "Exit the Player"               Click     Image1_Click: silences the
//                                                                    device, plays the farewell
//                                                                    clip to its end, quits
//   Image2      question mark, "HELP I need HELP!!!"       Click     Image2_Click: opens the help
//                                                                    video in the media player
//   Image3      smiling face, "Play files with NO delay"   Click     Image3_Click: autoplay, the
//                                                                    next clip within 1 s
//   Image4      face with a nose, "Play files with  delay" Click     Image4_Click: autoplay, the
//                                                                    next clip within 60 s
//   Image5      frowning face, "Stop AutoPlay"             Click     Image5_Click: stops autoplay
//   Timer1      autoplay's poll (1 s or 60 s)              Timer     Timer1_Timer: once the device
//                                                                    is quiet, the list's next clip
//   MMControl1  the hidden multimedia device that autoplay and exit play through
//   Image6      an empty picture; Image7 the logo banner; Image8 the title banner
//
// No other event runs anything. kEventWiring is that table for the window
// to bind its events from.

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
