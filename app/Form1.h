// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Form1, the player's only window: borderless, fixed at its place and size,
// holding the clip list, the banners and the picture buttons. Its events run
// the commands, one at a time, through the dispatcher.

#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

#include "ClipList.h"
#include "CommandDispatcher.h"
#include "Commands.h"
#include "Controls.h"
#include "PictureControl.h"
#include "PictureTable.h"
#include "PollTimer.h"
#include "TestSwitches.h"

namespace mc {

// The media services the window's commands use; owned outside the window.
struct FormServices {
  MciControl& MMControl1;
  SoundCall& sound;
  ProgramLauncher& launcher;
};

class Form1 final : public QWidget, private ProgramControl {
 public:
  // Builds the window and its controls; the clip list is read from
  // clipDirectory, the working directory in the real program. The test
  // switches are all off unless given.
  Form1(FormServices services, const std::string& clipDirectory, const TestSwitches& switches = {});

  // Runs a command of the event wiring (kEventWiring) by its name, e.g.
  // "Image3_Click", through the dispatcher as its event does.
  void runCommand(std::string_view command);

  // Test-only: the controls the tests drive and read back.
  ClipList& File1() { return *file1_; }
  PollTimer& Timer1() { return timer1_; }

  // The controls a screen reader meets, in order (PictureTable.h): the
  // banners, the clip list, the picture buttons.
  std::vector<QWidget*> readingOrder() const;

 private:
  void End() override;
  void createPictures();
  void stackControls();
  void wireEvents();
  void wireKeys();
  void showAutoplay();
  // The pictures that have a position of the kind asked for (stacking,
  // reading or Tab), with the clip list at its own (0: left out), in order.
  std::vector<QWidget*> ordered(int PictureRow::*position, int clipListPosition = 0) const;
  void dispatch(const EventBinding& binding);
  void showNotice(const std::string& command, const std::string& what);

  CommandDispatcher dispatcher_;
  QWidget* mmControl1_;
  PollTimer timer1_;
  ClipList* file1_;
  std::vector<PictureControl*> pictures_;  // one a row of kPictures, in its order
  PlayerControls controls_;
};

}  // namespace mc
