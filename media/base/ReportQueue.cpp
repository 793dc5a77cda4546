// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ReportQueue.h"

#include <utility>

#include "Report.h"

namespace mc {

bool ReportQueue::push(std::string line) {
  // An empty queue keeps any line, even one over the byte bound; otherwise both the line count and
  // the byte total must stay within bounds.
  const bool fits =
      lines_.empty() || (lines_.size() < bounds_.lines && bytes_ + line.size() <= bounds_.bytes);
  if (!fits) {
    ++dropped_;
    return false;
  }
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  return true;
}

std::optional<std::string> ReportQueue::take() {
  // The drop notice goes out ahead of any waiting line, and resetting the count tells each drop
  // once.
  if (dropped_ > 0) {
    const std::size_t n = std::exchange(dropped_, 0);
    return std::string(kProgramName) + ": " + std::to_string(n) +
           (n == 1 ? " message dropped\n" : " messages dropped\n");
  }
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  // Keeps bytes_ equal to the total size of the lines still queued.
  bytes_ -= line.size();
  return line;
}

}  // namespace mc
