// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// startup: each case (a program in a folder) launched in turn, quitting at
// its first painted frame; the time from launch to the frame's trace stamp
// and to the exit, and the peak resident set.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "CsvFile.h"
#include "Measurements.h"
#include "ProcessCost.h"
#include "SteadyClock.h"
#include "TempDir.h"
#include "TraceLine.h"

namespace mc::bench {
namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// When the stderr text stamped the window's first frame, steady ms.
std::optional<double> paintStamp(const std::string& errors) {
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    const std::optional<mc::TraceLine> trace = mc::parseTraceLine(line);
    if (trace && trace->event == mc::kTracePaint) return trace->milliseconds;
  }
  return std::nullopt;
}

}  // namespace

int measureStartUp(const BenchOptions& o) {
  const int runs = static_cast<int>(o.num("runs"));
  const auto& cases = o.cases();
  if (cases.empty()) throw std::runtime_error("startup needs at least one --case");
  CsvFile csv(o.str("csv"), "case,run,paint_ms,exit_ms,max_rss_kb");
  const mc::test::TempDir scratch;
  const std::string err = scratch / "startup.err";
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < cases.size(); ++k) {
      const auto& c = cases[(k + static_cast<size_t>(run)) % cases.size()];
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (errFd < 0) throw std::runtime_error("cannot write " + err + ": " + std::strerror(errno));
      mc::test::SpawnSetting setting;
      setting.workingDirectory = c.dir;
      setting.env = {{"MUMBLECRATES_TRACE", "1"},
                     {"MUMBLECRATES_QUIT_AFTER_PAINT", "0"},
                     {"MUMBLECRATES_DRIVE_ROOT", c.dir}};
      const std::string binary = std::filesystem::absolute(c.binary).string();
      const double t0 = nowMs();
      mc::test::ChildProcess child({binary}, -1, errFd, setting);
      const Exit e = waitExit(child, 60000);
      close(errFd);
      const std::string errors = readText(err);
      const std::optional<double> paint = paintStamp(errors);
      if (e.timedOut || !paint) {
        std::fprintf(stderr, "mc-bench: %s (%s) did not paint and quit:\n%s\n", c.name.c_str(),
                     binary.c_str(), errors.c_str());
        continue;
      }
      csv.row(c.name, run, *paint - t0, e.atMs - t0, e.maxRssKb);
      sleepMs(100);
    }
  }
  return 0;
}

}  // namespace mc::bench
