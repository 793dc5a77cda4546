// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PictureControl.h"

#include <QMouseEvent>
#include <QPainter>

namespace mc {

PictureControl::PictureControl(const QString& name, QImage picture, const QString& toolTip,
                               QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)) {
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  if (!toolTip.isEmpty()) setToolTip(toolTip);
}

void PictureControl::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  // Pixel art: on a high-density screen each pixel grows into a sharp block.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(QPoint(0, 0), picture_.size()), picture_);
}

void PictureControl::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click && click_) click_();
}

void PictureControl::mouseDoubleClickEvent(QMouseEvent*) {
  // The double-click's second press: no click follows its release.
  pressed_ = false;
}

}  // namespace mc
