// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A clip's decoded sound as the sound loop takes it: one consumer, which
// never waits. When it finds nothing to take it asks to be woken
// (askToWake), and the clip's onSound runs once sound, or the end, arrives.

#include <cstddef>
#include <string>

namespace mc {

class ClipSource {
 public:
  virtual ~ClipSource() = default;
  // Copies up to maxBytes of decoded sound (whole frames) to out; returns the
  // bytes copied.
  virtual std::size_t take(void* out, std::size_t maxBytes) = 0;
  // The next arrival of sound, or the end, runs onSound; at once if either
  // is already here.
  virtual void askToWake() = 0;
  // Decoded sound waiting, in bytes.
  virtual std::size_t available() const = 0;
  // The whole clip has been decoded (or broke off) and taken.
  virtual bool drained() const = 0;
  // Nothing to take, and more is to come: the decoding is behind.
  bool starved() const { return available() == 0 && !drained(); }
};

}  // namespace mc
