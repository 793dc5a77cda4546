// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The player commands, run without a window against recording
// stand-ins: the exact order of every control access, the autoplay order
// over many ticks, and what a failing control or launch does to a command.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "RecordingControls.h"

namespace {

using mc::MCI_FALSE;
using mc::MCI_MODE_NOT_OPEN;
using mc::MCI_MODE_PLAY;
using mc::MCI_MODE_STOP;
using mc::MCI_TRUE;
using mc::MciMember;
using mc::MciTruth;
using mc::WideText;
using mc::test::Access;
using mc::test::Journal;
using mc::test::Op;
using mc::test::Rig;

using Command = void (*)(mc::PlayerControls&);

// The opening clip is wide text because the device takes it as its FileName. The farewell clip is
// narrow because the sound call takes bytes. The help line is the exact text the launcher must
// receive.
const WideText kOpeningClip = u"\\mumblecrates\\zorp.WAV";
const std::string kFarewellClip = "\\mumblecrates\\b.wav";
const WideText kHelpCommandLine = u"C:\\WINDOWS\\mplayer.exe \\mumblecrates\\help.avi";

// --- Expected accesses ----------------------------------------------------

Access modeRead(std::int32_t mode) { return mc::test::deviceGet(MciMember::Mode, mode); }
Access devicePut(MciMember member, mc::MciValue value) {
  return mc::test::devicePut(member, std::move(value));
}
// A device command is a write of its name to the Command member, so "Open", "play" and "close"
// must match in case as well.
Access deviceCommand(const char16_t* name) { return devicePut(MciMember::Command, WideText(name)); }
// File1 reads and writes carry 16-bit values, as ListIndex and ListCount do in these journals.
Access listRead(const char* member, std::int16_t value) {
  return mc::test::read("File1", member, value);
}
Access listIndexWrite(std::int16_t position) {
  return mc::test::write("File1", "ListIndex", position);
}
Access fileNameRead(WideText name) { return mc::test::read("File1", "FileName", std::move(name)); }
Access intervalWrite(std::int32_t milliseconds) {
  return mc::test::write("Timer1", "Interval", milliseconds);
}
Access enabledWrite(bool enabled) { return mc::test::write("Timer1", "Enabled", enabled); }
// The call is recorded with the exact bytes and flags handed to sndPlaySoundA.
Access soundCall(std::string name, std::uint32_t flags) {
  return mc::test::call("sound", "sndPlaySoundA", mc::test::SoundArgs{std::move(name), flags});
}
Access shellCall() {
  // Every help launch passes kHelpCommandLine with 1 as its second argument.
  return mc::test::call("launcher", "Shell", mc::test::ShellArgs{kHelpCommandLine, 1});
}

// a is taken by value, so the result is a fresh journal holding a's accesses and then b's.
Journal operator+(Journal a, const Journal& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The seven writes that hand a clip to the device. The autoplay step takes
// the clip from the list's FileName, read after the first three writes.
Journal clipStart(MciTruth wait, const WideText& file, bool fromList) {
  Journal journal{devicePut(MciMember::Wait, wait), devicePut(MciMember::Shareable, MCI_FALSE),
                  devicePut(MciMember::DeviceType, WideText(u"WaveAudio"))};
  if (fromList) journal.push_back(fileNameRead(file));
  return journal + Journal{devicePut(MciMember::FileName, file), deviceCommand(u"Open"),
                           devicePut(MciMember::Notify, MCI_TRUE), deviceCommand(u"play")};
}

// A start hands over the opening clip, then writes the poll period to Interval, then enables the
// timer, in that order.
Journal startJournal(std::int32_t pollPeriod) {
  return clipStart(MCI_TRUE, kOpeningClip, false) +
         Journal{intervalWrite(pollPeriod), enabledWrite(true)};
}

// A step that finds the device finished, with `from` selected in a list of
// `names`: the selection moves one on, through -1 after the last entry.
Journal stepJournal(std::int32_t mode, const std::vector<WideText>& names, std::int16_t from) {
  const auto count = static_cast<std::int16_t>(names.size());
  // Worked: with 3 names and from 2, last is true: -1 is written, the second ListIndex read gives
  // -1, and 0 is written. With from 0 there is no clearing write; the read gives 0 and 1 is
  // written.
  const bool last = from == count - 1;
  // from -1, no selection, is not last and so gives next 0, keeping the index below in range.
  const auto next = static_cast<std::int16_t>(last ? 0 : from + 1);
  Journal journal{modeRead(mode), deviceCommand(u"close"), listRead("ListIndex", from),
                  listRead("ListCount", count)};
  if (last) journal.push_back(listIndexWrite(-1));
  journal.push_back(listRead("ListIndex", last ? std::int16_t{-1} : from));
  journal.push_back(listIndexWrite(next));
  return journal + clipStart(MCI_FALSE, names[static_cast<std::size_t>(next)], true);
}

std::vector<WideText> numberedClips(int count) {
  std::vector<WideText> names;
  for (int i = 0; i < count; ++i) {
    WideText name = u"clip";
    // Each ASCII digit of to_string maps to the same char16_t value, so 12 gives clip12.wav.
    for (const char digit : std::to_string(i)) name.push_back(static_cast<char16_t>(digit));
    names.push_back(name + u".wav");
  }
  return names;
}

const std::vector<WideText> kABC{u"A.wav", u"B.wav", u"C.wav"};

// Table rows print as their label in test names and failure messages.
template <typename Case>
requires requires(const Case& c) { c.label; }
// The requires clause limits this printer to table rows that have a label, and gtest finds it
// because it shares the rows' namespace.
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

// A table row's label as its test name.
template <typename Case>
std::string label(const testing::TestParamInfo<Case>& info) {
  return info.param.label;
}

// Lets the device's current clip play out, then runs one tick.
void tickAfterClipEnds(Rig& rig) {
  rig.MMControl1.endClip();
  mc::Timer1_Timer(rig.form);
}

// --- Start and stop -------------------------------------------------------

struct StartCase {
  const char* label;
  Command command;
  std::int32_t pollPeriod;
  // The other start button, used to have the player running before the command under test.
  Command otherStart;
};

class StartCommand : public testing::TestWithParam<StartCase> {};

TEST_P(StartCommand, OpensTheOpeningClipThenSetsAndEnablesThePoll) {
  // The start touches no File1 member, so selection 1 must survive unchanged.
  Rig rig(kABC, 1);
  GetParam().command(rig.form);

  EXPECT_EQ(rig.journal, startJournal(GetParam().pollPeriod));
  EXPECT_EQ(rig.Timer1.interval(), GetParam().pollPeriod);
  EXPECT_TRUE(rig.Timer1.enabled());
  EXPECT_EQ(rig.MMControl1.playing(), kOpeningClip);
  EXPECT_EQ(rig.File1.selected(), 1);
}

TEST_P(StartCommand, WhileRunningReopensWithoutCloseAndTakesItsPeriod) {
  Rig rig(kABC);
  GetParam().otherStart(rig.form);
  tickAfterClipEnds(rig);
  ASSERT_EQ(rig.MMControl1.playing(), kABC[0]);
  // take empties the journal, so only the accesses of the command under test are compared.
  rig.take();

  GetParam().command(rig.form);

  // The expected journal has no close before the Wait write: a start while running reopens
  // directly, and the new period replaces the old one.
  EXPECT_EQ(rig.journal, startJournal(GetParam().pollPeriod));
  EXPECT_EQ(rig.Timer1.interval(), GetParam().pollPeriod);
  EXPECT_TRUE(rig.Timer1.enabled());
  EXPECT_EQ(rig.MMControl1.playing(), kOpeningClip);
}

// Image3 polls every 1000 ms and Image4 every 60000 ms; each row names the other button as its
// prior start.
INSTANTIATE_TEST_SUITE_P(
    Buttons, StartCommand,
    testing::Values(StartCase{"NoDelay", mc::Image3_Click, 1000, mc::Image4_Click},
                    StartCase{"WithDelay", mc::Image4_Click, 60000, mc::Image3_Click}),
    label<StartCase>);

TEST(StopCommand, DisablesThePollThenClosesTheDeviceRunningOrNot) {
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "while running" : "while stopped");
    Rig rig(kABC);
    if (running) {
      mc::Image3_Click(rig.form);
      tickAfterClipEnds(rig);
      rig.take();
    }

    mc::Image5_Click(rig.form);

    // The timer is disabled before the device is closed; the close is made even when nothing was
    // open.
    EXPECT_EQ(rig.journal, (Journal{enabledWrite(false), deviceCommand(u"close")}));
    EXPECT_FALSE(rig.Timer1.enabled());
    EXPECT_EQ(rig.MMControl1.modelMode(), MCI_MODE_NOT_OPEN);
    // While running, one tick moved the selection from -1 to 0, and stop leaves it there; the
    // stopped case never stepped.
    EXPECT_EQ(rig.File1.selected(), running ? 0 : -1);
  }
}

