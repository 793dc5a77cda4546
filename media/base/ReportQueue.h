// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The lines waiting for the report writer (ReportWriter.h). Bounded, so that
// a report made while standard error cannot take it (a full pipe, a paused
// terminal) costs neither a wait nor more memory: a line that does not fit
// is dropped and counted, and the count is said as soon as the writer gets
// to write again. No threads here: the writer's lock guards it.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace mc {

class ReportQueue {
 public:
  // A few screens of messages: more than a burst of real problems makes,
  // little memory.
  static constexpr std::size_t kMaxLines = 64;
  static constexpr std::size_t kMaxBytes = std::size_t{16} * 1024;

  struct Bounds {
    std::size_t lines = kMaxLines;
    std::size_t bytes = kMaxBytes;
  };

  ReportQueue() = default;
  explicit ReportQueue(Bounds bounds) : bounds_(bounds) {}

  // Keeps the line (newline included) if it fits, else drops and counts it;
  // whether it was kept. An empty queue keeps any one line, so a line longer
  // than the byte bound is written all the same.
  bool push(std::string line);
  // What to write next: "<program>: N messages dropped" when lines were
  // dropped since that was last said, else the oldest line; nothing when
  // there is nothing to write.
  std::optional<std::string> take();
  // Nothing to write: no line, and no drop left to tell.
  bool empty() const { return lines_.empty() && dropped_ == 0; }
  // Lines dropped and not yet told.
  std::size_t dropped() const { return dropped_; }

 private:
  Bounds bounds_;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace mc
