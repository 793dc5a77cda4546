// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mc {
namespace {

bool flagSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && *value != '0';
}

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
    if (trace_) {
      using namespace std::chrono;
      const double now =
          duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
      std::fprintf(stderr, "%s: trace %.3f paint %s\n", program_.c_str(), now, window_.c_str());
    }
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

void watchFirstPaint(QWidget& window, const char* program) {
  const bool trace = flagSet("MUMBLECRATES_TRACE");
  const char* quit = std::getenv("MUMBLECRATES_QUIT_AFTER_PAINT");
  const int quitAfterMs = quit != nullptr && *quit != '\0' ? std::atoi(quit) : -1;
  if (!trace && quitAfterMs < 0) return;
  window.installEventFilter(new FirstPaintWatcher(window, program, trace, quitAfterMs));
}

}  // namespace mc
