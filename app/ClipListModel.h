// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The clip list's entries: file names as the file system gave them, shown as
// text. A model (rather than one item object an entry) keeps a folder of
// thousands of clips quick to show.

#include <QAbstractListModel>

#include <string>
#include <vector>

namespace mc {

class ClipListModel final : public QAbstractListModel {
 public:
  explicit ClipListModel(std::vector<std::string> names, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // The entry's name, byte for byte.
  const std::string& nameAt(int row) const { return names_[static_cast<std::size_t>(row)]; }

 private:
  std::vector<std::string> names_;
};

}  // namespace mc
