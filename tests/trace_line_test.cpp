// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The trace stamps: what the player writes, the tests and the bench read back.

#include <gtest/gtest.h>

#include <string>

#include "TraceLine.h"

namespace {

// Each row is formatted, compared with the exact text, then parsed back. The time is written with
// three decimals, so 0.0004 becomes 0.000 and 7 becomes 7.000. A subject may hold a space, as
// "Form 1" does, and still reads back whole.
TEST(TraceLine, WhatIsWrittenReadsBackWhole) {
  struct Case {
    const char* program;
    double ms;
    std::string_view event;
    const char* subject;
    const char* line;
  };
  const Case cases[] = {
      {"mumblecrates", 1234.5, mc::kTraceBegin, "File1_DblClick",
       "mumblecrates: trace 1234.500 begin File1_DblClick\n"},
      {"mumblecrates", 0.0004, mc::kTraceEnd, "Timer1_Timer",
       "mumblecrates: trace 0.000 end Timer1_Timer\n"},
      {"bare-window", 98765432.125, mc::kTracePaint, "window",
       "bare-window: trace 98765432.125 paint window\n"},
      {"mumblecrates", 7, mc::kTracePaint, "Form 1", "mumblecrates: trace 7.000 paint Form 1\n"},
  };
  for (const auto& c : cases) {
    const std::string line = mc::formatTraceLine(c.program, c.ms, c.event, c.subject);
    EXPECT_EQ(line, c.line);
    const auto back = mc::parseTraceLine(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->program, c.program);
    // The 0.0005 tolerance covers the rounding to three decimals: 0.0004 reads back as 0, off by
    // 0.0004.
    EXPECT_NEAR(back->milliseconds, c.ms, 0.0005) << line;
    EXPECT_EQ(back->event, c.event);
    EXPECT_EQ(back->subject, c.subject);
  }
}

// Each line lacks a part a stamp needs: the program before the colon, a number right after "trace
// ", a space between number and event, or the event and subject. "12.5begin" shows a number glued
// to the event is rejected.
TEST(TraceLine, OtherLinesAreNotStamps) {
  for (const char* line : {
           "",
           "mumblecrates: no sound server",
           "mumblecrates: trace",
           "mumblecrates: trace x12 begin Image3_Click",
           "mumblecrates: trace 12.5",
           "mumblecrates: trace 12.5 begin",
           "mumblecrates: trace 12.5begin Image3_Click",
           ": trace 12.5 begin Image3_Click",
       })
    EXPECT_FALSE(mc::parseTraceLine(line)) << '"' << line << '"';
}

TEST(TraceLine, StampTimesAreOnTheSteadyClock) {
  // The clock is read before and after the stamp is made, so the parsed stamp's time() must fall
  // between the two readings. That only holds if time() maps the milliseconds back onto
  // steady_clock's time points.
  const auto before = std::chrono::steady_clock::now();
  const auto stamp = mc::parseTraceLine(
      mc::formatTraceLine("mumblecrates", mc::traceClockMilliseconds(), mc::kTraceBegin, "x"));
  const auto after = std::chrono::steady_clock::now();
  ASSERT_TRUE(stamp);
  // Three decimals: the stamp may lie up to half a microsecond either side.
  EXPECT_GE(stamp->time(), before - std::chrono::microseconds(1));
  EXPECT_LE(stamp->time(), after + std::chrono::microseconds(1));
}

}  // namespace