// --- The autoplay step ----------------------------------------------------

TEST(AutoplayStep, AfterTheLastEntryGoesThroughNoSelectionToTheFirst) {
  Rig rig(kABC, 2);
  // holdMode makes every Mode read report stopped, so the tick treats the device as finished.
  rig.MMControl1.holdMode(MCI_MODE_STOP);

  mc::Timer1_Timer(rig.form);

  // Spelled out by hand instead of through stepJournal, so the raw values are pinned down: a Mode
  // read of 525, Wait and Shareable of 0, and Notify of -1.
  const Journal expected{
      modeRead(525),
      deviceCommand(u"close"),
      listRead("ListIndex", 2),
      listRead("ListCount", 3),
      listIndexWrite(-1),
      listRead("ListIndex", -1),
      listIndexWrite(0),
      devicePut(MciMember::Wait, MciTruth{0}),
      devicePut(MciMember::Shareable, MciTruth{0}),
      devicePut(MciMember::DeviceType, WideText(u"WaveAudio")),
      fileNameRead(u"A.wav"),
      devicePut(MciMember::FileName, WideText(u"A.wav")),
      deviceCommand(u"Open"),
      devicePut(MciMember::Notify, MciTruth{-1}),
      deviceCommand(u"play"),
  };
  EXPECT_EQ(rig.journal, expected);
}

