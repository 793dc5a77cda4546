// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <string>

#include "TraceLine.h"

namespace mc {
namespace {

class FirstPaintWatcher final : public QObject {
 public:
  FirstPaintWatcher(QWidget& window, const char* program, bool trace, int quitAfterMs)
      : QObject(&window),
        program_(program),
        window_(window.objectName().toStdString()),
        trace_(trace),
        quitAfterMs_(quitAfterMs) {
    afterPaint_.setSingleShot(true);
    afterPaint_.setInterval(0);
    QObject::connect(&afterPaint_, &QTimer::timeout, this, [this] { painted(); });
    quit_.setSingleShot(true);
    QObject::connect(&quit_, &QTimer::timeout, qApp, &QCoreApplication::quit);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      // The window's paint event comes first; its children and the flush to
      // the display follow in the same pass, before a zero timer fires.
      afterPaint_.start();
    }
    return false;
  }

 private:
  void painted() {
    if (trace_) writeTraceLine(program_, kTracePaint, window_);
    if (quitAfterMs_ >= 0) quit_.start(quitAfterMs_);
  }

  std::string program_;
  std::string window_;
  bool trace_;
  int quitAfterMs_;
  QTimer afterPaint_;
  QTimer quit_;
};

}  // namespace

void watchFirstPaint(QWidget& window, const TestSwitches& switches, const char* program) {
  if (!switches.trace && switches.quitAfterPaintMs < 0) return;
  window.installEventFilter(
      new FirstPaintWatcher(window, program, switches.trace, switches.quitAfterPaintMs));
}

}  // namespace mc
