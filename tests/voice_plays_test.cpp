// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// A play's backstop, kept by the window's side of a voice whatever the
// backend's thread does: a play the backend never ends is over, for a
// waiting call and for playing() alike, at the longer of its clip and its
// alert plus the options' longest play past length, and not before; one the
// backend ends in time is never taken for late.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include "Clip.h"
#include "EngineOptions.h"
#include "TimingSlack.h"
#include "VoicePlays.h"
#include "VoiceStatus.h"

namespace mc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clip of a given length that is never started: the backend here is
// the test, which ends plays or does not.
class SilentClip final : public Clip {
 public:
  explicit SilentClip(double seconds) {
    format_.rate = 8000;
    format_.channels = 1;
    format_.frames = static_cast<std::int64_t>(seconds * 8000);
  }
  const ClipFormat& format() const override { return format_; }
  const std::string& path() const override { return path_; }
  std::shared_ptr<ClipSource> start(std::function<void()> /*onSound*/) override { return nullptr; }

 private:
  ClipFormat format_;
  std::string path_ = "clip.wav";
};

// Small bounds, none of them the player's, so that a backstop that used
// the defaults, or left one bound out, is seen: 100 + 150 + 50 = 300 ms
// past the length.
const EngineOptions kOptions{.connectTimeout = 100ms, .stallLimit = 150ms, .margin = 50ms};

struct Row {
  const char* name;
  std::optional<double> clip, alert;  // seconds
  std::chrono::milliseconds backstop;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"a_clip_alone", 0.2, {}, 500ms},
    {"an_alert_alone", {}, 0.1, 400ms},
    {"a_longer_alert_sets_it", 0.2, 0.4, 700ms},
    {"a_longer_clip_sets_it", 0.4, 0.1, 700ms},
};

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class BackstopTest : public testing::TestWithParam<Row> {
 protected:
  void handOver(VoicePlays& plays) {
    const std::optional<SilentClip> clip =
        GetParam().clip ? std::optional<SilentClip>(*GetParam().clip) : std::nullopt;
    const std::optional<SilentClip> alert =
        GetParam().alert ? std::optional<SilentClip>(*GetParam().alert) : std::nullopt;
    plays.next();
    plays.handedOver(clip ? &*clip : nullptr, alert ? &*alert : nullptr);
  }
};

TEST_P(BackstopTest, APlayNeverEndedIsOverAtItsBackstopAndNotBefore) {
  const double backstopMs = static_cast<double>(GetParam().backstop.count());
  VoiceStatus status;
  VoicePlays plays(status, kOptions);
  const auto handed = Clock::now();
  handOver(plays);
  std::this_thread::sleep_until(handed + GetParam().backstop - 100ms);
  EXPECT_TRUE(plays.playing());
  EXPECT_FALSE(plays.pastBackstop()) << "at " << msSince(handed) << " ms";
  EXPECT_FALSE(plays.waitUntilEnded(plays.newest()));
  EXPECT_GE(msSince(handed), backstopMs);
  EXPECT_LT(msSince(handed), backstopMs + 50 + test::timingSlackMs());
  EXPECT_TRUE(plays.pastBackstop());
}

TEST_P(BackstopTest, APlayEndedInTimeIsNeverLate) {
  VoiceStatus status;
  VoicePlays plays(status, kOptions);
  const auto handed = Clock::now();
  handOver(plays);
  std::thread backend([&] {
    std::this_thread::sleep_for(50ms);
    status.markEnded(plays.newest());
  });
  EXPECT_TRUE(plays.waitUntilEnded(plays.newest()));
  backend.join();
  EXPECT_LT(msSince(handed), 50 + 50 + test::timingSlackMs());
  std::this_thread::sleep_until(handed + GetParam().backstop + 20ms);
  EXPECT_FALSE(plays.playing());
  EXPECT_FALSE(plays.pastBackstop());
}

INSTANTIATE_TEST_SUITE_P(Rows, BackstopTest, testing::ValuesIn(kRows),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace mc