struct StepCase {
  const char* label;
  int count;
  std::int16_t from;
  std::int32_t mode;
  // The selection expected after the step, whose entry must also be the one playing.
  std::int16_t next;
};

class AutoplayStepMoves : public testing::TestWithParam<StepCase> {};

TEST_P(AutoplayStepMoves, OneEntryOnAndPlaysIt) {
  const StepCase& c = GetParam();
  const std::vector<WideText> names = numberedClips(c.count);
  Rig rig(names, c.from);
  // One queued Mode value serves the single tick below.
  rig.MMControl1.queueModes({c.mode});

  mc::Timer1_Timer(rig.form);

  EXPECT_EQ(rig.journal, stepJournal(c.mode, names, c.from));
  EXPECT_EQ(rig.File1.selected(), c.next);
  EXPECT_EQ(rig.MMControl1.playing(), names[static_cast<std::size_t>(c.next)]);
}

// Only play holds the step, so 527 and 0 count as finished like stop. A single entry plays again,
// and no selection goes to 0. With 32767 entries, the last position, 32766, wraps to 0 through -1.
INSTANTIATE_TEST_SUITE_P(
    Selections, AutoplayStepMoves,
    testing::Values(StepCase{"NoneToFirst", 3, -1, MCI_MODE_NOT_OPEN, 0},
                    StepCase{"FirstToSecond", 3, 0, MCI_MODE_STOP, 1},
                    StepCase{"LastToFirst", 3, 2, MCI_MODE_STOP, 0},
                    StepCase{"OnlyEntryAgain", 1, 0, MCI_MODE_STOP, 0},
                    StepCase{"OnlyEntryFromNone", 1, -1, MCI_MODE_NOT_OPEN, 0},
                    StepCase{"AnyModeButPlayIsFinished", 3, 1, 527, 2},
                    StepCase{"ZeroModeIsFinished", 3, 1, 0, 2},
                    StepCase{"LargestListLastToFirst", 32767, 32766, MCI_MODE_STOP, 0},
                    StepCase{"LargestListToLast", 32767, 32765, MCI_MODE_STOP, 32766}),
    label<StepCase>);

