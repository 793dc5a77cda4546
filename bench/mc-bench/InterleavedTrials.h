// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The round of trials that the sound measurements share: every player once a
// run, a different player leading each run so that none always follows
// another, each trial starting on a silent sink.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "LiveSinkRecorder.h"

namespace mc::bench {

// Calls trial(player, run, from) for each, from being the recorder's frame
// when the sink had fallen silent (300 ms; throws if it does not in 10 s).
template <typename Trial>
void runInterleaved(int runs, const std::vector<std::string>& players, LiveSinkRecorder& recorder,
                    Trial&& trial) {
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < players.size(); ++k) {
      const std::string& player = players[(k + static_cast<size_t>(run)) % players.size()];
      if (!recorder.waitSilence(300, 10000))
        throw std::runtime_error("the sink did not fall silent between trials");
      const int64_t from = recorder.frames();
      trial(player, run, from);
    }
  }
}

}  // namespace mc::bench
