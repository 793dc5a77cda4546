// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The window worked with the keyboard alone, by real Qt key events on the
// offscreen platform, with recording stand-ins for the media services: each
// key must run exactly what the mouse runs on its control, and a mouse user
// must see and get nothing new.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "Form1.h"
#include "FormOnFakes.h"
#include "KeyTable.h"
#include "PictureTable.h"
#include "RecordingControls.h"
#include "TempDir.h"

namespace mc {
namespace {

using test::Journal;

class KeyboardTest : public test::FormOnFakes {
 protected:
  void SetUp() override {
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) dir_.write(name);
    build();
  }

  // (Re)builds the window, active and with the list focused, journal empty.
  void build() { FormOnFakes::build({}, Shown::Active); }

  QWidget* control(const char* name) { return form_->findChild<QWidget*>(name); }

  // A key as the keyboard sends it: to whatever has the focus.
  static void press(QKeyCombination key) {
    QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
  }

  // What a mouse click on the control runs, from a fresh window.
  Journal clickJournal(const char* name) {
    build();
    QTest::mouseClick(control(name), Qt::LeftButton);
    Journal seen = journal_;
    build();
    return seen;
  }
};

TEST_F(KeyboardTest, ReturnOrEnterOnTheListPlaysTheSelectedClipAsADoubleClickDoes) {
  const Journal playTwo{test::call("sound", "sndPlaySoundA", test::SoundArgs{"two.wav", 1})};
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    build();
    ClipList& list = form_->File1();
    // Nothing selected: nothing happens, not even the alert sound.
    QTest::keyClick(&list, key);
    EXPECT_TRUE(journal_.empty()) << key;
    EXPECT_EQ(list.ListIndex(), -1);

    // The first moving key selects the first entry; the next goes to the
    // end: "two.wav", last in name order.
    QTest::keyClick(&list, Qt::Key_End);
    QTest::keyClick(&list, Qt::Key_End);
    ASSERT_EQ(list.ListIndex(), 2);
    QTest::keyClick(&list, key);
    EXPECT_EQ(journal_, playTwo) << key;
    // A held key repeats: still one clip for one press.
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&list, &repeat);
    EXPECT_EQ(journal_, playTwo) << key;
    EXPECT_EQ(list.ListIndex(), 2);
  }
  // The keypad's Enter is Enter.
  journal_.clear();
  QTest::keyClick(&form_->File1(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(journal_, playTwo);
}

TEST_F(KeyboardTest, TabWalksTheListAndTheButtonsInOrderAndBack) {
  const struct {
    QKeyCombination key;
    std::vector<std::string> visits;
  } walks[] = {
      {Qt::Key_Tab, {"Image2", "Image3", "Image4", "Image5", "Image1", "File1"}},
      {Qt::SHIFT | Qt::Key_Backtab, {"Image1", "Image5", "Image4", "Image3", "Image2", "File1"}},
  };
  for (const auto& walk : walks) {
    ASSERT_EQ(QApplication::focusWidget(), &form_->File1());
    for (const std::string& expected : walk.visits) {
      press(walk.key);
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), expected)
          << QKeySequence(walk.key).toString().toStdString();
    }
  }
  EXPECT_TRUE(journal_.empty()) << "moving the focus ran a command";
}

TEST_F(KeyboardTest, AFocusedButtonRunsItsOwnCommandOncePerKey) {
  const struct {
    const char* button;
    int tabs;  // from the list
  } buttons[] = {{"Image2", 1}, {"Image3", 2}, {"Image4", 3}, {"Image5", 4}, {"Image1", 5}};
  for (const auto& b : buttons) {
    const Journal byMouse = clickJournal(b.button);
    ASSERT_FALSE(byMouse.empty()) << b.button;
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
      build();
      for (int i = 0; i < b.tabs; ++i) press(Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), control(b.button));
      QTest::keyClick(control(b.button), key);
      EXPECT_EQ(journal_, byMouse) << b.button << " " << key;
    }
  }
}