TEST(AutoplayStep, WhilePlayingChangesNothing) {
  struct Case {
    std::vector<WideText> names;
    std::int16_t selected;
  };
  // The empty list is included: while Mode reads play, the tick reads nothing else, whatever the
  // list holds.
  for (const Case& c : {Case{kABC, -1}, Case{kABC, 2}, Case{{}, -1}}) {
    SCOPED_TRACE(testing::Message() << c.names.size() << " entries, " << c.selected << " selected");
    Rig rig(c.names, c.selected);
    mc::Image3_Click(rig.form);
    rig.take();

    mc::Timer1_Timer(rig.form);

    EXPECT_EQ(rig.journal, Journal{modeRead(MCI_MODE_PLAY)});
    EXPECT_EQ(rig.File1.selected(), c.selected);
    EXPECT_EQ(rig.MMControl1.playing(), kOpeningClip);
  }
}

// On an empty list the step reads ListIndex -1 and ListCount 0 and stops without a write or a
// throw. The timer stays enabled, so every later tick repeats this.
TEST(AutoplayStep, OnAnEmptyListClosesAndEndsQuietlyTickAfterTick) {
  Rig rig;
  mc::Image3_Click(rig.form);
  rig.MMControl1.endClip();
  rig.take();

  // The first tick finds the clip ended, so stop; its close leaves the device not open, which the
  // second tick reads.
  for (const std::int32_t mode : {MCI_MODE_STOP, MCI_MODE_NOT_OPEN}) {
    SCOPED_TRACE(mode);
    ASSERT_NO_THROW(mc::Timer1_Timer(rig.form));
    EXPECT_EQ(rig.take(), (Journal{modeRead(mode), deviceCommand(u"close"),
                                   listRead("ListIndex", -1), listRead("ListCount", 0)}));
    EXPECT_EQ(rig.File1.selected(), -1);
  }
  EXPECT_TRUE(rig.Timer1.enabled());
}

// --- Autoplay over many ticks ---------------------------------------------

struct OrderCase {
  const char* label;
  std::vector<WideText> names;
  std::int16_t selected;
  std::vector<std::int16_t> plays;  // list positions, in the order they play
};

class AutoplayOrder : public testing::TestWithParam<OrderCase> {};

// Each clip starts at the first tick after the one before it has ended;
// ticks while it plays only read Mode.
TEST_P(AutoplayOrder, PlaysAfterTheOpeningClipInTurn) {
  const OrderCase& c = GetParam();
  Rig rig(c.names, c.selected);
  mc::Image3_Click(rig.form);
  ASSERT_EQ(rig.MMControl1.playing(), kOpeningClip);

  // Each turn shows a tick during playback reading only Mode; the next tick, after the clip ends,
  // starts the clip at position.
  for (const std::int16_t position : c.plays) {
    const WideText& clip = c.names[static_cast<std::size_t>(position)];
    SCOPED_TRACE(testing::Message() << "clip " << position);
    rig.take();
    mc::Timer1_Timer(rig.form);
    EXPECT_EQ(rig.take(), Journal{modeRead(MCI_MODE_PLAY)});

    tickAfterClipEnds(rig);
    EXPECT_EQ(rig.MMControl1.playing(), clip);
    EXPECT_EQ(rig.File1.selected(), position);
  }
}

// With no selection, or with the last entry selected, play begins at the first entry; a selection
// of 0 begins at the second entry and then wraps.
INSTANTIATE_TEST_SUITE_P(
    Lists, AutoplayOrder,
    testing::Values(OrderCase{"WrapsFromLastToFirst", kABC, -1, {0, 1, 2, 0, 1}},
                    OrderCase{"OneEntryAgainAndAgain", {u"only.wav"}, -1, {0, 0, 0}},
                    OrderCase{"LastSelectedStartsWithFirst", kABC, 2, {0, 1}},
                    OrderCase{"GoesOnAfterTheSelection", kABC, 0, {1, 2, 0}}),
    label<OrderCase>);

