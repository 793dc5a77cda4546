// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The multimedia device and the sound call, on the ideal test engine.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "ClipFiles.h"
#include "DrivePath.h"
#include "MciDevice.h"
#include "NullEngine.h"
#include "PulseFormat.h"
#include "TempDir.h"
#include "TestClips.h"
#include "WaveSound.h"

namespace mc {
namespace {

using namespace std::chrono_literals;

// Each test runs in a fresh temporary directory with its own drive root, engine and device, and
// starts with three tones of 1000, 500 and 250 ms that the tests time their clips against.
class MediaTest : public testing::Test {
 protected:
  // cwd_ can take dir_.path() only because dir_ is declared first and so is built first; root_
  // points kDriveRootVariable at dir/drive, where backslash paths such as \mumblecrates\zorp.WAV
  // are later found.
  MediaTest() : cwd_(dir_.path()), root_(kDriveRootVariable, (dir_.path() / "drive").string()) {
    // The drive tree must exist before zorp.wav is written into it by relative name; relative
    // names land in dir_, as the alert path checked in the sound tests shows.
    std::filesystem::create_directories(dir_.path() / "drive" / "mumblecrates");
    EXPECT_TRUE(test::writeTone("one.wav", 1000));
    EXPECT_TRUE(test::writeTone("half.wav", 500));
    EXPECT_TRUE(test::writeTone("drive/mumblecrates/zorp.wav", 250));
    EXPECT_TRUE(test::decodersReady(clips_));
  }

  // std::get throws std::bad_variant_access if the device answers Mode with anything but an int32,
  // so a wrong kind fails the test.
  std::int32_t mode() { return std::get<std::int32_t>(device_.get(MciMember::Mode)); }
  void command(const char16_t* name) { device_.put(MciMember::Command, WideText(name)); }
  // Matches a whole entry anywhere in the journal, not just the last one.
  bool journalHas(const std::string& entry) const {
    const std::vector<std::string>& j = engine_.journal();
    return std::find(j.begin(), j.end(), entry) != j.end();
  }
  // The device type and file name are set before every Open, so a second open replaces both.
  void open(const char16_t* file) {
    device_.put(MciMember::DeviceType, WideText(u"WaveAudio"));
    device_.put(MciMember::FileName, WideText(file));
    command(u"Open");
  }

