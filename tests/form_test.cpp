// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The window, driven by real Qt events on the offscreen platform, with
// recording stand-ins for the media services.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "ClipFiles.h"
#include "Commands.h"
#include "Form1.h"
#include "FormOnFakes.h"
#include "TestSwitches.h"
#include "TraceLine.h"

namespace mc {
namespace {

using test::Access;
using test::Journal;

// Each test starts from a window that the base fixture's build() makes. Tests that first write
// files into dir_ call build() again, so the list reads those files. journal_ records every access
// the window makes to the fake device, sound and launcher, in order.
class FormTest : public test::FormOnFakes {
 protected:
  void SetUp() override { build(); }

  // The named control under a window point: the deepest widget there, or its
  // nearest named ancestor (the list's viewport belongs to File1).
  QString controlAt(QPoint p) {
    // childAt returns only children, never the form itself. The walk goes up from the deepest
    // widget and returns the first non-empty objectName. When the point hits no child, or no named
    // ancestor lies below the form, the answer is "Form1".
    for (QWidget* w = form_->childAt(p); w != nullptr; w = w->parentWidget())
      if (!w->objectName().isEmpty()) return w->objectName();
    return QStringLiteral("Form1");
  }

  // Keeps the journal's order, so tests can compare a control's whole sequence of accesses, not
  // just their count.
  std::vector<Access> accessesOf(const std::string& control) const {
    std::vector<Access> out;
    for (const Access& a : journal_)
      if (a.control == control) out.push_back(a);
    return out;
  }

  // Counts every journal entry on MMControl1's Command member whose logged value equals the
  // command. Counting instead of comparing whole entries lets a test ignore the other device
  // traffic a start or stop causes.
  int devicePuts(const WideText& command) const {
    int n = 0;
    for (const Access& a : journal_)
      if (a.control == "MMControl1" && a.member == "Command" && a.value == test::Logged(command))
        ++n;
    return n;
  }

  // A double-click as a real mouse makes it: press, release, then the
  // second press delivered as a double-click, and its release.
  static void doubleClick(QWidget* widget, QPoint at = {}) {
    // QPoint(0,0) also counts as null, so an explicit top-left corner is aimed at the centre
    // instead.
    if (at.isNull()) at = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    // The second press arrives as a double-click event, not a plain press. A handler that counts
    // presses would therefore see one press and one double-click, not two presses.
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
  }

