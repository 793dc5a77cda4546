// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Exit and help.

#include "Commands.h"

namespace mc {
namespace {

constexpr const char16_t* kFarewellClip = u"\\mumblecrates\\b.wav";
constexpr const char16_t* kHelpCommandLine = u"C:\\WINDOWS\\mplayer.exe \\mumblecrates\\help.avi";
constexpr std::int16_t kNormalWindow = 1;

}  // namespace

void Image1_Click(PlayerControls& form) {
  // The device is closed first; SND_SYNC then blocks until the farewell clip has played out, and
  // only after that does End stop the program.
  form.MMControl1.put(MciMember::Command, WideText(u"close"));
  [[maybe_unused]] const std::int32_t result =
      form.sound.sndPlaySoundA(toSystemCodePage(kFarewellClip), SND_SYNC);
  form.program.End();
}

void Image2_Click(PlayerControls& form) {
  // The launcher's result is not used; kNormalWindow is the window style passed with the command
  // line.
  [[maybe_unused]] const double program = form.launcher.Shell(kHelpCommandLine, kNormalWindow);
}

}  // namespace mc
