// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ProgramLaunch.h"

#include <string>
#include <vector>

#include "DrivePath.h"
#include "LaunchLine.h"
#include "LinuxProgramFor.h"
#include "PathSearch.h"
#include "SpawnDetached.h"
#include "StartingEnvironment.h"

namespace mc {

double ProgramLaunch::Shell(const WideText& commandLine, std::int16_t /*windowStyle*/) {
  const LaunchLine line = splitLaunchLine(toSystemCodePage(commandLine));
  const std::string program = linuxProgramFor(line.program);
  if (program.empty())
    throw LaunchFailure("no program on this system stands in for " + line.program);
  const std::string path = findOnPath(program);
  if (path.empty())
    throw LaunchFailure("cannot start the media player: " + program + " is not on PATH");
  std::vector<std::string> argv{program};
  // With no argument, the opener starts with argv holding only its own name.
  if (!line.argument.empty()) {
    std::string argument = resolveMediaPath(line.argument);
    // For example, a resolved -clip.avi becomes ./-clip.avi, which names the same file in the
    // working directory.
    if (argument.front() == '-') argument.insert(0, "./");  // a file, never an option
    argv.push_back(argument);
  }
  return spawnDetached(path, argv, startingEnvironment());
}

}  // namespace mc
