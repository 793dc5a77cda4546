// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PeerPlayers.h"

#include <stdexcept>
#include <vector>

namespace mc::bench {

// Each peer gets a fixed argv, and only "play" also gets an environment setting,
// AUDIODRIVER=pulseaudio.
std::unique_ptr<mc::test::ChildProcess> startPeer(const std::string& peer,
                                                  const std::string& clip) {
  std::vector<std::string> argv;
  mc::test::SpawnSetting setting;
  if (peer == "paplay") {
    argv = {"paplay", clip};
  } else if (peer == "aplay") {
    // aplay goes through its "pulse" device so that it reaches the same sound server as the other
    // peers, and -q keeps it quiet.
    argv = {"aplay", "-q", "-D", "pulse", clip};
  } else if (peer == "play") {
    argv = {"play", "-q", clip};
    setting.env = {{"AUDIODRIVER", "pulseaudio"}};
  } else {
    throw std::runtime_error("unknown player " + peer);
  }
  return std::make_unique<mc::test::ChildProcess>(argv, -1, -1, setting);
}

}  // namespace mc::bench
