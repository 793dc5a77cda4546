// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "MeasuredPlayer.h"

#include <chrono>
#include <filesystem>
#include <limits>

#include "SteadyClock.h"
#include "WindowPoints.h"

namespace mc::bench {
namespace {

// Makes the binary path absolute and uses dir as the clip folder, and also as the drive root
// unless driveRoot is non-empty.
mc::test::PlayerProcess::Options playerOptions(const std::string& binary, const std::string& dir,
                                               bool trace, const std::string& driveRoot) {
  mc::test::PlayerProcess::Options options;
  options.program = std::filesystem::absolute(binary);
  options.folder = dir;
  options.trace = trace;
  options.env = {{"MUMBLECRATES_QUIT_AFTER_PAINT", ""},
                 {"MUMBLECRATES_DRIVE_ROOT", driveRoot.empty() ? dir : driveRoot}};
  // Without trace, MUMBLECRATES_TRACE is given an empty value in the child's environment.
  if (!trace) options.env["MUMBLECRATES_TRACE"] = "";
  return options;
}

}  // namespace

// Members initialise in declaration order, and process_ comes before window_, so the window id can
// be read from process_.window(). std::stoul throws if that text is not a number.
MeasuredPlayer::MeasuredPlayer(const std::string& binary, const std::string& dir, bool trace,
                               const std::string& driveRoot)
    : process_(playerOptions(binary, dir, trace, driveRoot)),
      window_(std::stoul(process_.window())) {
  sleepMs(300);  // let the first frame and the window manager settle
  pointer_.moveAway();
}

// The final true requests a double click at the first entry's point, while clickStart passes false
// for a single click.
double MeasuredPlayer::doubleClickEntry() {
  return pointer_.click(window_, mc::test::kFirstEntry.x, mc::test::kFirstEntry.y, true);
}

double MeasuredPlayer::clickStart() {
  return pointer_.click(window_, mc::test::kStartButton.x, mc::test::kStartButton.y, false);
}

double MeasuredPlayer::commandBegan(const std::string& command, int nth) {
  // A zero timeout only looks up stamps already traced, without waiting. Callers therefore ask
  // after the sound, and ClickToSound passes oursIndex + 1 because nth is 1-based.
  const auto stamp = process_.traced("begin", command, nth, std::chrono::milliseconds(0));
  return stamp ? toMs(*stamp) : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace mc::bench
