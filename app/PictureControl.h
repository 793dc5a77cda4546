// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A picture control (Image1..Image8): draws its picture at the picture's own
// size, with no border, and reports a left-button click anywhere in its
// rectangle (transparent pixels too). A double-click is one click and then
// nothing more.
//
// A picture with a click command is a button for the keyboard as well: Tab
// reaches it (a click never gives it the focus), the key table's button keys
// run its command, and while it has the focus a dotted mark rims it. The
// mark is the only thing drawn beyond the picture, so a mouse user, who never
// focuses a picture, sees the picture alone.
//
// For screen readers a button may also carry the key that presses it
// anywhere in the window, and a checked state (a start button while its
// autoplay runs); neither shows on screen.

#include <QImage>
#include <QWidget>

#include <functional>

namespace mc {

class PictureControl final : public QWidget {
 public:
  PictureControl(const QString& name, QImage picture, const QString& toolTip, QWidget* parent);

  // Runs on a click and makes the picture a button; without a handler a
  // click does nothing and the keyboard passes the picture by.
  void onClick(std::function<void()> handler);

  bool isButton() const { return static_cast<bool>(click_); }
  // Runs the button's command once, as a click does (screen readers' press).
  void press();

  // The window-wide key that presses it, as the manual writes it; empty if
  // none.
  void setShortcutName(const QString& name) { shortcutName_ = name; }
  const QString& shortcutName() const { return shortcutName_; }

  // A checkable button reports whether it is checked; a change is
  // announced to assistive technology. Nothing is drawn differently.
  void setCheckable(bool checkable) { checkable_ = checkable; }
  bool isCheckable() const { return checkable_; }
  void setChecked(bool checked);
  bool isChecked() const { return checked_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QImage picture_;
  std::function<void()> click_;
  bool pressed_ = false;
  QString shortcutName_;
  bool checkable_ = false;
  bool checked_ = false;
};

}  // namespace mc
