// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Launched programs get the environment the player was started with: the
// player changes its own, e.g. QT_QPA_PLATFORM=xcb for its window, which must
// not push the desktop's video player onto X11.

#include <string>
#include <vector>

namespace mc {

// An environment as "NAME=value" entries.
using Environment = std::vector<std::string>;
Environment currentEnvironment();
// Keeps the current environment as the one launched programs get; main()
// calls it before the player changes its own.
void rememberStartingEnvironment();
// The remembered environment, or the current one if none was remembered.
Environment startingEnvironment();

}  // namespace mc
