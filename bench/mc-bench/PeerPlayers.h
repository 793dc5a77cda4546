// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The command-line players the bench compares with, each playing one clip
// on the test sound server.

#include <memory>
#include <string>

#include "Process.h"

namespace mc::bench {

// Starts peer ("paplay", "aplay" or "play") on clip, its output on
// /dev/null. Throws std::runtime_error for any other name.
std::unique_ptr<mc::test::ChildProcess> startPeer(const std::string& peer, const std::string& clip);

}  // namespace mc::bench
