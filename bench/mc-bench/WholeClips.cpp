// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// play: whole clips, ours (a double-click) and the peers' in turn; the
// recorded length and gaps of each playing, and the CPU time the player
// spent on it.

#include <algorithm>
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

namespace mc::bench {

int measureWholeClips(const BenchOptions& o) {
  const int runs = static_cast<int>(o.num("runs"));
  const auto players = o.list("players");
  const std::string clip = std::filesystem::absolute(o.str("clip")).string();
  const double seconds = o.num("seconds");
  CsvFile csv(o.str("csv"),
              "player,run,clip_s,recorded_s,error_ms,segments,longest_gap_ms,cpu_ms,cpu_ticks_ms");
  LiveSinkRecorder rec;
  std::unique_ptr<MeasuredPlayer> ours;
  if (std::find(players.begin(), players.end(), "ours") != players.end())
    ours = std::make_unique<MeasuredPlayer>(o.str("player"), o.str("dir"), false);

  runInterleaved(runs, players, rec, [&](const std::string& player, int run, int64_t from) {
    std::unique_ptr<mc::test::ChildProcess> peer;
    Cpu before;
    if (player == "ours") {
      before = cpuOf(ours->pid());
      ours->doubleClickEntry();
      ours->pointer().moveAway();
    } else {
      peer = startPeer(player, clip);
    }
    const auto first = rec.waitRun(from, 5000);
    // The end: half a second of silence after the sound (or a time-out).
    if (first) rec.waitSilence(500, seconds * 1000 + 10000);
    double cpu = 0, ticks = 0;
    if (player == "ours") {
      const Cpu after = cpuOf(ours->pid());
      cpu = after.clockMs - before.clockMs;
      ticks = after.ticksMs - before.ticksMs;
    } else {
      cpu = waitExit(*peer, 15000).cpuMs;
      ticks = std::numeric_limits<double>::quiet_NaN();
    }
    const auto heard = rec.runsFrom(from);
    if (heard.empty()) {
      csv.row(player, run, seconds, 0.0, -seconds * 1000, 0, 0.0, cpu, ticks);
      return;
    }
    double gap = 0;
    for (size_t i = 1; i < heard.size(); ++i)
      gap = std::max(gap, static_cast<double>(heard[i].begin - heard[i - 1].end) * 1000.0 /
                              LiveSinkRecorder::kRate);
    const double recorded =
        static_cast<double>(heard.back().end - heard.front().begin) / LiveSinkRecorder::kRate;
    csv.row(player, run, seconds, recorded, (recorded - seconds) * 1000.0, heard.size(), gap, cpu,
            ticks);
  });
  return 0;
}

}  // namespace mc::bench
