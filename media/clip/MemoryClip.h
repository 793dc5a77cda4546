// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A clip decoded whole and kept in memory (the alert): every play shares the
// one copy of its sound, and nothing is read when it plays.

#include <memory>
#include <string>
#include <vector>

#include "Clip.h"

namespace mc {

class MemoryClip final : public Clip {
 public:
  using Sound = std::vector<unsigned char>;

  MemoryClip(std::string path, const ClipFormat& format, std::shared_ptr<const Sound> sound);

  const ClipFormat& format() const override { return format_; }
  const std::string& path() const override { return path_; }
  std::shared_ptr<ClipSource> start(std::function<void()> onSound) override;

 private:
  const std::string path_;
  const ClipFormat format_;
  const std::shared_ptr<const Sound> sound_;
};

}  // namespace mc
