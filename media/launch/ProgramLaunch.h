// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The program launch. Command lines name programs of a drive-letter system
// ("C:\WINDOWS\mplayer.exe \mumblecrates\help.avi"); on Linux the media
// player is the desktop's opener, xdg-open, found on PATH and run on the
// mapped path of the argument. It is started detached, never through a
// shell and never waited for, so it outlives the player and leaves no child
// behind. The window style has no meaning here: the opener decides.
// The opener gets the environment the player was started with (the player
// changes its own, e.g. QT_QPA_PLATFORM=xcb for its window, which must not
// push the desktop's video player onto X11) and only descriptors 0-2.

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

// An environment as "NAME=value" entries.
using Environment = std::vector<std::string>;
Environment currentEnvironment();
// Keeps the current environment as the one launched programs get; main()
// calls it before the player changes its own.
void rememberStartingEnvironment();
// The remembered environment, or the current one if none was remembered.
Environment startingEnvironment();

// Starts path with argv and the environment env detached from this process
// (a grandchild in its own session), with stdin on /dev/null and no
// descriptor above 2. Returns its process id; throws LaunchFailure if it
// cannot run.
int spawnDetached(const std::string& path, const std::vector<std::string>& argv,
                  const Environment& env);

// The executable file called name in one of PATH's absolute directories, or
// empty. Empty and relative entries are skipped: they would mean the working
// directory, which is the clip folder, a folder of downloaded files.
std::string findOnPath(const std::string& name);

}  // namespace mc
