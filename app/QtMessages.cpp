// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "QtMessages.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstdlib>

#include "EngineOptions.h"
#include "Report.h"
#include "ReportWriter.h"

namespace mc {
namespace {

void reportQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Qt has checked the message's category before calling; a pattern that
  // makes nothing of it says nothing, as with Qt's own handler.
  const QString text = qFormatLogMessage(type, context, message);
  if (!text.isNull()) report("%s", qPrintable(text));
  if (type == QtFatalMsg) {
    // Its reason is the last thing the user sees: give the writer the
    // player's stop wait to get it out, then end plainly, without a core.
    flushReports(std::chrono::steady_clock::now() + EngineOptions{}.stopWait);
    std::_Exit(1);
  }
}

}  // namespace

void routeQtMessagesToReports() { qInstallMessageHandler(reportQtMessage); }

}  // namespace mc
