// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Access to the services that scripts/test-services.sh runs around a test
// binary: the sink's name and control of the private sound server, so a
// test can kill it in the middle of a clip and bring it back on the same
// socket (clients then reconnect to the same address).

#include <sys/types.h>

#include <string>

namespace mc::test {

// True when running under scripts/test-services.sh.
bool testServicesActive();
// Throws std::runtime_error saying to use scripts/test-services.sh unless
// testServicesActive().
void requireTestServices();

// $MC_TEST_SINK, or "mc_null" when unset.
std::string testSink();

// The running sound server's PID, or -1 if none runs (a killed server that
// is still a zombie counts as gone).
pid_t pulseServerPid();
// Kills the server with SIGKILL, as a crash would, and waits (5 s at most)
// until it is gone. Throws if none runs or it does not go.
void killPulseServer();
// Starts the server (scripts/pulse-server.sh start) unless it runs, waits
// until it answers, and returns its PID. Throws with the script's messages.
pid_t startPulseServer();
// Stops it cleanly (SIGTERM). A no-op if none runs.
void stopPulseServer();

}  // namespace mc::test
