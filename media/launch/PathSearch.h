// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The PATH search for the program a launch starts.

#include <string>

namespace mc {

// The executable file called name in one of PATH's absolute directories, or
// empty. Empty and relative entries are skipped: they would mean the working
// directory, which is the clip folder, a folder of downloaded files.
std::string findOnPath(const std::string& name);

}  // namespace mc
