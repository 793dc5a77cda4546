// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Launch lines name programs of a drive-letter system; on Linux the media
// player they name is the desktop's opener, xdg-open.

#include <string>

namespace mc {

// The Linux program standing in for the one a launch line names, or empty.
std::string linuxProgramFor(const std::string& program);

}  // namespace mc
