// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The program launch. Command lines name programs of a drive-letter system
// ("C:\WINDOWS\mplayer.exe \mumblecrates\help.avi"); on Linux the media
// player is the desktop's opener, xdg-open, found on PATH and run on the
// mapped path of the argument. It is started detached, never through a
// shell and never waited for, so it outlives the player and leaves no child
// behind. The window style has no meaning here: the opener decides.

#include <string>
#include <vector>

#include "MediaServices.h"

namespace mc {

// A command line split into its program and its one argument.
struct CommandLine {
  std::string program;
  std::string argument;
};
CommandLine splitCommandLine(const std::string& line);

class ProgramLaunch final : public ProgramLauncher {
 public:
  double Shell(const WideText& commandLine, std::int16_t windowStyle) override;
};

// Starts path with argv detached from this process (a grandchild in its own
// session). Returns its process id; throws LaunchFailure if it cannot run.
int spawnDetached(const std::string& path, const std::vector<std::string>& argv);

// The executable file called name in one of PATH's directories, or empty.
std::string findOnPath(const std::string& name);

}  // namespace mc
