// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// mumblecrates: a sound-clip player for the .wav clips of the working folder.

#include <QApplication>

#include "CommandLine.h"
#include "FirstPaint.h"
#include "Form1.h"
#include "MediaStack.h"
#include "Platform.h"
#include "QtMessages.h"
#include "ReportWriter.h"
#include "StartingEnvironment.h"
#include "TestSwitches.h"

int main(int argc, char* argv[]) {
  if (const auto status = mc::handleCommandLine(argc, argv)) return *status;
  mc::rememberStartingEnvironment();  // before the player changes its own, for the help video
  mc::routeQtMessagesToReports();     // Qt's messages are reports like the player's
  if (!mc::preparePlatform()) return 1;
  // From here on no thread waits on standard error. Not sooner: the
  // messages of the early returns above must be out before the program ends.
  mc::startReportWriter();
  int qtArgc = 1;  // the arguments are ours: none reaches Qt as an option of its own
  QApplication app(qtArgc, argv);
  const auto switches = mc::TestSwitches::fromEnvironment();
  mc::MediaStack media;
  mc::Form1 form(media.services(), ".", switches);
  mc::watchFirstPaint(form, switches);  // test-only, off unless its variables are set
  // The decoders (and the alert's decoding) start once the window shows.
  mc::afterFirstPaint(form, [&media] { media.clips.start(); });
  form.show();
  return QApplication::exec();
}
