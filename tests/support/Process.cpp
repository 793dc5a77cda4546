// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

// Children run with argv passed directly to posix_spawnp, never through a shell. Each child's
// stdin is /dev/null, and its stdout and stderr go to caller-chosen descriptors or to /dev/null.
// runCommand sends both output streams to one unlinked temp file and reads it back after the child
// is reaped. ChildProcess keeps the pid until running() or stop() reaps it; it then holds the exit
// status and resource usage.
extern char** environ;

namespace mc::test {
namespace {

// Maps a wait status to shell-style codes. A normal exit gives its exit code, and a death by
// signal gives 128 plus the signal, so SIGKILL (9) gives 137. Anything else, such as a stopped
// child, gives -1.
int decodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Our environment with the setting's changes, as "NAME=value" strings.
std::vector<std::string> changedEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> out;
  // A variable named in changes is dropped whatever its new value, so an empty value removes it.
  // An entry without '=' is matched by its whole text.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (changes.find(name) == changes.end()) out.emplace_back(text);
  }
  // Changed variables follow the kept ones, in the std::map's sorted name order.
  for (const auto& [name, value] : changes)
    if (!value.empty()) out.push_back(name + "=" + value);
  return out;
}

// Spawns argv with fd 0 on /dev/null and fds 1 and 2 on the given ones
// (-1: /dev/null). Throws with the command and errno text on failure.
pid_t spawn(const std::vector<std::string>& argv, int outFd, int errFd,
            const SpawnSetting& setting) {
  if (argv.empty()) throw std::invalid_argument("spawn: empty command");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers point into argv's strings, so argv must stay unchanged until posix_spawnp
  // returns. The const_cast exists only to match posix_spawnp's char* const[] parameter.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  // envp stays empty when there are no changes, and the child then inherits environ (see the
  // posix_spawnp call below).
  if (!setting.env.empty()) {
    envStrings = changedEnvironment(setting.env);
    // envStrings is not resized after this, so the data() pointers stay valid.
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    // When both descriptors are the same fd, as in runCommand, stdout and stderr share one file
    // offset, so their writes interleave in the order they happen.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (errFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // File actions run in the child in the order they were added, so the directory change follows
  // the redirections.
  if (!setting.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, setting.workingDirectory.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // The default and mask set above take effect only with these flags.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0]. It returns the error number instead of setting errno,
  // hence strerror(err).
  const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(),
                               envp.empty() ? environ : envp.data());
  // Both objects are destroyed before any throw, so a failed start leaks neither.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    throw std::runtime_error("cannot start " + describeCommand(argv) + ": " + std::strerror(err));
  }
  return pid;
}

// Retries when a signal interrupts the wait. Any other wait4 failure gives -1. When usage is
// non-null, wait4 fills it with the child's resource use.
int waitFor(pid_t pid, rusage* usage = nullptr) {
  int raw = 0;
  while (wait4(pid, &raw, 0, usage) < 0) {
    if (errno != EINTR) return -1;
  }
  return decodeStatus(raw);
}

}  // namespace

std::string describeCommand(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& a : argv) {
    if (!text.empty()) text += ' ';
    // Quotes arguments that are empty or contain whitespace, quotes, a backslash or $. For
    // example, "a b" becomes 'a b' and "" becomes ''.
    const bool plain = !a.empty() && a.find_first_of(" \t\n'\"\\$") == std::string::npos;
    text += plain ? a : "'" + a + "'";
  }
  return text;
}

RunResult runCommand(const std::vector<std::string>& argv) {
  // A temp file, not a pipe: no reader thread, no deadlock on long output.
  char name[] = "/tmp/mc-test-output.XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error(std::string("mkstemp /tmp: ") + std::strerror(errno));
  // The name is unlinked at once; the open fd keeps the file alive until close.
  unlink(name);
  RunResult result;
  try {
    // The empty SpawnSetting keeps our environment and working directory.
    result.status = waitFor(spawn(argv, fd, fd, {}));
  } catch (...) {
    close(fd);
    throw;
  }
  struct stat st {};
  // st is zeroed first, so a failed fstat yields empty output. pread reads from offset 0 without
  // depending on the offset the child left.
  fstat(fd, &st);
  result.output.resize(static_cast<size_t>(st.st_size));
  const ssize_t got = pread(fd, result.output.data(), result.output.size(), 0);
  // A failed pread (negative) gives empty output, and a short read trims the string.
  result.output.resize(got > 0 ? static_cast<size_t>(got) : 0);
  close(fd);
  return result;
}

std::string runChecked(const std::vector<std::string>& argv) {
  RunResult r = runCommand(argv);
  // A status of -1 from a failed wait also counts as failure.
  if (r.status != 0) {
    throw std::runtime_error(describeCommand(argv) + " failed with status " +
                             std::to_string(r.status) + ":\n" + r.output);
  }
  return std::move(r.output);
}

// If spawn throws, no object exists, so the destructor never runs for a failed start.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, int stdoutFd, int stderrFd,
                           const SpawnSetting& setting)
    : pid_(spawn(argv, stdoutFd, stderrFd, setting)) {}

ChildProcess::~ChildProcess() {
  // pid_ is -1 once running() or stop() has reaped the child. Otherwise the child is killed and
  // then waited for, so no zombie remains.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitFor(pid_);
  }
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int raw = 0;
  // With WNOHANG, wait4 returns 0 while the child runs and its pid once reaped, filling usage_. On
  // an error the status becomes -1, and pid_ is still cleared, so no further waits happen.
  const pid_t r = wait4(pid_, &raw, WNOHANG, &usage_);
  if (r == 0) return true;
  status_ = r == pid_ ? decodeStatus(raw) : -1;
  pid_ = -1;
  return false;
}

int ChildProcess::stop(int sig, std::chrono::milliseconds grace) {
  // A child that was already reaped returns its stored status without any signal being sent.
  if (!running()) return status_;
  kill(pid_, sig);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // Polls every 1 ms. A grace of 0 goes straight to SIGKILL.
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running()) return status_;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid_, SIGKILL);
  // After SIGKILL a blocking wait reaps the child and records its usage.
  status_ = waitFor(pid_, &usage_);
  pid_ = -1;
  return status_;
}

}  // namespace mc::test
