// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// window: one player window, idle, in autoplay or playing a clip; its CPU
// time and memory over --seconds after the action, and whether it sounded
// to the end when sound is expected.

#include <memory>
#include <stdexcept>
#include <string>

#include "CsvFile.h"
#include "LiveSinkRecorder.h"
#include "MeasuredPlayer.h"
#include "Measurements.h"
#include "ProcessCost.h"
#include "SteadyClock.h"

namespace mc::bench {

int measureWindowCost(const BenchOptions& o) {
  const std::string action = o.str("action");
  const double seconds = o.num("seconds");
  const bool expectSound = o.num("expect-sound", 0) != 0;
  CsvFile csv(o.str("csv"),
              "label,action,seconds,cpu_ms,cpu_ticks_ms,main_thread_ms,hwm_before_kb,"
              "rss_before_kb,hwm_after_kb,rss_after_kb,sounded");
  std::unique_ptr<LiveSinkRecorder> rec;
  if (expectSound) rec = std::make_unique<LiveSinkRecorder>();
  MeasuredPlayer player(o.str("player"), o.str("dir"), false, o.str("drive-root", ""));
  sleepMs(o.num("settle", 2) * 1000);
  const Memory memBefore = memoryOf(player.pid());
  const int64_t from = rec ? rec->frames() : 0;
  if (action == "dblclick") {
    player.doubleClickEntry();
  } else if (action == "autoplay") {
    player.clickStart();
  } else if (action != "none") {
    throw std::runtime_error("unknown action " + action);
  }
  player.pointer().moveAway();
  bool sounded = false;
  if (rec) sounded = rec->waitRun(from, 5000).has_value();
  sleepMs(1000);  // past the action's own work
  const Cpu before = cpuOf(player.pid());
  sleepMs(seconds * 1000);
  const Cpu after = cpuOf(player.pid());
  const Memory memAfter = memoryOf(player.pid());
  if (rec) sounded = sounded && rec->soundedWithin(1000);
  csv.row(o.str("label"), action, seconds, after.clockMs - before.clockMs,
          after.ticksMs - before.ticksMs, after.mainMs - before.mainMs, memBefore.hwmKb,
          memBefore.rssKb, memAfter.hwmKb, memAfter.rssKb,
          expectSound ? (sounded ? "yes" : "no") : "-");
  return 0;
}

}  // namespace mc::bench
