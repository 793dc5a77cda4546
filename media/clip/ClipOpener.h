// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Where the media services get their clips: opened by path, with the reason
// said on stderr when one cannot be ("cannot <action> <path>: <why>"), since
// the user hears nothing; and the sound kept in memory that stands in for a
// clip that cannot sound.

#include <memory>
#include <string>

#include "Clip.h"

namespace mc {

class ClipOpener {
 public:
  virtual ~ClipOpener() = default;
  // The clip at path, its header read, or null after the report; action is
  // what the caller meant to do with it ("play", "open"). The caller's
  // thread waits at most a short bound.
  virtual std::unique_ptr<Clip> open(const std::string& path, const char* action) = 0;
  // The alert, decoded ahead and kept in memory; null if there is none (or
  // it is not decoded yet).
  virtual std::unique_ptr<Clip> alert() = 0;
};

}  // namespace mc
