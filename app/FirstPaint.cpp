// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>

#include "TraceLine.h"

namespace mc {
namespace {

class FirstPaintWatcher final : public QObject {
 public:
  FirstPaintWatcher(QWidget& window, std::function<void()> then)
      : QObject(&window), then_(std::move(then)) {
    afterPaint_.setSingleShot(true);
    afterPaint_.setInterval(0);
    QObject::connect(&afterPaint_, &QTimer::timeout, this, [this] { then_(); });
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
  std::function<void()> then_;
  QTimer afterPaint_;
};

}  // namespace

void afterFirstPaint(QWidget& window, std::function<void()> then) {
  window.installEventFilter(new FirstPaintWatcher(window, std::move(then)));
}

void watchFirstPaint(QWidget& window, const TestSwitches& switches, const char* program) {
  if (!switches.trace && switches.quitAfterPaintMs < 0) return;
  afterFirstPaint(window, [window = &window, program = std::string(program),
                           name = window.objectName().toStdString(), switches] {
    if (switches.trace) writeTraceLine(program, kTracePaint, name);
    if (switches.quitAfterPaintMs < 0) return;
    auto* quit = new QTimer(window);  // the window owns it
    quit->setSingleShot(true);
    QObject::connect(quit, &QTimer::timeout, qApp, &QCoreApplication::quit);
    quit->start(switches.quitAfterPaintMs);
  });
}

}  // namespace mc
