// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ProgramLaunch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "AsciiCase.h"
#include "DrivePath.h"
#include "UniqueFd.h"

namespace mc {
namespace {

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Linux programs standing in for the ones command lines name.
std::string linuxProgramFor(const std::string& program) {
  if (lowerAscii(baseName(program)) == "mplayer.exe") return "xdg-open";
  return {};
}

// What the detached launch reports back through its pipe.
struct LaunchReport {
  char kind;  // 'P': the program's pid, 'E': exec failed with errno
  int value;
};

void writeReport(int fd, char kind, int value) {
  const LaunchReport r{kind, value};
  [[maybe_unused]] const ssize_t n = ::write(fd, &r, sizeof r);
}

// Closes every descriptor above 2 but keep, in a child between fork and exec
// (async-signal-safe calls only), so that nothing the player inherited
// without close-on-exec reaches the launched program.
void closeDescriptorsAbove2Except(int keep) {
  const auto closeFrom = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    // Kernels before 5.9: one by one, up to the descriptor limit.
    rlimit limit{};
    unsigned top = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < top)
      top = static_cast<unsigned>(limit.rlim_cur);
    for (unsigned fd = first; fd <= last && fd < top; ++fd) ::close(static_cast<int>(fd));
  };
  closeFrom(3, static_cast<unsigned>(keep) - 1);
  closeFrom(static_cast<unsigned>(keep) + 1, ~0U);
}

std::mutex startingMutex;
std::optional<Environment> remembered;

}  // namespace

CommandLine splitCommandLine(const std::string& line) {
  CommandLine out;
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return out;
  if (line[i] == '"') {
    const auto close = line.find('"', i + 1);
    out.program =
        line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    i = close == std::string::npos ? line.size() : close + 1;
  } else {
    const auto blank = line.find(' ', i);
    out.program = line.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
    i = blank == std::string::npos ? line.size() : blank;
  }
  const auto start = line.find_first_not_of(' ', i);
  if (start != std::string::npos) {
    out.argument = line.substr(start);
    while (!out.argument.empty() && out.argument.back() == ' ') out.argument.pop_back();
    if (out.argument.size() >= 2 && out.argument.front() == '"' && out.argument.back() == '"')
      out.argument = out.argument.substr(1, out.argument.size() - 2);
  }
  return out;
}

Environment currentEnvironment() {
  Environment env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

void rememberStartingEnvironment() {
  const std::lock_guard lock(startingMutex);
  remembered = currentEnvironment();
}

Environment startingEnvironment() {
  const std::lock_guard lock(startingMutex);
  return remembered ? *remembered : currentEnvironment();
}

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= dirs.size()) {
    std::size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(begin, end - begin);
    begin = end + 1;
    if (candidate.empty() || candidate.front() != '/') continue;
    candidate += '/';
    candidate += name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

int spawnDetached(const std::string& path, const std::vector<std::string>& argv,
                  const Environment& env) {
  // Everything the children need is built before fork: after it, in a
  // process with other threads, only async-signal-safe calls are allowed.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw LaunchFailure(std::string("cannot start ") + path + ": " + std::strerror(errno));
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

  const pid_t child = ::fork();
  if (child < 0)
    throw LaunchFailure(std::string("cannot start ") + path + ": " + std::strerror(errno));
  if (child == 0) {
    // The intermediate child: start the program in a session of its own,
    // report its pid and go, so the program is never our child to reap.
    closeDescriptorsAbove2Except(writeEnd.get());
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
      ::execve(path.c_str(), args.data(), envp.data());
      writeReport(writeEnd.get(), 'E', errno);
      ::_exit(127);
    }
    writeReport(writeEnd.get(), grandchild < 0 ? 'E' : 'P', grandchild < 0 ? errno : grandchild);
    ::_exit(0);
  }
  writeEnd.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  int pid = -1;
  int error = 0;
  LaunchReport report{};
  ssize_t n = 0;
  while ((n = ::read(readEnd.get(), &report, sizeof report)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n != sizeof report) break;
    if (report.kind == 'P') pid = report.value;
    if (report.kind == 'E') error = report.value;
  }
  if (error != 0 || pid < 0)
    throw LaunchFailure(std::string("cannot start ") + path + ": " +
                        std::strerror(error != 0 ? error : ECHILD));
  return pid;
}

double ProgramLaunch::Shell(const WideText& commandLine, std::int16_t /*windowStyle*/) {
  const CommandLine line = splitCommandLine(toSystemCodePage(commandLine));
  const std::string program = linuxProgramFor(line.program);
  if (program.empty())
    throw LaunchFailure("no program on this system stands in for " + line.program);
  const std::string path = findOnPath(program);
  if (path.empty())
    throw LaunchFailure("cannot start the media player: " + program + " is not on PATH");
  std::vector<std::string> argv{program};
  if (!line.argument.empty()) {
    std::string argument = resolveMediaPath(line.argument);
    if (argument.front() == '-') argument.insert(0, "./");  // a file, never an option
    argv.push_back(argument);
  }
  return spawnDetached(path, argv, startingEnvironment());
}

}  // namespace mc
