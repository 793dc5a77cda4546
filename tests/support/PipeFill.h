// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A pipe whose write end takes no more, as a reader that went away without
// closing it or a terminal paused with Ctrl+S leaves it.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace mc::test {

// Fills the pipe without blocking until the kernel says it would have to
// wait, then gives the write end its flags back; how many bytes it holds.
inline std::size_t fillPipe(int writeEnd) {
  const int flags = ::fcntl(writeEnd, F_GETFL);
  ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
  std::size_t held = 0;
  const std::string block(4096, '\n');
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    for (ssize_t n = 0; (n = ::write(writeEnd, block.data(), size)) > 0;)
      held += static_cast<std::size_t>(n);
  }
  ::fcntl(writeEnd, F_SETFL, flags);
  return held;
}

}  // namespace mc::test
