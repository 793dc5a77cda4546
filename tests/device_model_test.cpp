// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The commands' tests drive a model of the multimedia device (FakeDevice);
// here the same command sequences run on the model and on the real device
// over the ideal engine, so the model cannot drift from what the player does.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ClipFiles.h"
#include "DrivePath.h"
#include "MciDevice.h"
#include "NullEngine.h"
#include "RecordingControls.h"
#include "TempDir.h"
#include "TestClips.h"

namespace mc {
namespace {

using namespace std::chrono_literals;

// The step kinds. ClipEnds writes no command; it only lets the open clip run out, on both devices.
enum class Op { Open, Play, Close, ClipEnds };

// One step of a sequence, applied alike to the real device and to the model.
struct Step {
  Op op;
  const char16_t* text = u"";  // Open: the file; Play and Close: the command's spelling
  // Both devices must read this Mode after the step.
  std::int32_t mode = 0;       // Mode read after the step
  // Only the step that checks a foreign device type changes this.
  const char16_t* type = u"WaveAudio";
};

constexpr std::int32_t kClosed = MCI_MODE_NOT_OPEN;
constexpr std::int32_t kStopped = MCI_MODE_STOP;
constexpr std::int32_t kPlaying = MCI_MODE_PLAY;

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// Each sequence starts from a closed device. The command spellings vary in case ("Play", "PLAY",
// "Close"), so both devices must take commands whatever their ASCII case.
const Sequence kSequences[] = {
    {"autoplay: open, play, end, close, next",
     {{Op::Open, u"\\mumblecrates\\zorp.WAV", kStopped},
      {Op::Play, u"play", kPlaying},
      {Op::ClipEnds, u"", kStopped},
      {Op::Close, u"close", kClosed},
      {Op::Open, u"a.wav", kStopped},
      {Op::Play, u"play", kPlaying}}},
    {"stop while playing",
     {{Op::Open, u"a.wav", kStopped},
      {Op::Play, u"play", kPlaying},
      {Op::Close, u"close", kClosed}}},
    {"an ended clip plays again",
     {{Op::Open, u"a.wav", kStopped},
      {Op::Play, u"Play", kPlaying},
      {Op::ClipEnds, u"", kStopped},
      {Op::Play, u"PLAY", kPlaying}}},
    {"open over a playing clip",
     {{Op::Open, u"a.wav", kStopped},
      {Op::Play, u"play", kPlaying},
      {Op::Open, u"b.wav", kStopped}}},
    {"nothing to play or close while closed",
     {{Op::Play, u"play", kClosed}, {Op::Close, u"Close", kClosed}}},
    {"a file that cannot open leaves the device closed",
     {{Op::Open, u"a.wav", kStopped},
      {Op::Open, u"missing.wav", kClosed},
      {Op::Play, u"play", kClosed}}},
    {"a device type other than WaveAudio does not open",
     {{Op::Open, u"a.wav", kClosed, u"CDAudio"}, {Op::Open, u"a.wav", kStopped, u"waveaudio"}}},
};

class DeviceModel : public testing::Test {
 protected:
  // The working directory becomes dir_, so a bare "a.wav" is found there. The drive root variable
  // points at dir_/drive, under which the first sequence opens zorp.WAV, written here as zorp.wav.
  DeviceModel() : cwd_(dir_.path()), root_(kDriveRootVariable, (dir_.path() / "drive").string()) {
    std::filesystem::create_directories(dir_.path() / "drive" / "mumblecrates");
    for (const char* clip : {"a.wav", "b.wav", "drive/mumblecrates/zorp.wav"})
      EXPECT_TRUE(test::writeTone(clip, 100));
    EXPECT_TRUE(test::decodersReady(clips_));
    // The model refuses missing.wav by name; the real device refuses it because no such file is
    // written. So the two fail alike.
    fake_.refuseToOpen(u"missing.wav");
  }

  // For Open, DeviceType and FileName are written before Command, because the device reads both
  // when the command is carried out. Written after it, they would apply only to the next Open.
  static void apply(MciControl& device, const Step& step) {
    switch (step.op) {
      case Op::Open:
        device.put(MciMember::DeviceType, WideText(step.type));
        device.put(MciMember::FileName, WideText(step.text));
        device.put(MciMember::Command, WideText(u"Open"));
        return;
      case Op::Play:
      case Op::Close:
        device.put(MciMember::Command, WideText(step.text));
        return;
      // Nothing is written; the test body makes the clip end on each device in its own way.
      case Op::ClipEnds:
        return;
    }
  }

  test::TempDir dir_;
  test::ScopedWorkingDirectory cwd_;
  test::ScopedEnv root_;
  NullEngine engine_;
  decoder::ConfinedClips clips_{test::testDecoders()};
  MciDevice real_{engine_, clips_};
  test::Journal journal_;
  test::FakeDevice fake_{journal_};
};

TEST_F(DeviceModel, TheModelAndTheRealDeviceAgreeOnEveryCommandSequence) {
  // The captured output is thrown away at the end, which keeps the run quiet.
  testing::internal::CaptureStderr();  // the real device says why a file does not open
  for (const Sequence& sequence : kSequences) {
    // Both devices are closed before each sequence, so no state carries over from the one before.
    // Closing while closed changes nothing, as one sequence checks.
    for (MciControl* device : {static_cast<MciControl*>(&real_), static_cast<MciControl*>(&fake_)})
      device->put(MciMember::Command, WideText(u"close"));
    int n = 0;
    for (const Step& step : sequence.steps) {
      ++n;
      apply(real_, step);
      apply(fake_, step);
      if (step.op == Op::ClipEnds) {
        // The ideal engine's clock must pass the clip's end before the real device sees it as
        // ended. The model is told directly.
        engine_.advance(200ms);
        fake_.endClip();
      }
      const auto realMode = std::get<std::int32_t>(real_.get(MciMember::Mode));
      const auto fakeMode = std::get<std::int32_t>(fake_.get(MciMember::Mode));
      // The real device is checked against the expected Mode, and the model against the real
      // device, so a failure says which one went astray.
      EXPECT_EQ(realMode, step.mode) << sequence.name << ", step " << n << ": the real device";
      EXPECT_EQ(fakeMode, realMode) << sequence.name << ", step " << n << ": the model";
    }
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace mc
