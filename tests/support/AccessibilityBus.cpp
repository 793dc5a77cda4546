// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "AccessibilityBus.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace mc::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// This process's children, as /proc lists them.
std::set<pid_t> children() {
  std::set<pid_t> out;
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, parent;
    // The name is in parentheses and may hold blanks; skip to its end.
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    if (rest >> state >> parent && parent == self) out.insert(std::stoi(entry.path().filename()));
  }
  return out;
}

bool busNameOwned() {
  const RunResult reply = runCommand(
      {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
       "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", "org.a11y.Bus"});
  return reply.status == 0 && reply.output.find("true") != std::string::npos;
}

}  // namespace

AccessibilityBus::AccessibilityBus() {
  // The launcher ends its bus daemon without waiting for it; as the
  // daemons' adoptive parent this process can reap them itself.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
    throw std::runtime_error("cannot adopt the accessibility bus's processes (prctl)");
  childrenBefore_ = children();
  if (!std::filesystem::exists(kLauncher))
    throw std::runtime_error(std::string(kLauncher) +
                             " is missing: install at-spi2-core (scripts/install-deps.sh)");
  launcher_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{kLauncher, "--launch-immediately"}, -1, -1);
  for (auto deadline = std::chrono::steady_clock::now() + 10s; !busNameOwned();) {
    if (!launcher_->running()) throw std::runtime_error(std::string(kLauncher) + " exited");
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error(std::string(kLauncher) + " did not own org.a11y.Bus within 10 s");
    std::this_thread::sleep_for(20ms);
  }
}

AccessibilityBus::~AccessibilityBus() {
  launcher_->stop(SIGTERM, 2s);
  // Left are the bus daemon, which the launcher has ended, and the registry,
  // which outlives its bus; this process has adopted both. TERM, then KILL
  // what is still there after 2 s, reaping each.
  bool terminated = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 2s;;) {
    std::set<pid_t> left;
    for (pid_t pid : children())
      if (childrenBefore_.count(pid) == 0 && ::waitpid(pid, nullptr, WNOHANG) == 0)
        left.insert(pid);
    if (left.empty()) return;
    const bool late = std::chrono::steady_clock::now() > deadline;
    if (!terminated || late) {
      for (pid_t pid : left) ::kill(pid, late ? SIGKILL : SIGTERM);
      terminated = true;
    }
    if (late) {
      for (pid_t pid : left) {
        std::fprintf(stderr, "accessibility_test: process %d of the bus ignored SIGTERM\n", pid);
        ::waitpid(pid, nullptr, 0);
      }
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace mc::test