  // visualRect is in viewport coordinates, so the point must go to list.viewport(), not to the
  // list itself.
  QPoint entryCentre(int row) {
    ClipList& list = form_->File1();
    return list.visualRect(list.model()->index(row, 0)).center();
  }
};

TEST_F(FormTest, TheWindowIsFramelessAndFixedAtItsPlace) {
  // A fixed size shows as equal minimum and maximum sizes, which the next two checks confirm.
  EXPECT_EQ(form_->geometry(), QRect(88, 100, 330, 244));
  EXPECT_EQ(form_->minimumSize(), QSize(330, 244));
  EXPECT_EQ(form_->maximumSize(), QSize(330, 244));
  EXPECT_TRUE(form_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form_->windowTitle(), "Form1");
  EXPECT_FALSE(form_->windowIcon().isNull());
  EXPECT_EQ(form_->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FormTest, EveryControlStandsAtItsPlaceWithItsSize) {
  const struct {
    const char* name;
    QRect place;
  } controls[] = {
      {"MMControl1", {141, 291, 236, 55}}, {"File1", {77, 115, 183, 71}},
      {"Image8", {75, 11, 181, 36}},       {"Image7", {13, 32, 300, 100}},
      {"Image6", {11, 125, 44, 35}},       {"Image5", {188, 193, 32, 32}},
      {"Image4", {148, 193, 32, 32}},      {"Image3", {108, 193, 32, 32}},
      {"Image2", {7, 205, 32, 32}},        {"Image1", {293, 208, 32, 32}},
  };
  // The ASSERT ends the test at a missing control, before the following line dereferences it.
  for (const auto& c : controls) {
    const auto* control = form_->findChild<QWidget*>(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->geometry(), c.place) << c.name;
  }
  // The device is hidden for the whole run, below the window's bottom edge.
  const auto* device = form_->findChild<QWidget*>("MMControl1");
  EXPECT_FALSE(device->isVisible());
  // With the place {141, 291, 236, 55}, the top edge is 291, which is at or beyond the window
  // height of 244. The device therefore lies wholly outside the window.
  EXPECT_GE(device->geometry().top(), form_->height());
}

// Each point sits where rectangles meet. For example, (75,32) is inside both Image8 (x 75..255, y
// 11..46) and Image7 (x 13..312, y 32..131), and Image8 must win. (329,243) lies past Image1's
// right edge of 324 and bottom edge of 239, so only the form is there.
TEST_F(FormTest, TheTopmostControlWinsWhereControlsOverlap) {
  const struct {
    QPoint point;
    const char* control;
  } points[] = {
      {{75, 32}, "Image8"},
      {{255, 46}, "Image8"},  // title banner over the logo's top strip
      {{150, 47}, "Image7"},
      {{13, 131}, "Image7"},
      {{77, 115}, "File1"},
      {{259, 131}, "File1"},  // the list over the logo's bottom rows
      // The first picture in the table lies on top: the logo above the empty
      // picture where they meet (the empty one draws nothing either way).
      {{13, 125}, "Image7"},
      {{54, 131}, "Image7"},
      {{11, 150}, "Image6"},
      {{190, 195}, "Image5"},
      {{294, 209}, "Image1"},
      {{7, 205}, "Image2"},
      {{2, 2}, "Form1"},
      {{329, 243}, "Form1"},
  };
  // controlAt goes through childAt, so these checks follow the stacking order the window really
  // has.
  for (const auto& p : points)
    EXPECT_EQ(controlAt(p.point).toStdString(), p.control) << p.point.x() << "," << p.point.y();
}

// The tips are compared as UTF-8 bytes, so any change of case, punctuation or spacing fails the
// test.
TEST_F(FormTest, TooltipsReadExactly) {
  const struct {
    const char* control;
    const char* toolTip;
  } tips[] = {
      {"Image1", "Exit the Player"},
      {"Image2", "HELP I need HELP!!!"},
      {"Image3", "Play files with NO delay"},
      {"Image4", "Play files with  delay"},
      {"Image5", "Stop AutoPlay"},
      {"Image6", ""},
      {"Image7", ""},
      {"Image8", ""},
      {"File1", "Double CLick on file to play just that file."},
  };
  for (const auto& t : tips)
    EXPECT_EQ(form_->findChild<QWidget*>(t.control)->toolTip().toUtf8().toStdString(), t.toolTip)
        << t.control;
}

TEST_F(FormTest, TheListHasItsColoursCrossHairAndTheFocus) {
  ClipList& list = form_->File1();
  EXPECT_EQ(list.palette().color(QPalette::Base), QColor(0, 128, 128));
  EXPECT_EQ(list.palette().color(QPalette::Text), QColor(192, 192, 192));
  EXPECT_EQ(list.cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
  // Waits for the window to become active before reading the application's focus widget.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  EXPECT_EQ(QApplication::focusWidget(), &list);
}

// Only b.wav and A.WAV should be listed. c.txt has another extension, .e.wav starts with a dot,
// d.wav is a directory and f.wav is a named pipe.
TEST_F(FormTest, TheListShowsTheFolderClipsSortedWithNothingSelected) {
  dir_.write("b.wav");
  dir_.write("A.WAV");
  dir_.write("c.txt");
  dir_.write(".e.wav");
  std::filesystem::create_directory(dir_.path() / "d.wav");
  // mkfifo makes a file-system entry that is not a regular file, without writing any data.
  ASSERT_EQ(::mkfifo((dir_ / "f.wav").c_str(), 0644), 0);
  build();
  ClipList& list = form_->File1();
  ASSERT_EQ(list.ListCount(), 2);
  EXPECT_EQ(list.model()->index(0, 0).data().toString(), "A.WAV");
  EXPECT_EQ(list.model()->index(1, 0).data().toString(), "b.wav");
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(list.FileName(), u"");
}

// With three entries, the accepted writes are 0 through 2 and -1, which means no selection. Every
// write starts from selection 1, so a refused write shows up as an unchanged index. The int16
// extremes check that there is no wrap-around.
TEST_F(FormTest, ListIndexTakesEntriesAndNoSelectionAndRefusesTheRest) {
  for (const char* name : {"a.wav", "b.wav", "caf\xE9.wav"}) dir_.write(name);
  build();
  ClipList& list = form_->File1();
  const struct {
    std::int16_t position;
    bool accepted;
  } writes[] = {{0, true},   {2, true},      {-1, true},     {3, false},
                {-2, false}, {32767, false}, {-32768, false}};
  for (const auto& w : writes) {
    list.setListIndex(1);
    if (w.accepted) {
      EXPECT_NO_THROW(list.setListIndex(w.position)) << w.position;
      EXPECT_EQ(list.ListIndex(), w.position);
    } else {
      EXPECT_THROW(list.setListIndex(w.position), ControlFailure) << w.position;
      EXPECT_EQ(list.ListIndex(), 1) << "a refused write changed the selection";
    }
  }
  list.setListIndex(2);
  // The non-ASCII byte in the name must come back unchanged after the conversion to the system
  // code page.
  EXPECT_EQ(toSystemCodePage(list.FileName()), "caf\xE9.wav");  // the name's bytes survive
}

// With ListCount 0, the only valid index is -1, so even 0 is refused.
TEST_F(FormTest, OnAnEmptyListOnlyNoSelectionIsAccepted) {
  ClipList& list = form_->File1();
  EXPECT_EQ(list.ListCount(), 0);
  EXPECT_NO_THROW(list.setListIndex(-1));
  EXPECT_THROW(list.setListIndex(0), ControlFailure);
}

// In name order the entries are one, three, two, so row 2 is two.wav. The double-click plays it
// through the sound service alone, and MMControl1 sees no access.
TEST_F(FormTest, ADoubleClickSelectsTheEntryThenPlaysIt) {
  for (const char* name : {"one.wav", "two.wav", "three.wav"}) dir_.write(name);
  build();
  ClipList& list = form_->File1();
  doubleClick(list.viewport(), entryCentre(2));
  EXPECT_EQ(list.ListIndex(), 2);
  EXPECT_EQ(accessesOf("sound"), std::vector<Access>{test::call("sound", "sndPlaySoundA",
                                                                test::SoundArgs{"two.wav", 1})});
  EXPECT_TRUE(accessesOf("MMControl1").empty());

  // Below the last entry a double-click keeps the selection and plays it.
  journal_.clear();
  // This point lies in the viewport but below the three rows, so it hits no entry.
  doubleClick(list.viewport(), QPoint(5, list.viewport()->height() - 2));
  EXPECT_EQ(list.ListIndex(), 2);
  EXPECT_EQ(accessesOf("sound").size(), 1u);
}

// The first Down moves from no selection to row 0, not to row 1.
TEST_F(FormTest, ListKeysMoveTheSelectionAndRunNoCommand) {
  for (const char* name : {"one.wav", "two.wav", "three.wav"}) dir_.write(name);
  build();
  ClipList& list = form_->File1();
  const struct {
    Qt::Key key;
    std::int16_t selected;
  } keys[] = {
      {Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_End, 2}, {Qt::Key_Up, 1}, {Qt::Key_Home, 0}};
  for (const auto& k : keys) {
    QTest::keyClick(&list, k.key);
    EXPECT_EQ(list.ListIndex(), k.selected) << k.key;
  }
  // Only the key table's keys run commands (keyboard_test); the rest of a
  // list's keys run none.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_A, Qt::Key_Delete, Qt::Key_PageDown})
    QTest::keyClick(&list, key);
  // The movement keys above must also leave the journal empty, because the journal was never
  // cleared.
  EXPECT_TRUE(journal_.empty());
}

// Image3 sets a 1000 ms tick and Image4 sets a 60000 ms tick. A double-click still counts as one
// Open, because press plus double-click is one activation.
TEST_F(FormTest, APictureButtonRunsItsCommandOncePerClickOrDoubleClick) {
  auto* start = form_->findChild<QWidget*>("Image3");
  doubleClick(start);
  EXPECT_EQ(devicePuts(u"Open"), 1);
  EXPECT_TRUE(form_->Timer1().enabled());
  EXPECT_EQ(form_->Timer1().interval(), 1000);

  QTest::mouseClick(form_->findChild<QWidget*>("Image4"), Qt::LeftButton);
  EXPECT_EQ(devicePuts(u"Open"), 2);
  EXPECT_EQ(form_->Timer1().interval(), 60000);

  doubleClick(form_->findChild<QWidget*>("Image5"));
  EXPECT_EQ(devicePuts(u"close"), 1);
  EXPECT_FALSE(form_->Timer1().enabled());

  // A press that leaves the button before its release is no click.
  journal_.clear();
  auto* stop = form_->findChild<QWidget*>("Image5");
  // The release at x=50 is outside the 32-pixel-wide button, so nothing runs.
  QTest::mousePress(stop, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(stop, Qt::LeftButton, {}, QPoint(50, 5));
  EXPECT_TRUE(journal_.empty());
}

// While autoplay runs, the start button that started it reports itself
// checked to screen readers (the announcement of each change:
// accessibility_test); on screen nothing changes.
TEST_F(FormTest, TheStartButtonOfARunningAutoplayReportsItselfChecked) {
  // Only the two start buttons may be checkable. The result joins the names of the checked
  // buttons, so "" means none is checked.
  const auto checked = [&] {
    std::string out;
    for (const char* name : {"Image1", "Image2", "Image3", "Image4", "Image5"}) {
      const QAccessible::State state =
          QAccessible::queryAccessibleInterface(form_->findChild<QWidget*>(name))->state();
      EXPECT_EQ(state.checkable, std::string(name) == "Image3" || std::string(name) == "Image4")
          << name;
      if (state.checked) out += name;
    }
    return out;
  };
  const struct {
    const char* click;
    const char* checked;  // afterwards
  } steps[] = {
      {"Image3", "Image3"}, {"Image3", "Image3"},  // started again: still running
      {"Image2", "Image3"}, {"Image4", "Image4"}, {"Image5", ""}, {"Image5", ""},
      {"Image4", "Image4"}, {"Image1", ""},  // the exit ends autoplay with the window
  };
  EXPECT_EQ(checked(), "");
  // Each step's screenshot is compared pixel for pixel with this one, so the checked state must
  // never reach the screen.
  const QImage untouched = form_->grab().toImage();
  for (const auto& step : steps) {
    QTest::mouseClick(form_->findChild<QWidget*>(step.click), Qt::LeftButton);
    EXPECT_EQ(checked(), step.checked) << "after " << step.click;
    EXPECT_TRUE(form_->grab().toImage() == untouched) << "drawn anew after " << step.click;
  }
}

// Clicks and double-clicks on every non-button picture, and on the bare form at (2,2), must add
// nothing to the journal.
TEST_F(FormTest, TheBannersTheEmptyPictureAndTheBackgroundDoNothing) {
  for (const char* name : {"Image6", "Image7", "Image8"}) {
    QTest::mouseClick(form_->findChild<QWidget*>(name), Qt::LeftButton);
    doubleClick(form_->findChild<QWidget*>(name));
  }
  QTest::mouseClick(form_.get(), Qt::LeftButton, {}, QPoint(2, 2));
  doubleClick(form_.get(), QPoint(2, 2));
  EXPECT_TRUE(journal_.empty());
}

// holdMode makes the fake device keep reporting play mode. Waiting 1150 ms lets at least one 1000
// ms tick fire, and the tick's first access is a read of Mode.
TEST_F(FormTest, TheTimerTicksRunTheAutoplayStep) {
  device_.holdMode(MCI_MODE_PLAY);
  QTest::mouseClick(form_->findChild<QWidget*>("Image3"), Qt::LeftButton);
  journal_.clear();
  QTest::qWait(1150);
  ASSERT_FALSE(journal_.empty());
  EXPECT_EQ(journal_.front(), test::read("MMControl1", "Mode", std::int32_t{MCI_MODE_PLAY}));
}

// The message goes to stderr with the command's name as prefix. The box is not modal, so the click
// on Image3 still reaches the window and opens the device.
TEST_F(FormTest, AFailedLaunchIsReportedAndThePlayerGoesOn) {
  launcher_.failing = true;
  testing::internal::CaptureStderr();
  QTest::mouseClick(form_->findChild<QWidget*>("Image2"), Qt::LeftButton);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("mumblecrates: Image2_Click:"), std::string::npos) << err;
  // The user sees it in the window too, in a box that blocks nothing.
  auto* notice = form_->findChild<QMessageBox*>();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_FALSE(notice->isModal());
  QTest::mouseClick(form_->findChild<QWidget*>("Image3"), Qt::LeftButton);
  EXPECT_EQ(devicePuts(u"Open"), 1);
}

// run executes each body and catches what it throws. Each failure goes to stderr, and the next run
// still executes. Of the two failures, only the Image2_Click launch failure reaches the notice
// callback.
TEST(CommandDispatcher, AFailureStopsItsCommandIsReportedAndTheNextCommandRuns) {
  std::vector<std::string> notices;
  CommandDispatcher dispatcher([&](const std::string& command, const std::string& what) {
    notices.push_back(command + ": " + what);
  });
  std::vector<int> steps;
  testing::internal::CaptureStderr();
  dispatcher.run("Timer1_Timer", [&] {
    steps.push_back(1);
    // Step 1 is recorded before the throw, which shows the body ran up to its failure.
    throw ControlFailure("File1.ListIndex = 5: no such entry");
  });
  dispatcher.run("Image2_Click", [&] { throw LaunchFailure("xdg-open is not on PATH"); });
  dispatcher.run("Image5_Click", [&] { steps.push_back(2); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
  EXPECT_EQ(err,
            "mumblecrates: Timer1_Timer: File1.ListIndex = 5: no such entry\n"
            "mumblecrates: Image2_Click: xdg-open is not on PATH\n");
  // Only what the user asked for and could not get is shown in the window.
  EXPECT_EQ(notices, std::vector<std::string>{"Image2_Click: xdg-open is not on PATH"});
  // After close(), run no longer executes bodies, so steps stays at two.
  dispatcher.close();
  dispatcher.run("Image3_Click", [&] { steps.push_back(3); });
  EXPECT_EQ(steps.size(), 2u);
}

// With tracing on, stderr must hold only stamp lines. Each stamp's time must fall between the two
// clock readings, within a thousandth of a millisecond on either side.
TEST_F(FormTest, WithTracingOnEachCommandIsStampedBeforeAndAfterAndNothingElse) {
  TestSwitches switches;
  switches.trace = true;
  build(switches);
  testing::internal::CaptureStderr();
  const double before = traceClockMilliseconds();
  QTest::mouseClick(form_->findChild<QWidget*>("Image5"), Qt::LeftButton);
  // runCommand starts a command by its name with no event, and it must be stamped just like a
  // clicked command.
  form_->runCommand("File1_DblClick");
  const double after = traceClockMilliseconds();
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> stamps;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const auto stamp = parseTraceLine(line);
    ASSERT_TRUE(stamp) << "not a stamp: " << line;
    EXPECT_EQ(stamp->program, "mumblecrates");
    EXPECT_GE(stamp->milliseconds, before - 0.001);
    EXPECT_LE(stamp->milliseconds, after + 0.001);
    stamps.push_back(stamp->event + " " + stamp->subject);
  }
  EXPECT_EQ(stamps, (std::vector<std::string>{"begin Image5_Click", "end Image5_Click",
                                              "begin File1_DblClick", "end File1_DblClick"}));
}

// Each wiring row's event is raised through real input, and the "begin" stamps show which commands
// ran. Exactly one command, the one in the row, must run.
TEST_F(FormTest, EachWiredEventRunsItsCommandFromTheTable) {
  dir_.write("a.wav");
  TestSwitches switches;
  switches.trace = true;
  build(switches);
  launcher_.failing = true;  // no notice box: a launch failure is still Image2's run
  std::vector<EventBinding> rows(std::begin(kEventWiring), std::end(kEventWiring));
  // The exit ends every command after it: last.
  std::stable_partition(rows.begin(), rows.end(),
                        [](const EventBinding& b) { return std::string(b.control) != "Image1"; });
  for (const EventBinding& binding : rows) {
    const std::string event = binding.event;
    // Timer rows are skipped here, since waiting for real ticks would slow every row.
    if (event == "Timer") continue;  // ticks: TheTimerTicksRunTheAutoplayStep
    testing::internal::CaptureStderr();
    if (event == "DblClick") {
      // The DblClick event goes to the list's first entry, the one file a.wav.
      doubleClick(form_->File1().viewport(), entryCentre(0));
    } else {
      auto* control = form_->findChild<QWidget*>(binding.control);
      ASSERT_NE(control, nullptr) << binding.control;
      QTest::mouseClick(control, Qt::LeftButton);
    }
    std::istringstream lines(testing::internal::GetCapturedStderr());
    std::vector<std::string> ran;
    // Only "begin" stamps count, so one command with its own end stamp gives exactly one name.
    for (std::string line; std::getline(lines, line);)
      if (const auto stamp = parseTraceLine(line); stamp && stamp->event == "begin")
        ran.push_back(stamp->subject);
    EXPECT_EQ(ran, std::vector<std::string>{binding.command}) << binding.control;
  }
}

// Exit hides the window, writes "close" to the device, then makes one sound call. After that,
// commands started by name reach none of the fakes.
TEST_F(FormTest, AfterExitNoFurtherCommandRuns) {
  QTest::mouseClick(form_->findChild<QWidget*>("Image1"), Qt::LeftButton);
  EXPECT_FALSE(form_->isVisible());
  const std::vector<Access> expected{
      test::write("MMControl1", "Command", WideText(u"close")),
      test::call("sound", "sndPlaySoundA", test::SoundArgs{"\\mumblecrates\\b.wav", 0})};
  EXPECT_EQ(journal_, expected);
  journal_.clear();
  form_->runCommand("Image3_Click");
  form_->runCommand("Timer1_Timer");
  EXPECT_TRUE(journal_.empty());
}

}  // namespace
}  // namespace mc
