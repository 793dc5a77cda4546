// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "DecoderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace mc::decoder {
namespace {

// Above the numbers the decoder gets them as, so that no dup2 of the spawn
// is onto itself (which would leave close-on-exec set).
UniqueFd above(UniqueFd fd) {
  // An invalid descriptor is passed straight back, so start() can test all four in one check. A
  // valid one is moved to the lowest free number above kRoomFd, with close-on-exec set. A failed
  // fcntl yields an invalid descriptor.
  if (!fd) return fd;
  return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, kRoomFd + 1));
}

// Reads errno when called, so it must run before any other call that could change errno.
std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Destroys the actions only if init succeeded. Every add returns false once init has failed, so
// start() can chain them in one check.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool dup2(int from, int to) {
    return ok_ && posix_spawn_file_actions_adddup2(&actions_, from, to) == 0;
  }
  bool devNull(int to, int flags) {
    return ok_ && posix_spawn_file_actions_addopen(&actions_, to, "/dev/null", flags, 0) == 0;
  }
  // Closes, in the child, every descriptor from `from` upward, so the decoder inherits nothing
  // beyond the four it is given.
  bool closeFrom(int from) {
    return ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, from) == 0;
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

// Any return before the spawn drops p. Its destructor then does nothing, because pid_ is still -1.
// Stdin and stdout become /dev/null, while stderr stays the player's.
std::unique_ptr<DecoderProcess> DecoderProcess::start(const std::string& program,
                                                      std::string& why) {
  std::unique_ptr<DecoderProcess> p(new DecoderProcess());
  int pair[2];
  // SOCK_SEQPACKET keeps message boundaries, so each recv gets one packet. The dup2 copies at 3 to
  // 6 lose close-on-exec, but these originals keep it.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    why = errnoText("socketpair");
    return nullptr;
  }
  p->control_.reset(pair[0]);
  UniqueFd theirControl = above(UniqueFd(pair[1]));
  p->ringFd_ = above(RingMapping::create());
  p->sound_ = above(UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
  p->room_ = above(UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
  if (!theirControl || !p->ringFd_ || !p->sound_ || !p->room_) {
    why = errnoText("descriptors for the decoder");
    return nullptr;
  }
  p->ring_.emplace(p->ringFd_.get());
  if (!*p->ring_) {
    why = errnoText("mapping the decoder's ring");
    return nullptr;
  }
  // This makes only the player's end non-blocking. send and recv also pass MSG_DONTWAIT.
  if (::fcntl(p->control_.get(), F_SETFL, O_NONBLOCK) != 0) {
    why = errnoText("the decoder's socket");
    return nullptr;
  }

  SpawnActions actions;
  if (!actions.devNull(STDIN_FILENO, O_RDONLY) || !actions.devNull(STDOUT_FILENO, O_WRONLY) ||
      !actions.dup2(theirControl.get(), kControlFd) || !actions.dup2(p->ringFd_.get(), kRingFd) ||
      !actions.dup2(p->sound_.get(), kSoundFd) || !actions.dup2(p->room_.get(), kRoomFd) ||
      !actions.closeFrom(kRoomFd + 1)) {
    why = "cannot set up the decoder's descriptors";
    return nullptr;
  }
  const std::string parent = "--parent=" + std::to_string(::getpid());
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(parent.c_str()),
                          nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, which is why strerror(rc) is
  // used.
  if (const int rc =
          posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
      rc != 0) {
    why = "cannot start " + program + ": " + std::strerror(rc);
    return nullptr;
  }
  p->pid_ = pid;
  p->pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!p->pidFd_) {
    why = errnoText("pidfd_open");
    ::kill(pid, SIGKILL);  // ours, and not yet reaped: the id cannot have been reused
    ::waitpid(pid, nullptr, 0);
    // Marked reaped so the destructor neither signals nor waits again.
    p->reaped_ = true;
    return nullptr;
  }
  return p;
}

DecoderProcess::~DecoderProcess() {
  if (pid_ < 0 || reaped_) return;
  kill();
  reap();  // a process stuck in the kernel is reaped by no one; the system takes it at exit
}

// MSG_DONTWAIT turns a full socket buffer into false instead of a wait. MSG_NOSIGNAL turns a gone
// decoder into an error instead of SIGPIPE.
bool DecoderProcess::send(const Message& message) {
  const std::vector<unsigned char> bytes = encode(message);
  const ssize_t sent =
      ::send(control_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent == static_cast<ssize_t>(bytes.size());
}

// Retries only on EINTR. EAGAIN means nothing has come yet and leaves closed_ alone. End of
// stream, any other error, or a packet that decode refuses sets closed_, and it stays set.
std::optional<Message> DecoderProcess::receive() {
  unsigned char packet[kMaxMessageBytes];
  for (;;) {
    const ssize_t got = ::recv(control_.get(), packet, sizeof packet, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) closed_ = true;
      return std::nullopt;
    }
    if (got == 0) {
      closed_ = true;
      return std::nullopt;
    }
    // A decoder that sends what no decoder sends is broken; so is its
    // session.
    if (auto message = decode({packet, static_cast<std::size_t>(got)})) return message;
    closed_ = true;
    return std::nullopt;
  }
}

// The deadline is fixed once, so wake-ups do not stretch it. The poll result is ignored; the loop
// re-checks by receiving. The extra millisecond covers truncation: 5.7 ms left becomes 5, and
// polling 6 wakes past the deadline instead of spinning.
std::optional<Message> DecoderProcess::await(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (auto message = receive()) return message;
    if (closed_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{control_.get(), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}

// Adds 1 to the room counter. The eventfd is non-blocking, so the write never waits, and its
// result is ignored.
void DecoderProcess::tellRoom() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(room_.get(), &one, sizeof one);
}

// Reading an eventfd returns its counter and zeroes it. On a zero counter the non-blocking read
// fails with EAGAIN, which is ignored.
void DecoderProcess::clearSound() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(sound_.get(), &count, sizeof count);
}

// Only sends the signal; reap() is the separate step that collects the process.
void DecoderProcess::kill() {
  if (reaped_ || !pidFd_) return;
  ::syscall(SYS_pidfd_send_signal, pidFd_.get(), SIGKILL, nullptr, 0);
}

// With WNOHANG, waitid returns 0 with si_pid 0 while the child still runs. That is why info starts
// zeroed and si_pid decides. An error return gives false and leaves reaped_ unset.
bool DecoderProcess::reap() {
  if (reaped_) return true;
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidFd_.get()), &info, WEXITED | WNOHANG) != 0)
    return false;
  reaped_ = info.si_pid != 0;
  return reaped_;
}

}  // namespace mc::decoder
