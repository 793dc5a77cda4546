// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// A stuck disk, for tests: loaded with LD_PRELOAD, it makes every read()
// of a file whose path contains MC_SLOW_READ_MATCH wait MC_SLOW_READ_MS
// milliseconds first, once the file's offset has passed MC_SLOW_READ_AFTER
// bytes (so a clip's header still opens at once and only its sound stalls),
// as a hung network or FUSE mount does. Files are told apart when they are
// opened; nothing else in the process is slowed down.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kMaxFd = 4096;
std::atomic<bool> slowFd[kMaxFd];

struct Settings {
  const char* match = std::getenv("MC_SLOW_READ_MATCH");
  long delayMs = std::getenv("MC_SLOW_READ_MS") ? std::atol(std::getenv("MC_SLOW_READ_MS")) : 0;
  long after = std::getenv("MC_SLOW_READ_AFTER") ? std::atol(std::getenv("MC_SLOW_READ_AFTER")) : 0;
};

const Settings& settings() {
  static const Settings s;
  return s;
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int noteOpened(int fd, const char* path) {
  const char* match = settings().match;
  if (fd >= 0 && fd < kMaxFd)
    slowFd[fd] = match != nullptr && *match != '\0' && path != nullptr &&
                 std::strstr(path, match) != nullptr;
  return fd;
}

void stallIfSlow(int fd) {
  if (fd < 0 || fd >= kMaxFd || !slowFd[fd]) return;
  if (::lseek(fd, 0, SEEK_CUR) < settings().after) return;
  const long ms = settings().delayMs;
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&t, &t) != 0) {
  }
}

mode_t modeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  static auto next = real<int (*)(const char*, int, ...)>("open");
  return noteOpened(next(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  static auto next = real<int (*)(const char*, int, ...)>("open64");
  return noteOpened(next(path, flags, mode), path);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  static auto next = real<int (*)(int, const char*, int, ...)>("openat");
  return noteOpened(next(dir, path, flags, mode), path);
}

ssize_t read(int fd, void* buffer, size_t count) {
  static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  stallIfSlow(fd);
  return next(fd, buffer, count);
}

int close(int fd) {
  static auto next = real<int (*)(int)>("close");
  if (fd >= 0 && fd < kMaxFd) slowFd[fd] = false;
  return next(fd);
}

}  // extern "C"
