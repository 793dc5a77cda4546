// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The sound engine's thread: a PulseAudio main loop of its own, which every
// call into the sound library runs on, and the only way other threads reach
// it, which never waits for it.
//
// - post() hands work to the loop from any thread: a short queue behind its
//   own mutex, and an eventfd that wakes the loop. The loop's thread holds
//   that mutex only to swap the queue out, never while it runs the work, so
//   a caller is never held up by the sound library (which may block on the
//   loop's thread, reading its cookie or configuration).
// - One deadline timer (a timerfd on the monotonic clock) for the engine's
//   watchdog.
// - heldUp() counts the time the loop itself spent past a short bound in
//   running its callbacks: time in which no answer from the server could be
//   read, and which the watchdog therefore does not count against it.
//
// Whoever holds a share may post; the thread holds one while it runs, so a
// thread stuck in a read when its owner stops it frees nothing under itself.
// stop() asks the loop to end and waits for it until the deadline it is
// given; a thread still stuck then is left to finish on its own.

#include <pulse/mainloop.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "UniqueFd.h"

namespace mc {

class PulseLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Work = std::function<void()>;

  // A running loop, or null (said on stderr) if none could be started.
  static std::shared_ptr<PulseLoop> start();
  ~PulseLoop();
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  // Runs work on the loop's thread, in the order posted. Any thread; work
  // posted after the loop ended is dropped.
  void post(Work work);
  // Ends the loop and waits until `by` at most for its thread. Any thread
  // but the loop's; again, it does nothing.
  void stop(Clock::time_point by);

  // The rest is for the loop's thread only.
  pa_mainloop_api* api() const { return pa_mainloop_get_api(loop_); }
  // Runs the deadline handler once at `at`, replacing any earlier setting;
  // never, if `at` is Clock::time_point::max().
  void setDeadline(Clock::time_point at);
  void onDeadline(Work handler) { deadlineHandler_ = std::move(handler); }
  // Runs once the loop has ended, before the loop lets go of its work.
  void onEnd(Work handler) { endHandler_ = std::move(handler); }
  // Time the loop spent held up in its own callbacks since it started, the
  // callback that runs now included: a moment taken after a long block in
  // the same dispatch leaves that block out.
  Clock::duration heldUp() const;

 private:
  PulseLoop() = default;
  void run();
  Clock::duration heldUpNow(Clock::time_point now) const;
  static int pollAndCount(struct pollfd* fds, unsigned long count, int timeout, void* self);
  static void onWake(pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t flags,
                     void* self);
  static void onTimer(pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t flags,
                      void* self);

  pa_mainloop* loop_ = nullptr;
  UniqueFd wake_;   // eventfd: work was posted
  UniqueFd timer_;  // timerfd: the deadline
  pa_io_event* wakeEvent_ = nullptr;
  pa_io_event* timerEvent_ = nullptr;

  std::mutex queueLock_;
  std::vector<Work> queue_;  // guarded by queueLock_
  bool ended_ = false;       // guarded by queueLock_

  // The loop's thread alone.
  Work deadlineHandler_;
  Work endHandler_;
  Clock::time_point pollReturned_ = Clock::now();
  Clock::duration heldUp_{0};

  std::thread thread_;
  std::mutex doneLock_;
  std::condition_variable doneChanged_;
  bool done_ = false;  // guarded by doneLock_
};

}  // namespace mc
