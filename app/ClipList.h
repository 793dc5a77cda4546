// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// File1, the clip list: the working directory's clips, one selected at most.
// The press of a click selects the entry under the pointer, so a double-click
// selects its entry and then reports the double-click.

#include <QListView>

#include <functional>

#include "ClipListModel.h"
#include "Controls.h"

namespace mc {

class ClipList final : public QListView, public ClipListControl {
 public:
  ClipList(std::vector<std::string> names, QWidget* parent);

  WideText FileName() override;
  std::int16_t ListIndex() override;
  void setListIndex(std::int16_t position) override;
  std::int16_t ListCount() override;

  // Runs on every double-click, after the press has selected the entry.
  void onDoubleClick(std::function<void()> handler) { doubleClick_ = std::move(handler); }
  // Runs when a key of the key table plays the selected entry (Return);
  // with nothing selected the key does nothing.
  void onPlayKey(std::function<void()> handler) { playKey_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  ClipListModel model_;
  std::function<void()> doubleClick_;
  std::function<void()> playKey_;
};

}  // namespace mc
