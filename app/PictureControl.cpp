// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PictureControl.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

#include "KeyTable.h"

namespace mc {
namespace {

// The clip list's text colour: light grey, plain on the black window.
constexpr QColor kFocusMarkColour(192, 192, 192);

}  // namespace

PictureControl::PictureControl(const QString& name, QImage picture, const QString& toolTip,
                               QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)) {
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  if (!toolTip.isEmpty()) setToolTip(toolTip);
}

void PictureControl::onClick(std::function<void()> handler) {
  click_ = std::move(handler);
  setFocusPolicy(click_ ? Qt::TabFocus : Qt::NoFocus);
}

void PictureControl::press() {
  if (click_) click_();
}

void PictureControl::setChecked(bool checked) {
  if (!checkable_ || checked == checked_) return;
  checked_ = checked;
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void PictureControl::paintEvent(QPaintEvent*) {
  if (picture_.isNull() && !hasFocus()) return;
  QPainter painter(this);
  // Pixel art: on a high-density screen each pixel grows into a sharp block.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (!picture_.isNull()) painter.drawImage(QRect(QPoint(0, 0), picture_.size()), picture_);
  if (hasFocus()) {
    painter.setPen(QPen(kFocusMarkColour, 0, Qt::DotLine));  // 0: one pixel wide
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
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

void PictureControl::keyPressEvent(QKeyEvent* event) {
  if (isButton() && keyBound(KeyPlace::FocusedButton, *event)) {
    if (!event->isAutoRepeat()) press();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Only the keyboard focuses a picture, so the mark follows the focus alone.
void PictureControl::focusInEvent(QFocusEvent*) { update(); }
void PictureControl::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace mc
