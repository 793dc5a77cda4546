// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A picture control (Image1..Image8): draws its picture at the picture's own
// size, with no border and no focus, and reports a left-button click anywhere
// in its rectangle (transparent pixels too). A double-click is one click and
// then nothing more.

#include <QImage>
#include <QWidget>

#include <functional>

namespace mc {

class PictureControl final : public QWidget {
 public:
  PictureControl(const QString& name, QImage picture, const QString& toolTip, QWidget* parent);

  // Runs on a click; without a handler a click does nothing.
  void onClick(std::function<void()> handler) { click_ = std::move(handler); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
  std::function<void()> click_;
  bool pressed_ = false;
};

}  // namespace mc
