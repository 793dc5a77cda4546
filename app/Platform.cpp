// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Platform.h"

#include <QByteArray>
#include <QtGlobal>

#include "Report.h"

namespace mc {

// An unset or empty QT_QPA_PLATFORM becomes xcb; any platform the user named stands.
bool preparePlatform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  // Any xcb-prefixed platform needs DISPLAY; without one this reports and fails here rather than
  // inside Qt.
  if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    report("no X display to open the window on (DISPLAY is not set)");
    return false;
  }
  return true;
}

}  // namespace mc
