// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A clip whose header has been read: what it is, and where its sound comes
// from once it plays. Letting go of it (and of its source) closes it, without
// waiting for anything.

#include <functional>
#include <memory>
#include <string>

#include "ClipFormat.h"
#include "ClipSource.h"

namespace mc {

class Clip {
 public:
  virtual ~Clip() = default;
  virtual const ClipFormat& format() const = 0;
  virtual const std::string& path() const = 0;
  // Starts the sound coming, once; onSound runs on a thread of the clip's
  // own (see ClipSource). Null if it cannot come (the reason is said).
  virtual std::shared_ptr<ClipSource> start(std::function<void()> onSound) = 0;
};

}  // namespace mc
