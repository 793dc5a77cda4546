// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The line the help command launches names a program of a drive-letter
// system and its one argument ("C:\WINDOWS\mplayer.exe \mumblecrates\help.avi");
// either may be quoted for its blanks.

#include <string>

namespace mc {

// A launch line split into its program and its one argument.
struct LaunchLine {
  std::string program;
  std::string argument;
};
LaunchLine splitLaunchLine(const std::string& line);

}  // namespace mc
