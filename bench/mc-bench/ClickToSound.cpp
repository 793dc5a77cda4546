// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// latency: interleaved trials of a real double-click on the player's first
// entry, or the launch of a peer on the clip; the delay from the trigger to
// the first sample on the sink, and for ours when its handler began.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CsvFile.h"
#include "InterleavedTrials.h"
#include "LiveSinkRecorder.h"
#include "MeasuredPlayer.h"
#include "Measurements.h"
#include "PeerPlayers.h"
#include "ProcessCost.h"
#include "SteadyClock.h"

namespace mc::bench {

int measureClickToSound(const BenchOptions& o) {
  const int runs = static_cast<int>(o.num("runs"));
  const auto players = o.list("players");
  const std::string clip = std::filesystem::absolute(o.str("clip")).string();
  CsvFile csv(o.str("csv"), "player,run,trigger_ms,sound_ms,latency_ms,handler_ms");
  LiveSinkRecorder rec;
  std::unique_ptr<MeasuredPlayer> ours;
  if (std::find(players.begin(), players.end(), "ours") != players.end())
    ours = std::make_unique<MeasuredPlayer>(o.str("player"), o.str("dir"), true);

  struct Trial {
    std::string player;
    int run;
    double trigger;
    LiveSinkRecorder::Run sound;
    int oursIndex;  // the nth double-click (0-based), or -1
  };
  std::vector<Trial> trials;
  int clicks = 0;
  runInterleaved(runs, players, rec, [&](const std::string& player, int run, int64_t from) {
    double trigger = 0;
    std::unique_ptr<mc::test::ChildProcess> peer;
    if (player == "ours") {
      trigger = ours->doubleClickEntry();
      ours->pointer().moveAway();
    } else {
      trigger = nowMs();
      peer = startPeer(player, clip);
    }
    const auto sound = rec.waitRun(from, 5000);
    if (peer) waitExit(*peer, 15000);
    const int click = player == "ours" ? clicks++ : -1;  // each click stamps, sound or not
    if (!sound) {
      std::fprintf(stderr, "mc-bench: %s made no sound in run %d\n", player.c_str(), run);
      return;
    }
    trials.push_back({player, run, trigger, *sound, click});
  });
  rec.waitSilence(300, 10000);
  for (const Trial& t : trials) {
    const double sound = t.sound.heard;
    const double handler = t.oursIndex >= 0
                               ? ours->commandBegan("File1_DblClick", t.oursIndex + 1) - t.trigger
                               : std::numeric_limits<double>::quiet_NaN();
    csv.row(t.player, t.run, t.trigger, sound, sound - t.trigger, handler);
  }
  return 0;
}

}  // namespace mc::bench