// Selecting entry 1 during playback leaves the current clip alone; the step later moves one on
// from the selection it reads then, so C follows A.
TEST(Autoplay, UserSelectionMidClipDecidesTheNextClip) {
  Rig rig(kABC);
  mc::Image3_Click(rig.form);
  tickAfterClipEnds(rig);
  ASSERT_EQ(rig.MMControl1.playing(), kABC[0]);

  rig.File1.select(1);
  rig.take();
  mc::Timer1_Timer(rig.form);
  EXPECT_EQ(rig.take(), Journal{modeRead(MCI_MODE_PLAY)});
  EXPECT_EQ(rig.MMControl1.playing(), kABC[0]);

  tickAfterClipEnds(rig);
  EXPECT_EQ(rig.MMControl1.playing(), kABC[2]);
}

// A double-click reads FileName and sounds it without waiting, touching neither the device nor the
// timer; its selection of 1 becomes the base, so C comes next.
TEST(Autoplay, DoubleClickPlaysBesideItAndMovesItsPosition) {
  Rig rig(kABC);
  mc::Image3_Click(rig.form);
  tickAfterClipEnds(rig);
  rig.take();

  rig.File1.select(1);  // the double-click's press
  mc::File1_DblClick(rig.form);

  EXPECT_EQ(rig.take(), (Journal{fileNameRead(u"B.wav"), soundCall("B.wav", mc::SND_ASYNC)}));
  EXPECT_TRUE(rig.Timer1.enabled());
  EXPECT_EQ(rig.MMControl1.playing(), kABC[0]);

  tickAfterClipEnds(rig);
  EXPECT_EQ(rig.MMControl1.playing(), kABC[2]);
}

// Stop keeps B's selection of 1 and the new start leaves it too, so after the opening clip the
// list goes on with C.
TEST(Autoplay, StopThenStartGoesOnAfterTheLastSelection) {
  Rig rig(kABC);
  mc::Image3_Click(rig.form);
  tickAfterClipEnds(rig);
  tickAfterClipEnds(rig);
  ASSERT_EQ(rig.MMControl1.playing(), kABC[1]);

  mc::Image5_Click(rig.form);
  EXPECT_EQ(rig.MMControl1.playing(), std::nullopt);
  rig.take();

  mc::Image4_Click(rig.form);
  EXPECT_EQ(rig.take(), startJournal(60000));
  EXPECT_EQ(rig.File1.selected(), 1);

  tickAfterClipEnds(rig);
  EXPECT_EQ(rig.MMControl1.playing(), kABC[2]);
}

// A clip that does not sound leaves Mode other than 526, so the next tick
// moves on: whether the device could not open it (Mode 524) or it ended at
// once (525).
TEST(Autoplay, ClipThatDoesNotSoundIsSkippedAtTheNextTick) {
  for (const std::int32_t mode : {MCI_MODE_NOT_OPEN, MCI_MODE_STOP}) {
    SCOPED_TRACE(mode);
    Rig rig(kABC);
    // refuseToOpen makes the device fail to open B, so Mode stays not open after B's turn.
    if (mode == MCI_MODE_NOT_OPEN) rig.MMControl1.refuseToOpen(kABC[1]);
    mc::Image3_Click(rig.form);
    tickAfterClipEnds(rig);
    ASSERT_EQ(rig.MMControl1.playing(), kABC[0]);

    tickAfterClipEnds(rig);  // B
    // The FileName write shows the step really handed B to the device before it failed or ended.
    EXPECT_EQ(rig.MMControl1.lastWritten(MciMember::FileName), mc::MciValue(kABC[1]));
    // In the stop case one queued Mode makes the next tick see B as already ended.
    if (mode == MCI_MODE_STOP) rig.MMControl1.queueModes({MCI_MODE_STOP});
    rig.take();

    mc::Timer1_Timer(rig.form);
    EXPECT_EQ(rig.journal, stepJournal(mode, kABC, 1));
    EXPECT_EQ(rig.MMControl1.playing(), kABC[2]);
  }
}

TEST(Autoplay, MissingOpeningClipStartsTheListAtTheFirstTick) {
  Rig rig(kABC);
  rig.MMControl1.refuseToOpen(kOpeningClip);
  mc::Image3_Click(rig.form);
  // The refused opening clip leaves nothing playing, yet the timer was enabled, so the first tick
  // steps from no selection to A.
  ASSERT_EQ(rig.MMControl1.playing(), std::nullopt);
  rig.take();

  mc::Timer1_Timer(rig.form);

  EXPECT_EQ(rig.journal, stepJournal(MCI_MODE_NOT_OPEN, kABC, -1));
  EXPECT_EQ(rig.MMControl1.playing(), kABC[0]);
}

