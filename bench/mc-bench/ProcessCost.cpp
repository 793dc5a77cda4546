// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ProcessCost.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "SteadyClock.h"

namespace mc::bench {
namespace {

std::string readProcFile(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

Cpu cpuOf(pid_t pid) {
  Cpu out;
  clockid_t clock;
  timespec ts{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
    out.clockMs = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  const std::string sched = readProcFile(pid, "task/" + std::to_string(pid) + "/schedstat");
  out.mainMs = std::strtod(sched.c_str(), nullptr) / 1e6;
  const std::string stat = readProcFile(pid, "stat");
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos)
    throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  out.ticksMs =
      static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return out;
}

Memory memoryOf(pid_t pid) {
  Memory out;
  std::istringstream lines(readProcFile(pid, "status"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("VmHWM:", 0) == 0) out.hwmKb = std::atol(line.c_str() + 6);
    if (line.rfind("VmRSS:", 0) == 0) out.rssKb = std::atol(line.c_str() + 6);
  }
  return out;
}

Exit waitExit(mc::test::ChildProcess& child, double timeoutMs) {
  Exit out;
  const double deadline = nowMs() + timeoutMs;
  for (;;) {
    if (!child.running()) {
      out.atMs = nowMs();
      out.status = child.stop(SIGKILL, std::chrono::milliseconds(0));  // gone: its status
      const rusage& ru = child.usage();
      const auto us = static_cast<long long>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000 +
                      ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
      out.cpuMs = static_cast<double>(us) / 1000.0;
      out.maxRssKb = ru.ru_maxrss;
      return out;
    }
    if (nowMs() > deadline) {
      child.stop(SIGKILL, std::chrono::milliseconds(0));
      out.timedOut = true;
      out.atMs = nowMs();
      return out;
    }
    sleepMs(0.5);
  }
}

}  // namespace mc::bench