  test::TempDir dir_;
  test::ScopedWorkingDirectory cwd_;
  test::ScopedEnv root_;
  // Declaration order matters: engine_ and clips_ must be built before device_, which is handed
  // both, and device_ is destroyed first.
  NullEngine engine_;
  decoder::ConfinedClips clips_{test::testDecoders()};
  MciDevice device_{engine_, clips_};
};

// zorp.wav is 250 ms long, so at 249 ms it still plays and the last 1 ms ends it; the upper-case
// extension and backslash path still find the file under the drive root.
TEST_F(MediaTest, ModeFollowsTheClipFromOpenThroughPlayToItsEnd) {
  EXPECT_EQ(mode(), MCI_MODE_NOT_OPEN);
  open(u"\\mumblecrates\\zorp.WAV");
  EXPECT_EQ(mode(), MCI_MODE_STOP);
  command(u"play");
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
  engine_.advance(249ms);
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
  engine_.advance(1ms);
  EXPECT_EQ(mode(), MCI_MODE_STOP);
  command(u"close");
  EXPECT_EQ(mode(), MCI_MODE_NOT_OPEN);
}

// rewind is not a command the device acts on, so the playing clip is left as it was; closing a
// playing clip journals a cut.
TEST_F(MediaTest, CommandsMatchWithoutRegardToCaseAndUnknownOnesChangeNothing) {
  device_.put(MciMember::DeviceType, WideText(u"waveaudio"));
  device_.put(MciMember::FileName, WideText(u"one.wav"));
  command(u"OPEN");
  command(u"PlAy");
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
  command(u"rewind");
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
  command(u"CLOSE");
  EXPECT_EQ(mode(), MCI_MODE_NOT_OPEN);
  EXPECT_TRUE(journalHas("device cut one.wav"));
}

// half.wav is 500 ms, so a waiting play moves the engine clock from 0 to 500 ms before returning
// and resets Wait to MCI_FALSE.
TEST_F(MediaTest, WaitHoldsForTheNextCommandOnly) {
  open(u"half.wav");
  device_.put(MciMember::Wait, MCI_TRUE);
  command(u"play");  // returns once the clip has played out
  EXPECT_EQ(engine_.now(), 500ms);
  EXPECT_EQ(mode(), MCI_MODE_STOP);
  EXPECT_EQ(std::get<MciTruth>(device_.get(MciMember::Wait)), MCI_FALSE);
  command(u"play");  // Wait is spent: this one returns at once
  EXPECT_EQ(engine_.now(), 500ms);
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
}

// Notify is set twice because each command spends it: the first yields the open signal, the second
// the play signal, which comes only after the 500 ms have passed and mode() is asked. Signals
// carry the command lower-cased, as "Open" arrives as "open".
TEST_F(MediaTest, NotifySignalsTheCompletionOfTheNextCommandOnly) {
  std::vector<WideText> signals;
  device_.setNotifyHandler([&](const WideText& c) { signals.push_back(c); });
  device_.put(MciMember::Notify, MCI_TRUE);
  open(u"half.wav");
  device_.put(MciMember::Notify, MCI_TRUE);
  command(u"play");
  EXPECT_EQ(signals, std::vector<WideText>{u"open"});
  engine_.advance(500ms);
  mode();  // the device notices the end when it is next asked
  EXPECT_EQ(signals, (std::vector<WideText>{u"open", u"play"}));
  command(u"close");  // Notify was spent on the play
  EXPECT_EQ(signals.size(), 2u);
}

// Reopening while one.wav plays cuts it, and the new clip starts stopped rather than taking over
// the playing state.
TEST_F(MediaTest, OpenWhileAClipIsOpenClosesItFirst) {
  open(u"one.wav");
  command(u"play");
  open(u"\\mumblecrates\\zorp.WAV");
  EXPECT_EQ(mode(), MCI_MODE_STOP);
  EXPECT_TRUE(journalHas("device cut one.wav"));
  command(u"play");
  engine_.advance(250ms);
  EXPECT_EQ(mode(), MCI_MODE_STOP);
}

// Each bad file (missing, a directory, plain text, a FIFO, an empty name) must leave play without
// effect; the FIFO is made in the test's own temporary working directory.
TEST_F(MediaTest, AClipThatCannotBeOpenedLeavesTheDeviceNotPlaying) {
  std::filesystem::create_directory("dir.wav");
  std::ofstream("text.wav") << "this is not a sound";
  ASSERT_EQ(::mkfifo("fifo.wav", 0644), 0);
  for (const char16_t* file : {u"missing.wav", u"dir.wav", u"text.wav", u"fifo.wav", u""}) {
    open(file);
    command(u"play");
    EXPECT_NE(mode(), MCI_MODE_PLAY);
  }
  // A device type it cannot open is refused the same way.
  device_.put(MciMember::DeviceType, WideText(u"Sequencer"));
  device_.put(MciMember::FileName, WideText(u"one.wav"));
  command(u"Open");
  command(u"play");
  EXPECT_EQ(mode(), MCI_MODE_NOT_OPEN);
  // Shareable means nothing here and is simply taken.
  EXPECT_NO_THROW(device_.put(MciMember::Shareable, MCI_FALSE));
}

// Playing 600 ms into a 500 ms clip has ended it, so the second play starts it again and journals
// its full length.
TEST_F(MediaTest, PlayAfterTheEndPlaysTheClipAgainAndCloseNeverFails) {
  command(u"close");  // never opened: returns normally
  open(u"half.wav");
  command(u"play");
  engine_.advance(600ms);
  command(u"play");
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
  EXPECT_EQ(engine_.journal().back(), "device play half.wav 500ms");
}

// Wait takes a truth and Command takes text; Mode is refused even as the int32 kind its get
// returns, and Command cannot be read.
TEST_F(MediaTest, AValueOfTheWrongKindFailsTheCall) {
  EXPECT_THROW(device_.put(MciMember::Wait, WideText(u"yes")), MciTypeMismatch);
  EXPECT_THROW(device_.put(MciMember::Command, MCI_TRUE), MciTypeMismatch);
  EXPECT_THROW(device_.put(MciMember::Mode, std::int32_t{526}), MciTypeMismatch);
  EXPECT_THROW(device_.get(MciMember::Command), MciTypeMismatch);
}

// With no server the play ends at once, and once the server is back the same open clip plays
// without being reopened.
TEST_F(MediaTest, WithoutASoundServerPlayCountsAsEnded) {
  engine_.setServerAvailable(false);
  open(u"one.wav");
  command(u"play");
  EXPECT_EQ(mode(), MCI_MODE_STOP);
  engine_.setServerAvailable(true);
  command(u"play");
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
}

// --- The sound call ---------------------------------------------------------

class SoundCallTest : public MediaTest {
 protected:
  // alertClips_ is a member initialised before this body runs, so it is handed alert.wav's path
  // before the 100 ms tone is written there; alertReady is checked only afterwards.
  SoundCallTest() {
    EXPECT_TRUE(test::writeTone("alert.wav", 100));
    EXPECT_TRUE(test::alertReady(alertClips_));
  }
  decoder::ConfinedClips alertClips_{test::testDecoders((dir_.path() / "alert.wav").string())};
  WaveSound sound_{engine_, alertClips_};
};

// A synchronous call advances the engine clock by one.wav's 1000 ms; an asynchronous one leaves it
// where it was.
TEST_F(SoundCallTest, SyncReturnsOnceTheSoundHasPlayedOutAsyncAtOnce) {
  EXPECT_EQ(sound_.sndPlaySoundA("one.wav", SND_SYNC), 1);
  EXPECT_EQ(engine_.now(), 1000ms);
  EXPECT_EQ(sound_.sndPlaySoundA("one.wav", SND_ASYNC), 1);
  EXPECT_EQ(engine_.now(), 1000ms);
}

// The sound call keeps one voice of its own, so its second call cuts its first, while the device's
// one.wav is neither cut nor stopped.
TEST_F(SoundCallTest, ANewCallCutsOffTheLastAndTheDeviceVoiceMixesBeside) {
  open(u"one.wav");
  command(u"play");
  sound_.sndPlaySoundA("one.wav", SND_ASYNC);
  sound_.sndPlaySoundA("half.wav", SND_ASYNC);
  EXPECT_TRUE(journalHas("sound cut one.wav"));
  EXPECT_FALSE(journalHas("device cut one.wav"));
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
}

// An empty name returns 0 and journals the cut of the playing sound followed by a stop.
TEST_F(SoundCallTest, EmptyTextStopsTheSoundAndPlaysNothing) {
  sound_.sndPlaySoundA("one.wav", SND_ASYNC);
  EXPECT_EQ(sound_.sndPlaySoundA("", SND_ASYNC), 0);
  EXPECT_EQ(engine_.journal().back(), "sound stop");
  EXPECT_EQ(engine_.journal().at(engine_.journal().size() - 2), "sound cut one.wav");
}

// The unplayable cases include an empty file, a RIFF header with a broken format chunk, a FIFO, a
// link to an endless device and a missing drive path; each plays the 100 ms alert by its full path
// and returns 1. A WaveSound built on clips_ rather than alertClips_ returns 0 for the same miss.
TEST_F(SoundCallTest, ASoundThatCannotBePlayedIsReplacedByTheDefaultAlert) {
  std::filesystem::create_directory("dir.wav");
  std::ofstream("zero.wav");
  std::ofstream("text.wav") << "RIFF\x24\x00\x00\x00WAVEfmt nonsense";
  ASSERT_EQ(::mkfifo("fifo.wav", 0644), 0);
  std::filesystem::create_symlink("/dev/zero", "zero-device.wav");
  for (const char* name : {"missing.wav", "dir.wav", "zero.wav", "text.wav", "fifo.wav",
                           "zero-device.wav", "\\mumblecrates\\missing.wav"}) {
    engine_.clearJournal();
    EXPECT_EQ(sound_.sndPlaySoundA(name, SND_SYNC), 1) << name;
    EXPECT_EQ(engine_.journal().back(),
              "sound play " + (dir_.path() / "alert.wav").string() + " 100ms")
        << name;
  }
  WaveSound silent(engine_, clips_);
  EXPECT_EQ(silent.sndPlaySoundA("missing.wav", SND_SYNC), 0);
}

// The 0xE9 byte is passed on unchanged, so the journal shows the same bytes; the upper-case drive
// path resolves to the lower-case file written under the drive root.
TEST_F(SoundCallTest, DrivePathsAndNonAsciiNamesReachTheFileSystemByteForByte) {
  ASSERT_TRUE(test::writeTone("caf\xE9.wav", 100));
  EXPECT_EQ(sound_.sndPlaySoundA("caf\xE9.wav", SND_ASYNC), 1);
  EXPECT_EQ(engine_.journal().back(), "sound play caf\xE9.wav 100ms");
  EXPECT_EQ(sound_.sndPlaySoundA("\\MUMBLECRATES\\ZORP.WAV", SND_ASYNC), 1);
  EXPECT_EQ(engine_.journal().back(),
            "sound play " + (dir_.path() / "drive/mumblecrates/zorp.wav").string() + " 250ms");
}

// --- What the sound server is handed ------------------------------------------

// Clips the servers cannot sound properly (a 7 Hz clip ends after 0.01 s, a
// 100 Hz one never ends on PipeWire) are refused, so the alert plays instead.
TEST(PulseFormat, RefusesRatesBelowTheLowestThatSoundsAndTakesRealOnes) {
  // 4000 Hz is the boundary: 3999 is refused and 4000 taken, every taken rate reaches the server
  // unchanged, and all clips here are mono.
  const struct {
    int rate;
    bool taken;
  } cases[] = {{0, false},    {1, false},   {7, false},   {100, false}, {1000, false},
               {3999, false}, {4000, true}, {5512, true}, {8000, true}, {48000, true}};
  for (const auto& c : cases) {
    ClipFormat clip;
    clip.rate = c.rate;
    clip.channels = 1;
    const auto format = pulseFormatFor(clip);
    EXPECT_EQ(format.has_value(), c.taken) << c.rate << " Hz";
    if (format) {
      EXPECT_EQ(format->sample.rate, static_cast<uint32_t>(c.rate));
    }
  }
}

}  // namespace
}  // namespace mc