// --- A failing control stops the command at that step ---------------------

struct FailureCase {
  const char* label;
  Command command;
  const char* control;  // "File1" or "Timer1"
  Op op;
  const char* member;
  // Counts only accesses of this control, operation and member; 2 means the second such access
  // fails.
  int nth;
  std::function<Journal()> fullJournal;  // what the command does when nothing fails
};

class FailingControl : public testing::TestWithParam<FailureCase> {};

TEST_P(FailingControl, StopsTheCommandAtThatStep) {
  const FailureCase& c = GetParam();
  // Starting from the last entry with a stopped device, a tick takes the path with both ListIndex
  // writes, so every step row has its access.
  Rig rig(kABC, 2);
  rig.MMControl1.holdMode(MCI_MODE_STOP);
  if (std::string(c.control) == "File1")
    rig.File1.failOn(c.op, c.member, c.nth);
  else
    rig.Timer1.failOn(c.op, c.member, c.nth);

  EXPECT_THROW(c.command(rig.form), mc::ControlFailure);

  // Everything up to the failing access, that access failed, nothing after.
  Journal expected;
  // Worked: for StepSelectingWrite, the first ListIndex write (the -1) makes seen 1, and the
  // second (the 0) makes seen 2. That write is marked failed, and nothing after it is expected.
  int seen = 0;
  for (const Access& access : c.fullJournal()) {
    if (access.control == c.control && access.op == c.op && access.member == c.member &&
        ++seen == c.nth) {
      expected.push_back(mc::test::failed(access));
      break;
    }
    expected.push_back(access);
  }
  // Without this check, a row naming an access the command never makes would expect the whole
  // journal and the test would prove nothing.
  ASSERT_EQ(seen, c.nth) << "the command never makes the access meant to fail";
  EXPECT_EQ(rig.journal, expected);
}

Journal stepFromLast() { return stepJournal(MCI_MODE_STOP, kABC, 2); }

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingControl,
    testing::Values(
        FailureCase{"StepFirstListIndexRead", mc::Timer1_Timer, "File1", Op::Read, "ListIndex", 1,
                    stepFromLast},
        FailureCase{"StepListCountRead", mc::Timer1_Timer, "File1", Op::Read, "ListCount", 1,
                    stepFromLast},
        FailureCase{"StepClearingWrite", mc::Timer1_Timer, "File1", Op::Write, "ListIndex", 1,
                    stepFromLast},
        FailureCase{"StepSecondListIndexRead", mc::Timer1_Timer, "File1", Op::Read, "ListIndex", 2,
                    stepFromLast},
        FailureCase{"StepSelectingWrite", mc::Timer1_Timer, "File1", Op::Write, "ListIndex", 2,
                    stepFromLast},
        FailureCase{"StepFileNameRead", mc::Timer1_Timer, "File1", Op::Read, "FileName", 1,
                    stepFromLast},
        FailureCase{"StartIntervalWrite", mc::Image3_Click, "Timer1", Op::Write, "Interval", 1,
                    [] { return startJournal(1000); }},
        FailureCase{"StartEnabledWrite", mc::Image4_Click, "Timer1", Op::Write, "Enabled", 1,
                    [] { return startJournal(60000); }},
        FailureCase{"StopEnabledWrite", mc::Image5_Click, "Timer1", Op::Write, "Enabled", 1,
                    [] {
                      // When this Enabled write fails, the expected journal holds only the failed
                      // write, with no close after it.
                      return Journal{enabledWrite(false), deviceCommand(u"close")};
                    }},
        FailureCase{"SingleClipFileNameRead", mc::File1_DblClick, "File1", Op::Read, "FileName", 1,
                    [] {
                      // Selection 2 of kABC is C.wav, so the read and the sound call use that
                      // name.
                      return Journal{fileNameRead(u"C.wav"), soundCall("C.wav", mc::SND_ASYNC)};
                    }}),
    label<FailureCase>);

// --- Single-clip play -----------------------------------------------------

