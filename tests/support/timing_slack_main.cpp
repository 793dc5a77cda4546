// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The main of the sound tests: GoogleTest's flags, then --timing-slack-ms=N
// (each one given adds; see TimingSlack.h). Anything else is a mistake in
// the test's command line and stops the program before any test runs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "TimingSlack.h"

namespace {

double slackMs = 0;

}  // namespace

double test::timingSlackMs() { return slackMs; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  constexpr std::string_view kSlack = "--timing-slack-ms=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    char* end = nullptr;
    const double ms = arg.starts_with(kSlack) ? std::strtod(argv[i] + kSlack.size(), &end) : -1;
    if (!(ms >= 0) || end == argv[i] + kSlack.size() || *end != '\0') {
      std::fprintf(stderr, "%s: unknown or malformed argument %s\n", argv[0], argv[i]);
      return 2;
    }
    slackMs += ms;
  }
  if (slackMs > 0) std::printf("[ slack    ] timing bounds %.0f ms looser\n", slackMs);
  return RUN_ALL_TESTS();
}
