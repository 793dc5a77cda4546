// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "LinuxProgramFor.h"

#include "AsciiCase.h"

namespace mc {
namespace {

// Takes the part after the last slash of either kind, so drive-letter and Unix paths both give
// their file name. A trailing slash gives empty.
std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string linuxProgramFor(const std::string& program) {
  // The base name goes through lowerAscii before the compare. Any other program gets the empty
  // string, which Shell turns into a LaunchFailure.
  if (lowerAscii(baseName(program)) == "mplayer.exe") return "xdg-open";
  return {};
}

}  // namespace mc
