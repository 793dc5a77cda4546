// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ReportWriter.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "Report.h"
#include "ReportQueue.h"

namespace mc {
namespace {

struct WriterState {
  std::mutex mutex;
  std::condition_variable work;     // a line was handed over
  std::condition_variable written;  // the queue ran empty
  ReportQueue queue;
  bool writing = false;  // a line taken from the queue is being written
};

// Set once the writer runs, never reset, never freed: a writer blocked in
// write(2) at exit still has its state, and the pointer keeps it reachable
// for the leak checker.
std::atomic<WriterState*> running{nullptr};

// The whole line, however many writes it takes. A standard error opened
// non-blocking is waited for here; one that is closed or broken loses the
// line, as it would have lost it anyway.
void writeWhole(std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n > 0) {
      line.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{STDERR_FILENO, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

[[noreturn]] void writeForever(WriterState& state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.work.wait(lock, [&state] { return !state.queue.empty(); });
    const std::string line = *state.queue.take();
    state.writing = true;
    lock.unlock();
    writeWhole(line);
    lock.lock();
    state.writing = false;
    if (state.queue.empty()) state.written.notify_all();
  }
}

}  // namespace

void startReportWriter() {
  if (running.load(std::memory_order_acquire) != nullptr) return;
  auto* state = new WriterState;
  // The writer takes no signals: a process signal goes to the threads that
  // handle it, and a pipe whose reader is gone fails a write (EPIPE) instead
  // of ending the player.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    std::thread(writeForever, std::ref(*state)).detach();
    running.store(state, std::memory_order_release);
  } catch (const std::system_error& e) {
    delete state;
    report("cannot start the thread that writes these messages: %s", e.what());
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool flushReports(std::chrono::steady_clock::time_point by) {
  WriterState* state = running.load(std::memory_order_acquire);
  if (state == nullptr) return true;
  std::unique_lock lock(state->mutex);
  return state->written.wait_until(lock, by,
                                   [state] { return state->queue.empty() && !state->writing; });
}

bool handToReportWriter(std::string& line) {
  WriterState* state = running.load(std::memory_order_acquire);
  if (state == nullptr) return false;
  {
    const std::lock_guard lock(state->mutex);
    state->queue.push(std::move(line));
  }
  state->work.notify_one();
  return true;
}

}  // namespace mc
