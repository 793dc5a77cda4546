// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "SpawnDetached.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "MediaServices.h"
#include "UniqueFd.h"

namespace mc {
namespace {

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

}  // namespace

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

}  // namespace mc
