// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ClipListModel.h"

#include "WideText.h"

namespace mc {

// Takes the names over by move; the row order is the order of this vector, so the listing's sort
// is the order shown.
ClipListModel::ClipListModel(std::vector<std::string> names, QObject* parent)
    : QAbstractListModel(parent), names_(std::move(names)) {}

// A flat list has rows only at the root: a valid parent would ask for the children of an entry,
// and the answer is 0.
int ClipListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant ClipListModel::data(const QModelIndex& index, int role) const {
  // Only display text is given; a row past the end (row 5 of 5 names) gets an empty QVariant
  // rather than an out-of-range name.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  return QString::fromStdU16String(wideFromBytes(nameAt(index.row())));
}

}  // namespace mc
