// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The command line, handled before any display is opened:
//   mumblecrates [--music | FOLDER]     list the clips of FOLDER or the music folder
//   mumblecrates --help | --version
// An unknown option, a second folder or a folder that cannot be entered is a
// one-line message and exit status 2.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mc {

struct Arguments {
  enum class Request { Run, Help, Version };
  Request request = Request::Run;
  std::string folder;  // the folder to start in; empty: stay where started
  bool music = false;  // start in the user's music folder
  std::string error;   // set when the command line is wrong: what is wrong
};

// The arguments after the program's name.
Arguments parseArguments(const std::vector<std::string>& args);

// The music folder that xdg-user-dirs names (XDG_MUSIC_DIR in
// configHome/user-dirs.dirs), or home when it names none or it is no folder.
std::filesystem::path musicFolder(const std::filesystem::path& home,
                                  const std::filesystem::path& configHome);

// Parses the command line and does what it asks: prints the help or the
// version, or enters the folder to list. Returns the exit status when the
// program is to end here, nothing when the window is to open.
std::optional<int> handleCommandLine(int argc, char** argv);

}  // namespace mc
