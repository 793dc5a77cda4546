// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The test switches as main reads them from the environment.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TempDir.h"
#include "TestSwitches.h"

namespace {

// Each row gives the three variables' values, with nullopt meaning unset, and the switches
// expected. The rows show the range checks: divisor "1000" is kept but "1001", "0" and "-3" give
// 1, and quit "0" gives 0 while an empty value gives -1.
TEST(TestSwitches, AreReadFromTheEnvironmentAndOffWhenUnsetOrOutOfRange) {
  struct Case {
    std::optional<std::string> trace, divisor, quit;
    bool wantTrace;
    int wantDivisor;
    int wantQuit;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, false, 1, -1},
      {"1", "4", "0", true, 4, 0},
      {"yes", "1000", "250", true, 1000, 250},
      {"0", "0", "", false, 1, -1},
      {"", "1001", std::nullopt, false, 1, -1},
      {std::nullopt, "-3", "1500", false, 1, 1500},
  };
  // Clearing all three first means a row's unset entries really are unset, whatever the process
  // inherited or an earlier row left behind.
  for (const Case& c : cases) {
    ::unsetenv("MUMBLECRATES_TRACE");
    ::unsetenv("MUMBLECRATES_TEST_POLL_DIVISOR");
    ::unsetenv("MUMBLECRATES_QUIT_AFTER_PAINT");
    // The guards outlive the read below so the values stay in place while fromEnvironment runs;
    // optional lets a row that leaves a variable unset build no guard at all.
    std::optional<mc::test::ScopedEnv> trace, divisor, quit;
    if (c.trace) trace.emplace("MUMBLECRATES_TRACE", *c.trace);
    if (c.divisor) divisor.emplace("MUMBLECRATES_TEST_POLL_DIVISOR", *c.divisor);
    if (c.quit) quit.emplace("MUMBLECRATES_QUIT_AFTER_PAINT", *c.quit);
    const auto switches = mc::TestSwitches::fromEnvironment();
    // Names the row in any failure message, since all rows run inside one test.
    const std::string where = "trace=" + c.trace.value_or("(unset)") +
                              " divisor=" + c.divisor.value_or("(unset)") +
                              " quit=" + c.quit.value_or("(unset)");
    EXPECT_EQ(switches.trace, c.wantTrace) << where;
    EXPECT_EQ(switches.pollDivisor, c.wantDivisor) << where;
    EXPECT_EQ(switches.quitAfterPaintMs, c.wantQuit) << where;
  }
}

// A default-built value is expected to match the all-unset row.
TEST(TestSwitches, AreAllOffInAValueATestBuilds) {
  const mc::TestSwitches switches;
  EXPECT_FALSE(switches.trace);
  EXPECT_EQ(switches.pollDivisor, 1);
  EXPECT_LT(switches.quitAfterPaintMs, 0);
}

}  // namespace
