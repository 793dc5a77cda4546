// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PlayerProcess.h"

#include "ConfinedClips.h"
#include "TraceLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace mc::test {
namespace {

using namespace std::chrono_literals;

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// The search ends with BadWindow when a window it walks past goes away
// under it (a player torn down just before): it is asked again then.
RunResult searchWindows(pid_t pid, const std::string& namePattern, std::chrono::seconds within) {
  const auto giveUp = std::chrono::steady_clock::now() + within;
  RunResult found;
  do {
    const auto left =
        std::chrono::ceil<std::chrono::seconds>(giveUp - std::chrono::steady_clock::now());
    found = runCommand({"timeout", std::to_string(std::max<long>(left.count(), 1)), "xdotool",
                        "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid), "--name",
                        namePattern});
  } while (found.status != 0 && found.output.find("BadWindow") != std::string::npos &&
           std::chrono::steady_clock::now() < giveUp);
  return found;
}

namespace {

// How many of the process's children (started by any of its threads) run
// confined under their seccomp filter.
int confinedChildren(pid_t pid) {
  int confined = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;) {
      std::ifstream status("/proc/" + std::to_string(child) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("Seccomp:", 0) == 0 && line.find('2') != std::string::npos) ++confined;
    }
  }
  return confined;
}

}  // namespace

PlayerProcess::PlayerProcess(const Options& options) {
  if (options.stderrFd < 0) {
    char path[] = "/tmp/mc-player-stderr-XXXXXX";
    stderrFd_ = ::mkstemp(path);
    if (stderrFd_ < 0) throw std::runtime_error("cannot make a file for the player's stderr");
    stderrPath_ = path;
  }

  // env -C: the player's working directory is the folder of clips.
  std::vector<std::string> argv{"env", "-C", options.folder.string()};
  for (const auto& [name, value] : options.env) {
    if (value.empty()) {
      argv.push_back("-u");  // env takes its options before the assignments
      argv.push_back(name);
    }
  }
  if (options.trace) argv.push_back("MUMBLECRATES_TRACE=1");
  for (const auto& [name, value] : options.env)
    if (!value.empty()) argv.push_back(name + "=" + value);
  if (options.program.empty()) throw std::runtime_error("no player program to start");
  argv.push_back(options.program.string());
  child_ =
      std::make_unique<ChildProcess>(argv, -1, options.stderrFd < 0 ? stderrFd_ : options.stderrFd);
  if (!options.waitForWindow) return;

  // The window, once mapped; bounded so a player that never shows fails.
  const RunResult found = searchWindows(pid(), "^Form1$", 10s);
  window_ = trim(found.output);
  if (found.status != 0 || window_.empty() || window_.find('\n') != std::string::npos)
    throw std::runtime_error("the player's window did not show: " + found.output + errors());
  // Its decoders start once the window shows; a play before they are up
  // waits for them, which is start-up, not what the tests time. A player
  // without them is left to show that itself.
  const int decoders = decoder::DecoderOptions{}.decoders;
  const auto deadline = Clock::now() + 3s;
  while (confinedChildren(pid()) < decoders && Clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
}

PlayerProcess::~PlayerProcess() {
  if (child_) child_->stop(SIGTERM, 2s);
  if (stderrFd_ >= 0) ::close(stderrFd_);
  std::error_code ignored;
  if (!stderrPath_.empty()) std::filesystem::remove(stderrPath_, ignored);
}

void PlayerProcess::click(int x, int y) {
  runChecked({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y),
              "click", "1"});
}

void PlayerProcess::doubleClick(int x, int y) {
  runChecked({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y),
              "click", "--repeat", "2", "--delay", "60", "1"});
}

std::string PlayerProcess::errors() const {
  if (stderrPath_.empty()) return {};
  std::ifstream in(stderrPath_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<PlayerProcess::Clock::time_point> PlayerProcess::traced(
    const std::string& event, const std::string& command, int nth,
    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  do {
    std::istringstream lines(errors());
    int seen = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::optional<TraceLine> trace = parseTraceLine(line);
      if (trace && trace->program == "mumblecrates" && trace->event == event &&
          trace->subject == command && ++seen == nth)
        return trace->time();
    }
    std::this_thread::sleep_for(10ms);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

std::optional<int> PlayerProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (child_->running()) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  exitTime_ = Clock::now();
  return child_->stop(SIGKILL, 0ms);
}

}  // namespace mc::test
