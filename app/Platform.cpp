// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Platform.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdlib>

#include "Report.h"

namespace mc {
namespace {

void reportQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  report("%s", qPrintable(message));
  // A fatal error ends the program plainly, without a core dump.
  if (type == QtFatalMsg) std::_Exit(1);
}

}  // namespace

bool preparePlatform() {
  qInstallMessageHandler(reportQtMessage);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    report("no X display to open the window on (DISPLAY is not set)");
    return false;
  }
  return true;
}

}  // namespace mc
