// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Form1.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QShortcut>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Accessibility.h"
#include "ClipDirectory.h"
#include "ControlTable.h"
#include "KeyTable.h"
#include "Report.h"
#include "WindowHints.h"

namespace mc {
namespace {

// The image of an icon or picture resource at the given size (an .ico holds
// several sizes), or its first image.
QImage loadPicture(const QString& resource, QSize size = {}) {
  QImageReader reader(resource);
  QImage first;
  for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    QImage image = reader.read();
    if (first.isNull()) first = image;
    if (size.isValid() && image.size() == size) return image;
  }
  if (first.isNull())
    report("picture %s: %s", qPrintable(resource), qPrintable(reader.errorString()));
  return first;
}

QIcon loadIcon(const QString& resource) {
  QIcon icon;
  QImageReader reader(resource);
  for (int i = 0; i < reader.imageCount(); ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    icon.addPixmap(QPixmap::fromImage(reader.read()));
  }
  return icon;
}

ClipListing readClipList(const std::string& directory) {
  ClipListing listing = listClips(directory);
  if (!listing.problem.empty()) report("%s", listing.problem.c_str());
  return listing;
}

}  // namespace

Form1::Form1(FormServices services, const std::string& clipDirectory, const TestSwitches& switches)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      dispatcher_([this](const std::string& c, const std::string& w) { showNotice(c, w); },
                  switches.trace),
      mmControl1_(new QWidget(this)),
      timer1_(switches.pollDivisor),
      file1_(new ClipList(readClipList(clipDirectory).names, this)),
      controls_{*file1_, timer1_, services.MMControl1, services.sound, services.launcher, *this} {
  installAccessibility();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  // The title is the window's old name; a listener hears what it is.
  setAccessibleName(QStringLiteral("mumblecrates, Form1"));
  setWindowIcon(loadIcon(QStringLiteral(":/assets/Form1.ico")));
  const QRect place = layout::Form1.toPixels();
  setGeometry(place);
  setFixedSize(place.size());
  // The window-frame colour: black, so the banners' black grounds merge in.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::black);
  setPalette(colours);
  setAutoFillBackground(true);
  setSkipTaskbar(*this);
  allowOnlyClosing(*this);

  // The controls, in the order the window's description holds them.
  // The device's place on the window, hidden for the whole run.
  mmControl1_->setObjectName(QStringLiteral("MMControl1"));
  mmControl1_->setGeometry(layout::MMControl1.toPixels());
  mmControl1_->setFocusPolicy(Qt::NoFocus);
  mmControl1_->hide();

  file1_->setObjectName(QStringLiteral("File1"));
  file1_->setGeometry(layout::File1.toPixels());
  file1_->setAccessibleName(QStringLiteral("Clips"));

  createPictures();
  stackControls();
  wireEvents();
  wireKeys();
  timer1_.onChange([this] { showAutoplay(); });
  file1_->setFocus(Qt::OtherFocusReason);
}

void Form1::createPictures() {
  for (const PictureRow& row : kPictures) {
    const QRect place = row.place.toPixels();
    QImage image = row.picture != nullptr
                       ? loadPicture(QString::fromLatin1(row.picture), place.size())
                       : QImage();
    const QString toolTip = row.toolTip != nullptr ? QString::fromUtf8(row.toolTip) : QString();
    auto* control =
        new PictureControl(QString::fromLatin1(row.name), std::move(image), toolTip, this);
    control->setGeometry(place);
    const char* name = row.toolTip != nullptr ? row.toolTip : row.words;
    if (name != nullptr) control->setAccessibleName(QString::fromUtf8(name));
    if (row.shortcut != nullptr)
      control->setShortcutName(QString::fromLatin1(row.shortcut->written));
    control->setCheckable(row.autoplayPoll != 0);
    pictures_.push_back(control);
  }
}

void Form1::stackControls() {
  // From the bottom up, each raised above those before it; the clip list
  // last, above them all.
  const std::vector<QWidget*> topDown = ordered(&PictureRow::stacking);
  for (auto picture = topDown.rbegin(); picture != topDown.rend(); ++picture) (*picture)->raise();
  file1_->raise();
}

void Form1::wireEvents() {
  for (const EventBinding& binding : kEventWiring) {
    auto run = [this, &binding] { dispatch(binding); };
    const std::string_view event = binding.event;
    if (event == "Timer") {
      timer1_.onTick(run);
    } else if (event == "DblClick") {
      file1_->onDoubleClick(run);
      // The list's play key runs the double-click's own command.
      file1_->onPlayKey(run);
    } else {
      for (PictureControl* picture : pictures_)
        if (picture->objectName() == QLatin1String(binding.control)) picture->onClick(run);
    }
  }
}

void Form1::dispatch(const EventBinding& binding) {
  dispatcher_.run(binding.command, [this, &binding] { binding.run(controls_); });
}

void Form1::runCommand(std::string_view command) {
  for (const EventBinding& binding : kEventWiring)
    if (command == binding.command) return dispatch(binding);
  throw std::invalid_argument("no command " + std::string(command));
}

std::vector<QWidget*> Form1::ordered(int PictureRow::*position, int clipListPosition) const {
  std::vector<std::pair<int, QWidget*>> placed;
  if (clipListPosition > 0) placed.emplace_back(clipListPosition, file1_);
  for (std::size_t i = 0; i < pictures_.size(); ++i)
    if (kPictures[i].*position > 0) placed.emplace_back(kPictures[i].*position, pictures_[i]);
  std::sort(placed.begin(), placed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QWidget*> out;
  out.reserve(placed.size());
  for (const auto& [at, control] : placed) out.push_back(control);
  return out;
}

std::vector<QWidget*> Form1::readingOrder() const {
  return ordered(&PictureRow::reading, kClipListReading);
}

void Form1::wireKeys() {
  // Tab walks the controls in Tab order, and from the last back to the list;
  // a button left out of it never takes the focus.
  QWidget* previous = nullptr;
  for (QWidget* control : ordered(&PictureRow::tab, kClipListTab)) {
    if (previous != nullptr) setTabOrder(previous, control);
    previous = control;
  }
  for (std::size_t i = 0; i < pictures_.size(); ++i)
    if (kPictures[i].tab == 0) pictures_[i]->setFocusPolicy(Qt::NoFocus);
  // A button's shortcut presses it, once however long the key is held.
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    if (kPictures[i].shortcut == nullptr) continue;
    PictureControl* button = pictures_[i];
    auto* shortcut = new QShortcut(QKeySequence(kPictures[i].shortcut->key), this);
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] { button->press(); });
  }
}

void Form1::showAutoplay() {
  // Autoplay runs at the poll period its start button set.
  for (std::size_t i = 0; i < pictures_.size(); ++i)
    pictures_[i]->setChecked(timer1_.enabled() && kPictures[i].autoplayPoll != 0 &&
                             timer1_.interval() == kPictures[i].autoplayPoll);
}

void Form1::End() {
  dispatcher_.close();
  timer1_.setEnabled(false);
  hide();
  QCoreApplication::exit(0);
}

void Form1::showNotice(const std::string& command, const std::string& what) {
  // Not modal: autoplay and the window go on while it shows.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("mumblecrates"),
                              QString::fromStdString(what), QMessageBox::Ok, this);
  box->setObjectName(QString::fromLatin1(command.c_str()) + QStringLiteral("Notice"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

}  // namespace mc
