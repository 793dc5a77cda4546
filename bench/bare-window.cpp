// bare-window: the yardstick for the player's start-up time and memory. A plain
// Qt Widgets window of the player's size with a QListWidget holding the .wav
// files of the working folder, filled the ordinary way (one item an entry,
// sorted by QDir). It answers the player's test-only start-up hooks:
// MUMBLECRATES_TRACE=1 stamps "bare-window: trace <ms> paint" once the first
// frame is on the display, MUMBLECRATES_QUIT_AFTER_PAINT=<ms> quits that long
// after it.

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint final : public QObject {
 public:
  FirstPaint(QWidget& window, bool trace, int quitAfterMs)
      : QObject(&window), trace_(trace), quitAfterMs_(quitAfterMs) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] { painted(); });
    }
    return false;
  }

 private:
  void painted() {
    if (trace_) {
      using namespace std::chrono;
      const double now =
          duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
      std::fprintf(stderr, "bare-window: trace %.3f paint\n", now);
    }
    if (quitAfterMs_ >= 0) QTimer::singleShot(quitAfterMs_, qApp, &QCoreApplication::quit);
  }

  bool trace_;
  int quitAfterMs_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare-window"));
  window.setGeometry(88, 100, 330, 244);
  window.setFixedSize(330, 244);

  auto* list = new QListWidget(&window);
  list->setGeometry(77, 115, 183, 71);
  list->addItems(
      QDir(QStringLiteral("."))
          .entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name | QDir::IgnoreCase));

  const char* trace = std::getenv("MUMBLECRATES_TRACE");
  const char* quit = std::getenv("MUMBLECRATES_QUIT_AFTER_PAINT");
  const bool traced = trace != nullptr && *trace != '\0' && *trace != '0';
  const int quitAfterMs = quit != nullptr && *quit != '\0' ? std::atoi(quit) : -1;
  if (traced || quitAfterMs >= 0)
    window.installEventFilter(new FirstPaint(window, traced, quitAfterMs));

  window.show();
  return QApplication::exec();
}
