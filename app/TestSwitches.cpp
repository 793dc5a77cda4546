// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "TestSwitches.h"

#include <cstdlib>

namespace mc {

TestSwitches TestSwitches::fromEnvironment() {
  TestSwitches switches;
  const char* trace = std::getenv("MUMBLECRATES_TRACE");
  // Any value not starting with '0' turns tracing on: "1" or "yes" does, "0" and "00" do not.
  switches.trace = trace != nullptr && *trace != '\0' && *trace != '0';
  if (const char* divisor = std::getenv("MUMBLECRATES_TEST_POLL_DIVISOR")) {
    const int n = std::atoi(divisor);
    // atoi reads non-numeric text as 0, so it, like anything outside 1 to 1000, keeps the divisor
    // at 1.
    if (n >= 1 && n <= 1000) switches.pollDivisor = n;
  }
  const char* quit = std::getenv("MUMBLECRATES_QUIT_AFTER_PAINT");
  // Non-numeric text reads as 0: quit at once.
  if (quit != nullptr && *quit != '\0') switches.quitAfterPaintMs = std::atoi(quit);
  return switches;
}

}  // namespace mc
