// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PulseLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "Report.h"

namespace mc {
namespace {

// A callback run that takes longer than this holds the loop up; only what
// goes past it counts (a clip's refill takes microseconds).
constexpr PulseLoop::Clock::duration kHeldUpAfter = std::chrono::milliseconds(50);
// Reading the 8-byte counter resets it, so the descriptor stops polling readable. Both descriptors
// are non-blocking, so a spurious wake returns at once.
void drain(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

}  // namespace

// Returns null after a report if a descriptor, the main loop or the thread cannot be made, and the
// engine then stays silent. The thread's lambda holds a share of the loop, so the loop lives at
// least until run() returns.
std::shared_ptr<PulseLoop> PulseLoop::start() {
  std::shared_ptr<PulseLoop> s(new PulseLoop);
  s->wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  s->timer_ = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  s->loop_ = pa_mainloop_new();
  if (!s->wake_ || !s->timer_ || s->loop_ == nullptr) {
    report("cannot start the sound thread: %s", std::strerror(errno));
    return nullptr;
  }
  // Every poll goes through pollAndCount, which measures how long the callbacks between polls ran.
  pa_mainloop_set_poll_func(s->loop_, &PulseLoop::pollAndCount, s.get());
  pa_mainloop_api* api = s->api();
  // Both descriptors are watched by the main loop itself, so posted work and the watchdog run on
  // its thread, between polls.
  s->wakeEvent_ = api->io_new(api, s->wake_.get(), PA_IO_EVENT_INPUT, &PulseLoop::onWake, s.get());
  s->timerEvent_ =
      api->io_new(api, s->timer_.get(), PA_IO_EVENT_INPUT, &PulseLoop::onTimer, s.get());
  try {
    s->thread_ = std::thread([s] { s->run(); });
  } catch (const std::system_error& e) {
    report("cannot start the sound thread: %s", e.what());
    return nullptr;
  }
  return s;
}

// A failed start can reach here with loop_ null or its events unset; only what exists is freed.
PulseLoop::~PulseLoop() {
  if (loop_ == nullptr) return;
  if (wakeEvent_ != nullptr) api()->io_free(wakeEvent_);
  if (timerEvent_ != nullptr) api()->io_free(timerEvent_);
  pa_mainloop_free(loop_);
}

// Runs until quit is posted. The end handler runs first, while the handlers and the queue are
// still live; after that, ended_ makes later posts drop their work.
void PulseLoop::run() {
  int result = 0;
  pa_mainloop_run(loop_, &result);
  if (endHandler_) endHandler_();
  std::vector<Work> late;
  {
    const std::lock_guard<std::mutex> lock(queueLock_);
    ended_ = true;
    late.swap(queue_);
  }
  // What the work and the handlers hold (often a share of this loop) goes now.
  late.clear();
  deadlineHandler_ = nullptr;
  endHandler_ = nullptr;
  // done_, set under doneLock_, is what stop() waits for.
  const std::lock_guard<std::mutex> lock(doneLock_);
  done_ = true;
  doneChanged_.notify_all();
}

// The quit is posted as work, so it runs on the loop's thread. If done_ is not set by the
// deadline, the thread is detached and keeps its own share of the loop.
void PulseLoop::stop(Clock::time_point by) {
  if (!thread_.joinable()) return;
  post([this] { pa_mainloop_quit(loop_, 0); });
  std::unique_lock<std::mutex> lock(doneLock_);
  const bool ended = doneChanged_.wait_until(lock, by, [&] { return done_; });
  lock.unlock();
  if (ended) {
    thread_.join();
  } else {
    report("the sound thread is stuck; leaving it behind");
    thread_.detach();
  }
}

// Work posted after the loop ends is discarded, not run. Each write adds one to the eventfd's
// counter, so several posts before a wake are all run, in order, by one onWake.
void PulseLoop::post(Work work) {
  {
    const std::lock_guard<std::mutex> lock(queueLock_);
    if (ended_) return;
    queue_.push_back(std::move(work));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

// What the callbacks run since the last poll took past the bound.
PulseLoop::Clock::duration PulseLoop::heldUpNow(Clock::time_point now) const {
  // busy is the time since poll last returned, which is time spent in callbacks. Only the excess
  // over 50 ms counts: a 70 ms run adds 20 ms, and a 30 ms run adds nothing.
  const Clock::duration busy = now - pollReturned_;
  return busy > kHeldUpAfter ? busy - kHeldUpAfter : Clock::duration{0};
}

// Includes the run in progress, so a callback that is stuck shows while it lasts.
PulseLoop::Clock::duration PulseLoop::heldUp() const { return heldUp_ + heldUpNow(Clock::now()); }

int PulseLoop::pollAndCount(pollfd* fds, unsigned long count, int timeout, void* self) {
  auto* s = static_cast<PulseLoop*>(self);
  // The stretch of callbacks that just ended is added before polling, and the clock restarts when
  // poll returns, so time spent waiting in poll never counts.
  s->heldUp_ += s->heldUpNow(Clock::now());
  const int r = ::poll(fds, count, timeout);
  s->pollReturned_ = Clock::now();
  return r;
}

// The queue is swapped out under the lock and run outside it, so work can post more work without
// deadlock. That new work waits for the next wake.
void PulseLoop::onWake(pa_mainloop_api* /*api*/, pa_io_event* /*e*/, int fd,
                       pa_io_event_flags_t /*flags*/, void* self) {
  auto* s = static_cast<PulseLoop*>(self);
  drain(fd);
  std::vector<Work> work;
  {
    const std::lock_guard<std::mutex> lock(s->queueLock_);
    work.swap(s->queue_);
  }
  for (Work& w : work) w();
}

// No interval is ever set, so each setDeadline fires the handler at most once.
void PulseLoop::onTimer(pa_mainloop_api* /*api*/, pa_io_event* /*e*/, int fd,
                        pa_io_event_flags_t /*flags*/, void* self) {
  auto* s = static_cast<PulseLoop*>(self);
  drain(fd);
  if (s->deadlineHandler_) s->deadlineHandler_();
}

// Treats steady_clock time as absolute CLOCK_MONOTONIC time. max leaves the spec all zero, which
// disarms the timer. For example, 3.25 s becomes tv_sec 3 and tv_nsec 250000000.
void PulseLoop::setDeadline(Clock::time_point at) {
  itimerspec spec{};
  if (at != Clock::time_point::max()) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    spec.it_value.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
    // An all-zero value would disarm rather than fire, so a time at or before the clock's origin
    // becomes 1 ns, which fires at once.
    if (spec.it_value.tv_sec <= 0 && spec.it_value.tv_nsec <= 0) spec.it_value.tv_nsec = 1;
  }
  ::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

}  // namespace mc
