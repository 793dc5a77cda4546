// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Form1.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QShortcut>

#include <stdexcept>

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
  wireEvents();
  wireKeys();

  // Stacking: the clip list above every picture, and among the pictures the
  // first in the table on top.
  for (int n = 1; n <= 8; ++n) images_[static_cast<std::size_t>(n)]->raise();
  file1_->raise();
  file1_->setFocus(Qt::OtherFocusReason);
}

void Form1::createPictures() {
  struct Picture {
    int number;
    TwipsRect place;
    const char* resource;
    const char* toolTip;
    const char* words;  // the banner's lettering, its name for screen readers
  };
  // Image8 first: the window creates the pictures from the top of the stack.
  const Picture pictures[] = {
      {8, layout::Image8, ":/assets/Image8.bmp", nullptr, "Clip Player"},
      {7, layout::Image7, ":/assets/Image7.jpg", nullptr, "mumblecrates"},
      {6, layout::Image6, nullptr, nullptr, nullptr},
      {5, layout::Image5, ":/assets/Image5.ico", "Stop AutoPlay", nullptr},
      {4, layout::Image4, ":/assets/Image4.ico", "Play files with  delay", nullptr},
      {3, layout::Image3, ":/assets/Image3.ico", "Play files with NO delay", nullptr},
      {2, layout::Image2, ":/assets/Image2.ico", "HELP I need HELP!!!", nullptr},
      {1, layout::Image1, ":/assets/Image1.ico", "Exit the Player", nullptr},
  };
  for (const Picture& p : pictures) {
    const QRect place = p.place.toPixels();
    QImage image = p.resource != nullptr
                       ? loadPicture(QString::fromLatin1(p.resource), place.size())
                       : QImage();
    auto* control =
        new PictureControl(QStringLiteral("Image%1").arg(p.number), std::move(image),
                           p.toolTip != nullptr ? QString::fromUtf8(p.toolTip) : QString(), this);
    control->setGeometry(place);
    // A button is named by its tooltip, a banner by its words.
    const char* name = p.toolTip != nullptr ? p.toolTip : p.words;
    if (name != nullptr) control->setAccessibleName(QString::fromUtf8(name));
    images_[static_cast<std::size_t>(p.number)] = control;
  }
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
      for (PictureControl* picture : images_)
        if (picture != nullptr && picture->objectName() == QLatin1String(binding.control))
          picture->onClick(run);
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

std::vector<QWidget*> Form1::readingOrder() const {
  return {images_[8], images_[7], file1_,     images_[2],
          images_[3], images_[4], images_[5], images_[1]};
}

void Form1::wireKeys() {
  // Tab walks the controls that take the focus in reading order, and from
  // the last back to the list.
  QWidget* previous = nullptr;
  for (QWidget* control : readingOrder()) {
    if ((control->focusPolicy() & Qt::TabFocus) == 0) continue;
    if (previous != nullptr) setTabOrder(previous, control);
    previous = control;
  }
  // The window-wide keys press the picture button they name.
  for (const KeyBinding& binding : kKeyTable) {
    if (binding.place != KeyPlace::Window || *binding.control == '\0') continue;
    for (int n = 1; n <= 5; ++n) {
      PictureControl* button = images_[static_cast<std::size_t>(n)];
      if (button->objectName() != QLatin1String(binding.control)) continue;
      auto* shortcut = new QShortcut(QKeySequence(binding.key), this);
      shortcut->setAutoRepeat(false);
      QObject::connect(shortcut, &QShortcut::activated, button, [button] { button->press(); });
    }
  }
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
