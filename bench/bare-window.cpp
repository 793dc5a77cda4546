// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// bare-window: the yardstick for the player's start-up time and memory. A plain
// Qt Widgets window of the player's size with a QListWidget holding the .wav
// files of the working folder, filled the ordinary way (one item an entry,
// sorted by QDir). It answers the player's test-only start-up hooks through
// the player's own watcher (app/FirstPaint.h), stamped "bare-window: trace
// <ms> paint window".

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QWidget>

#include "FirstPaint.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  window.setWindowTitle(QStringLiteral("bare-window"));
  window.setGeometry(88, 100, 330, 244);
  window.setFixedSize(330, 244);

  auto* list = new QListWidget(&window);
  list->setGeometry(77, 115, 183, 71);
  list->addItems(
      QDir(QStringLiteral("."))
          .entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name | QDir::IgnoreCase));

  mc::watchFirstPaint(window, mc::TestSwitches::fromEnvironment(), "bare-window");

  window.show();
  return QApplication::exec();
}