struct SingleClipCase {
  const char* label;
  std::vector<WideText> names;
  std::int16_t selected;
  // The narrow bytes sndPlaySoundA receives, which must match exactly.
  std::string bytes;  // what the sound call must receive
};

class SingleClip : public testing::TestWithParam<SingleClipCase> {};

TEST_P(SingleClip, HandsTheSelectedNameOverByteForByteWithoutWaiting) {
  const SingleClipCase& c = GetParam();
  Rig rig(c.names, c.selected);

  mc::File1_DblClick(rig.form);

  // With no selection the FileName read gives empty text, and empty bytes go to the sound call.
  const WideText name = c.selected < 0 ? WideText() : c.names[static_cast<std::size_t>(c.selected)];
  EXPECT_EQ(rig.journal, (Journal{fileNameRead(name), soundCall(c.bytes, mc::SND_ASYNC)}));
  EXPECT_EQ(rig.File1.selected(), c.selected);
}

// Wide names reach the sound call as UTF-8, including a character outside the basic plane. Names
// made by wideFromBytes from bytes that are not UTF-8 come back as those same bytes.
INSTANTIATE_TEST_SUITE_P(
    Names, SingleClip,
    testing::Values(
        SingleClipCase{"Plain", kABC, 1, "B.wav"},
        SingleClipCase{"NoSelectionGivesEmptyText", kABC, -1, ""},
        SingleClipCase{"Blanks", {u"drum roll.wav"}, 0, "drum roll.wav"},
        SingleClipCase{
            "Accented", {u"caf\u00e9 cr\u00e8me.wav"}, 0, "caf\xC3\xA9 cr\xC3\xA8me.wav"},
        SingleClipCase{"BeyondTheBasicPlane", {u"\U0001F3B5.wav"}, 0, "\xF0\x9F\x8E\xB5.wav"},
        SingleClipCase{"Latin1Byte", {mc::wideFromBytes("l\xE9gende.wav")}, 0, "l\xE9gende.wav"},
        SingleClipCase{
            "BrokenSequence", {mc::wideFromBytes("a\xC3(\xFF\xFE.wav")}, 0, "a\xC3(\xFF\xFE.wav"}),
    label<SingleClipCase>);

// --- Exit and help --------------------------------------------------------

// The device is closed first, the farewell clip then plays to its end, and
// only then does the program end, whether the clip could be played or not.
TEST(ExitCommand, ClosesPlaysTheFarewellToItsEndThenEnds) {
  // A sound result of 1 and one of 0 are both tried; in each case End follows the sound call.
  for (const std::int32_t soundResult : {1, 0}) {
    SCOPED_TRACE(soundResult);
    Rig rig(kABC);
    rig.sound.result = soundResult;
    mc::Image3_Click(rig.form);
    tickAfterClipEnds(rig);
    rig.take();

    mc::Image1_Click(rig.form);

    // The close comes first, the farewell clip is played with SND_SYNC so the call returns only
    // when the clip ends, and End is called last.
    EXPECT_EQ(rig.journal, (Journal{deviceCommand(u"close"), soundCall(kFarewellClip, mc::SND_SYNC),
                                    mc::test::call("program", "End")}));
    EXPECT_EQ(rig.MMControl1.modelMode(), MCI_MODE_NOT_OPEN);
  }
}

TEST(HelpCommand, EveryClickLaunchesTheMediaPlayerOnTheHelpVideo) {
  Rig rig(kABC);
  // Nothing is kept between clicks, so each of the three makes its own launch.
  for (int click = 0; click < 3; ++click) mc::Image2_Click(rig.form);

  EXPECT_EQ(rig.journal, (Journal{shellCall(), shellCall(), shellCall()}));
}

TEST(HelpCommand, FailedLaunchPropagatesAndTheNextClickTriesAgain) {
  Rig rig(kABC);
  rig.launcher.failing = true;
  EXPECT_THROW(mc::Image2_Click(rig.form), mc::LaunchFailure);
  // The failed launch is recorded before the exception leaves the command, and the next click
  // launches normally.
  EXPECT_EQ(rig.take(), Journal{mc::test::failed(shellCall())});

  rig.launcher.failing = false;
  mc::Image2_Click(rig.form);
  EXPECT_EQ(rig.take(), Journal{shellCall()});
}

}  // namespace
