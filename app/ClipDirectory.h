// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Reading the clip list from a directory: every regular file (or link to
// one) whose name ends in ".wav", case ignored, hidden files (names starting
// with ".") left out, sorted by name with case ignored. Names stay the bytes
// the file system gave.

#include <string>
#include <vector>

namespace mc {

// The list holds at most this many entries: its positions are 16-bit.
inline constexpr std::size_t kMaxClips = 32767;

struct ClipListing {
  std::vector<std::string> names;
  std::string problem;  // why the listing is empty or cut short, if it is
};

ClipListing listClips(const std::string& directory);

}  // namespace mc
