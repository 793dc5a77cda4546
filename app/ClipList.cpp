// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ClipList.h"

#include <QMouseEvent>

#include <string>

#include "KeyTable.h"

namespace mc {

ClipList::ClipList(std::vector<std::string> names, QWidget* parent)
    : QListView(parent), model_(std::move(names)) {
  setModel(&model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);  // a folder of thousands of clips lays out at once
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
  setToolTip(QStringLiteral("Double CLick on file to play just that file."));
  // Desktop colour behind the entries, scroll-bar colour for their text.
  QPalette colours = palette();
  colours.setColor(QPalette::Base, QColor(0, 128, 128));
  colours.setColor(QPalette::Text, QColor(192, 192, 192));
  setPalette(colours);
}

WideText ClipList::FileName() {
  const int row = ListIndex();
  return row < 0 ? WideText() : wideFromBytes(model_.nameAt(row));
}

std::int16_t ClipList::ListIndex() {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? std::int16_t{-1} : static_cast<std::int16_t>(selected.first().row());
}

void ClipList::setListIndex(std::int16_t position) {
  if (position == -1) {
    selectionModel()->clear();
    return;
  }
  if (position < -1 || position >= ListCount())
    throw ControlFailure("File1.ListIndex = " + std::to_string(position) +
                         ": no such entry (the list has " + std::to_string(ListCount()) + ")");
  const QModelIndex index = model_.index(position);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

std::int16_t ClipList::ListCount() { return static_cast<std::int16_t>(model_.rowCount()); }

QModelIndex ClipList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // With nothing selected, the first key that moves selects the first entry
  // (Qt would move on from the row it keeps current behind the scenes).
  if (ListIndex() == -1 && model_.rowCount() > 0) {
    selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    return model_.index(0);
  }
  return QListView::moveCursor(action, modifiers);
}

void ClipList::keyPressEvent(QKeyEvent* event) {
  if (keyBound(KeyPlace::List, *event)) {
    if (!event->isAutoRepeat() && ListIndex() != -1 && playKey_) playKey_();
    return;
  }
  QListView::keyPressEvent(event);
}

void ClipList::mousePressEvent(QMouseEvent* event) {
  // A press below the last entry changes nothing, selection included.
  if (!indexAt(event->position().toPoint()).isValid()) {
    setFocus(Qt::MouseFocusReason);
    return;
  }
  QListView::mousePressEvent(event);
}

void ClipList::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first press has already selected the entry; the second selects it
  // again (Qt turns a double-click on another entry into a press).
  mousePressEvent(event);
  if (doubleClick_) doubleClick_();
}

}  // namespace mc