TEST_F(KeyboardTest, F1CtrlQAndEscapeRunTheHelpExitAndStopCommands) {
  const struct {
    QKeyCombination key;
    const char* button;
    const char* written;  // as the button's press action tells screen readers
    bool holdable;        // held down, it runs once (the exit ends the window: no hold)
  } keys[] = {{Qt::Key_F1, "Image2", "F1", true},
              {Qt::CTRL | Qt::Key_Q, "Image1", "Ctrl+Q", false},
              {Qt::Key_Escape, "Image5", "Escape", true}};
  for (const auto& k : keys) {
    const std::string name = QKeySequence(k.key).toString().toStdString();
    const Journal byMouse = clickJournal(k.button);
    ASSERT_FALSE(byMouse.empty()) << k.button;
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(control(k.button));
    ASSERT_TRUE(button != nullptr && button->actionInterface() != nullptr) << k.button;
    EXPECT_EQ(
        button->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
        QStringList{k.written})
        << k.button;
    // From the list, where the focus starts, and from a focused button.
    for (int tabs : {0, 2}) {
      build();
      for (int i = 0; i < tabs; ++i) press(Qt::Key_Tab);
      press(k.key);
      EXPECT_EQ(journal_, byMouse) << name << " after " << tabs << " tabs";
      if (!k.holdable) continue;
      // The key's repeats while it is held: nothing more.
      for (int i = 0; i < 3; ++i)
        QTest::simulateEvent(QApplication::focusWidget(), true, k.key.key(),
                             k.key.keyboardModifiers(), QString(), true);
      EXPECT_EQ(journal_, byMouse) << name << " held";
    }
  }
  // Escape stops autoplay: its ticks end.
  build();
  QTest::mouseClick(control("Image3"), Qt::LeftButton);
  ASSERT_TRUE(form_->Timer1().enabled());
  press(Qt::Key_Escape);
  EXPECT_FALSE(form_->Timer1().enabled());
}

// The mark shows where the keyboard's focus is; the mouse never makes it.
TEST_F(KeyboardTest, OnlyTheKeyboardFocusesAPictureAndDrawsItsMark) {
  ClipList& list = form_->File1();
  const QImage untouched = form_->grab().toImage();

  // Image1 is left out: its click ends the window.
  for (const char* button : {"Image2", "Image3", "Image4", "Image5"}) {
    QTest::mouseClick(control(button), Qt::LeftButton);
    form_->Timer1().setEnabled(false);  // no tick may change the list meanwhile
    EXPECT_EQ(QApplication::focusWidget(), &list) << button;
    EXPECT_TRUE(form_->grab().toImage() == untouched) << "a click on " << button << " drew";
  }

  // Tab: a light grey dotted rim on the help button; beyond it only the
  // list, which shows that it lost the focus, may change.
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), control("Image2"));
  const QImage marked = form_->grab().toImage();
  const QRect help = control("Image2")->geometry();
  int rim = 0;
  for (int y = 0; y < marked.height(); ++y) {
    for (int x = 0; x < marked.width(); ++x) {
      if (marked.pixel(x, y) == untouched.pixel(x, y) || list.geometry().contains(x, y)) continue;
      const bool onRim = help.contains(x, y) && (x == help.left() || x == help.right() ||
                                                 y == help.top() || y == help.bottom());
      ASSERT_TRUE(onRim) << "changed off the rim at " << x << "," << y;
      EXPECT_EQ(QColor(marked.pixel(x, y)), QColor(192, 192, 192)) << x << "," << y;
      ++rim;
    }
  }
  EXPECT_GE(rim, 2 * 32 / 3) << "no visible mark";

  // Round the whole way back to the list (the list and every picture with a
  // Tab position, one Tab already pressed): the window is as it was.
  const auto tabStops = 1 + std::count_if(std::begin(kPictures), std::end(kPictures),
                                          [](const PictureRow& row) { return row.tab > 0; });
  for (auto i = 1; i < tabStops; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), &list);
  EXPECT_TRUE(form_->grab().toImage() == untouched);
}

// The manual page and the README list every key of the table.
TEST(KeyDocumentation, TheManualPageAndTheReadmeNameEveryKey) {
  const struct {
    const char* file;
    const char* sectionStart;  // the keys' section, up to the next heading
    const char* nextHeading;
  } documents[] = {
      {MUMBLECRATES_SOURCE_DIR "/README.md", "\n### Keys\n", "\n#"},
      {MUMBLECRATES_SOURCE_DIR "/packaging/mumblecrates.1.in", "\n.SS Keys\n", "\n.S"},
  };
  for (const auto& d : documents) {
    std::ifstream in(d.file);
    ASSERT_TRUE(in) << "cannot read " << d.file;
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find(d.sectionStart);
    ASSERT_NE(start, std::string::npos) << d.file << " has no keys section";
    const std::string section = all.substr(start, all.find(d.nextHeading, start + 1) - start);
    for (const KeyBinding& binding : kKeyTable) {
      // The key's name standing alone, not inside a longer one (Tab in Shift+Tab).
      const std::regex alone("(^|[^+\\w])" +
                             std::regex_replace(binding.written, std::regex("\\+"), "\\+") +
                             "($|[^+\\w])");
      EXPECT_TRUE(std::regex_search(section, alone)) << d.file << " misses " << binding.written;
    }
  }
}

}  // namespace
}  // namespace mc
