// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ProcessCost.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SteadyClock.h"

namespace mc::bench {
namespace {

// Reads the whole file, and a missing process gives an empty string rather than an error.
std::string readProcFile(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// utime + stime of /proc/PID/stat, and with the children it reaped
// (cutime + cstime), in clock ticks; nothing for a process gone.
struct Ticks {
  long long own = 0;
  long long reaped = 0;
};
Ticks ticksOf(pid_t pid) {
  Ticks out;
  const std::string stat = readProcFile(pid, "stat");
  // The command name in parentheses may contain spaces or ')', so fields are counted from the last
  // ')'. Field 3, the state, starts two characters after it.
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos) return out;
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  // Fields are 1-based: 14 is utime, 15 stime, 16 cutime and 17 cstime. A short line ends the loop
  // early and leaves zeros.
  for (int i = 3; i <= 17 && fields >> field; ++i) {
    if (i == 14 || i == 15) out.own += std::stoll(field);
    if (i == 16 || i == 17) out.reaped += std::stoll(field);
  }
  return out;
}

double ticksToMs(long long ticks) {
  // Ticks are in units of sysconf(_SC_CLK_TCK); at 100 ticks per second, 37 ticks give 370 ms.
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The live children of every thread of pid (the player's decoders).
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  // The error_code overload makes a process that has vanished give an empty list instead of
  // throwing.
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    // Each task's children file lists pids separated by spaces, and reading stops at end of file.
    for (pid_t child = 0; children >> child;) out.push_back(child);
  }
  return out;
}

}  // namespace

Cpu cpuOf(pid_t pid) {
  Cpu out;
  clockid_t clock;
  timespec ts{};
  // clockMs stays 0 if the CPU clock cannot be obtained or read.
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
    out.clockMs = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  const std::string sched = readProcFile(pid, "task/" + std::to_string(pid) + "/schedstat");
  // The first schedstat field is nanoseconds on the CPU, so dividing by 1e6 gives ms, and an empty
  // read gives 0.
  out.mainMs = std::strtod(sched.c_str(), nullptr) / 1e6;
  const Ticks own = ticksOf(pid);
  // Zero ticks alone can mean a young process, so only an empty stat file as well counts as
  // failure.
  if (own.own == 0 && readProcFile(pid, "stat").empty())
    throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/stat");
  out.ticksMs = ticksToMs(own.own);
  // The children's share, in ticks: those reaped and those still running.
  long long children = own.reaped;
  for (const pid_t child : childrenOf(pid)) {
    const Ticks t = ticksOf(child);
    children += t.own + t.reaped;
  }
  out.childrenMs = ticksToMs(children);
  // Both totals include the children, while mainMs stays the main thread alone.
  out.clockMs += out.childrenMs;
  out.ticksMs += out.childrenMs;
  return out;
}

Memory memoryOf(pid_t pid) {
  Memory out;
  std::istringstream lines(readProcFile(pid, "status"));
  std::string line;
  while (std::getline(lines, line)) {
    // atol skips the spaces and stops at " kB", so "VmHWM:   1234 kB" gives 1234.
    if (line.rfind("VmHWM:", 0) == 0) out.hwmKb = std::atol(line.c_str() + 6);
    if (line.rfind("VmRSS:", 0) == 0) out.rssKb = std::atol(line.c_str() + 6);
  }
  return out;
}

// Polls every half millisecond, so atMs lags the real exit by up to one poll plus any sleep
// overshoot.
Exit waitExit(mc::test::ChildProcess& child, double timeoutMs) {
  Exit out;
  const double deadline = nowMs() + timeoutMs;
  for (;;) {
    if (!child.running()) {
      out.atMs = nowMs();
      out.status = child.stop(SIGKILL, std::chrono::milliseconds(0));  // gone: its status
      const rusage& ru = child.usage();
      // Seconds and microseconds are summed separately, then converted: 1 s plus 250000 µs gives
      // 1250 ms.
      const auto us = static_cast<long long>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000 +
                      ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
      out.cpuMs = static_cast<double>(us) / 1000.0;
      out.maxRssKb = ru.ru_maxrss;
      return out;
    }
    if (nowMs() > deadline) {
      // On time-out the child is killed, and only timedOut and atMs are set; the other fields keep
      // Exit's defaults.
      child.stop(SIGKILL, std::chrono::milliseconds(0));
      out.timedOut = true;
      out.atMs = nowMs();
      return out;
    }
    sleepMs(0.5);
  }
}

}  // namespace mc::bench
