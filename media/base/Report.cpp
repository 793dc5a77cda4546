// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "ReportWriter.h"

namespace mc {

void report(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line = std::string(kProgramName) + ": ";
  const std::size_t at = line.size();
  if (length > 0) {
    line.resize(at + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data() + at, static_cast<std::size_t>(length) + 1, format, again);
    line.resize(at + static_cast<std::size_t>(length));
  }
  va_end(again);
  line += '\n';
  // Once the writer runs, no report waits on standard error; before, the
  // line is written here, in one piece.
  if (!handToReportWriter(line)) std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace mc
