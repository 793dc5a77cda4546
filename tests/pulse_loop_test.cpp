// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The sound loop's own time: what a callback that blocks holds it up is
// counted at once, within the same dispatch (so that a moment taken after
// the block leaves it out), and never for a callback that returns at once;
// and stopping waits for the loop until the deadline it is given, no
// longer, whatever the loop's thread is doing.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "PulseLoop.h"
#include "TimingSlack.h"

namespace mc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What the loop's thread reads of heldUp() from inside one callback.
Clock::duration heldUpInside(PulseLoop& loop, std::chrono::milliseconds block) {
  std::promise<Clock::duration> seen;
  loop.post([&] {
    const Clock::duration before = loop.heldUp();
    std::this_thread::sleep_for(block);
    seen.set_value(loop.heldUp() - before);
  });
  return seen.get_future().get();
}

TEST(PulseLoop, AHeldUpCallbackCountsAtOnceAndAQuickOneNever) {
  const std::shared_ptr<PulseLoop> loop = PulseLoop::start();
  ASSERT_TRUE(loop);
  // A block of 300 ms: all but the 50 ms any callback may take.
  const double blockedMs = ms(heldUpInside(*loop, 300ms));
  EXPECT_GE(blockedMs, 300 - 50 - 5);
  EXPECT_LT(blockedMs, 300 + test::timingSlackMs());
  EXPECT_LT(ms(heldUpInside(*loop, 0ms)), 1);
  // Counted once: the block is not added again when the loop polls next.
  const Clock::duration total = heldUpInside(*loop, 0ms);
  std::promise<Clock::duration> after;
  loop->post([&] { after.set_value(loop->heldUp()); });
  const Clock::duration again = after.get_future().get();
  loop->post([&] {});
  EXPECT_LT(ms(again - total), 1000);  // sanity: the same order
  EXPECT_LT(ms(again), 300 + test::timingSlackMs());
  loop->stop(Clock::now() + 1s);
}

TEST(PulseLoop, StopReturnsByItsDeadlineWhateverTheLoopDoes) {
  const std::shared_ptr<PulseLoop> loop = PulseLoop::start();
  ASSERT_TRUE(loop);
  std::promise<void> blocking;
  loop->post([&] {
    blocking.set_value();
    std::this_thread::sleep_for(1500ms);  // a read that hangs, say
  });
  blocking.get_future().wait();
  testing::internal::CaptureStderr();
  const auto called = Clock::now();
  loop->stop(called + 200ms);
  const double tookMs = ms(Clock::now() - called);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GE(tookMs, 200 - 1);
  EXPECT_LT(tookMs, 200 + 50 + test::timingSlackMs());
  EXPECT_NE(said.find("the sound thread is stuck; leaving it behind"), std::string::npos) << said;
  loop->stop(Clock::now() + 1s);  // again: nothing more to wait for
}

TEST(PulseLoop, AnIdleLoopStopsAtOnceAndSaysNothing) {
  const std::shared_ptr<PulseLoop> loop = PulseLoop::start();
  ASSERT_TRUE(loop);
  testing::internal::CaptureStderr();
  const auto called = Clock::now();
  loop->stop(called + 1s);
  EXPECT_LT(ms(Clock::now() - called), 100 + test::timingSlackMs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace mc
