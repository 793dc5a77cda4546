// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The clip list counts in 16-bit signed integers; sums that leave that range
// are failures, not wrap-arounds.

#include <cstdint>
#include <limits>
#include <string>

#include "Controls.h"

namespace mc {

inline std::int16_t add16(std::int16_t a, std::int16_t b) {
  const int sum = a + b;
  if (sum < std::numeric_limits<std::int16_t>::min() ||
      sum > std::numeric_limits<std::int16_t>::max())
    throw ControlFailure("overflow: " + std::to_string(a) + " + " + std::to_string(b));
  return static_cast<std::int16_t>(sum);
}

}  // namespace mc
