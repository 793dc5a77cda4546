// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Every problem the player meets goes to standard error as one line that
// starts with the program's name, so a user can tell whose message it is.

namespace mc {

inline constexpr const char* kProgramName = "mumblecrates";

// printf-style; the program's name and a newline are added, and the line is
// written in one piece, so lines from different threads never mix. Once the
// report writer runs (ReportWriter.h), this never waits on standard error:
// a line that finds its queue full is dropped and counted instead.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mc
