// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "TestServices.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "Process.h"

namespace mc::test {
namespace {

// An unset variable and one set to the empty string both read as empty, so callers cannot tell
// them apart.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string pulseCtl() {
  requireTestServices();
  std::string ctl = env("MC_TEST_PULSE_CTL");
  if (ctl.empty()) throw std::runtime_error("MC_TEST_PULSE_CTL is not set");
  return ctl;
}

// A process that has exited but is not reaped yet (its parent is init, which
// may be slow) is as good as gone: state Z in /proc/PID/stat.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name in parentheses may itself hold spaces or ')', so the state is read two
  // characters past the last ')'. In "1234 (pulse audio) S ...", that is 'S'. An unreadable or
  // vanished stat file counts as gone.
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// The PID on the last line of the script's output (stderr is mixed in).
pid_t lastPid(const std::string& output) {
  pid_t pid = -1;
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(pos, end - pos);
    // Only lines made wholly of digits count, and each later one replaces the earlier.
    // "starting\n4321\n" gives 4321; output with no such line gives -1.
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
      pid = static_cast<pid_t>(std::stol(line));
    }
    pos = end + 1;
  }
  return pid;
}

}  // namespace

bool testServicesActive() { return !env("MC_TEST_SERVICES_ACTIVE").empty(); }

void requireTestServices() {
  if (!testServicesActive()) {
    throw std::runtime_error(
        "this test needs the private test services: run it as "
        "scripts/test-services.sh <test binary>");
  }
}

std::string testSink() {
  std::string sink = env("MC_TEST_SINK");
  return sink.empty() ? "mc_null" : sink;
}

pid_t pulseServerPid() {
  const RunResult r = runCommand({pulseCtl(), "pid"});
  if (r.status != 0) return -1;
  const pid_t pid = lastPid(r.output);
  // A printed PID counts only if /proc still shows it running and not a zombie.
  return pid > 0 && alive(pid) ? pid : -1;
}

void killPulseServer() {
  const pid_t pid = pulseServerPid();
  if (pid <= 0) throw std::runtime_error("killPulseServer: no test sound server runs");
  // SIGKILL cannot be caught or handled, so the server gets no chance to shut down, as in a crash.
  if (kill(pid, SIGKILL) != 0) {
    throw std::runtime_error("killPulseServer: kill " + std::to_string(pid) + " failed");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 2 ms. A zombie left by the kill already counts as gone, so this does not wait for
  // it to be reaped.
  while (alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("killPulseServer: PID " + std::to_string(pid) +
                               " still alive 5 s after SIGKILL");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

pid_t startPulseServer() {
  const std::string out = runChecked({pulseCtl(), "start"});
  const pid_t pid = lastPid(out);
  if (pid <= 0) throw std::runtime_error("pulse-server.sh start printed no PID: " + out);
  return pid;
}

void stopPulseServer() { runChecked({pulseCtl(), "stop"}); }

}  // namespace mc::test
