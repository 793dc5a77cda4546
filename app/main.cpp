// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// mumblecrates: a sound-clip player for the .wav clips of the working folder.

#include <QApplication>

#include "FirstPaint.h"
#include "Form1.h"
#include "MediaStack.h"
#include "Platform.h"

int main(int argc, char* argv[]) {
  mc::rememberStartingEnvironment();  // before the player changes its own, for the help video
  if (!mc::preparePlatform()) return 1;
  QApplication app(argc, argv);
  mc::MediaStack media;
  mc::Form1 form(media.services(), ".");
  mc::watchFirstPaint(form);  // test-only, off unless its variables are set
  form.show();
  return QApplication::exec();
}
