// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A launched program is started detached, never through a shell and never
// waited for, so it outlives the player and leaves no child behind; it gets
// only descriptors 0-2 of the player's.

#include <string>
#include <vector>

#include "StartingEnvironment.h"

namespace mc {

// Starts path with argv and the environment env detached from this process
// (a grandchild in its own session), with stdin on /dev/null and no
// descriptor above 2. Returns its process id; throws LaunchFailure if it
// cannot run.
int spawnDetached(const std::string& path, const std::vector<std::string>& argv,
                  const Environment& env);

}  // namespace mc
