// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The trace stamps the player writes on stderr when tracing is on, and the
// reader the tests and the bench use on them, so both sides share one format:
//
//   <program>: trace <ms> <event> <subject>
//
// <ms> is the steady clock in milliseconds with three decimals (the same clock
// as std::chrono::steady_clock in any other process on the machine), <event>
// one word: "begin" and "end" around a command (subject: the command's name),
// "paint" once the window's first frame is on the display (subject: the
// window's object name). Numbers are written and read without the locale, so
// a decimal comma in LC_NUMERIC changes nothing.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace mc {

inline constexpr std::string_view kTraceBegin = "begin";
inline constexpr std::string_view kTraceEnd = "end";
inline constexpr std::string_view kTracePaint = "paint";

struct TraceLine {
  std::string program;
  double milliseconds = 0;
  std::string event;
  std::string subject;

  std::chrono::steady_clock::time_point time() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(milliseconds)));
  }
};

// Now on the trace's clock.
inline double traceClockMilliseconds() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// One line, with its newline.
inline std::string formatTraceLine(std::string_view program, double milliseconds,
                                   std::string_view event, std::string_view subject) {
  char number[64];
  const auto written =
      std::to_chars(number, number + sizeof number, milliseconds, std::chars_format::fixed, 3);
  std::string line;
  line.reserve(program.size() + event.size() + subject.size() + 32);
  line.append(program).append(": trace ");
  line.append(number, written.ptr).append(" ");
  line.append(event).append(" ").append(subject).append("\n");
  return line;
}

// Stamps `event subject` now, in one write so that lines of other threads
// cannot split it.
inline void writeTraceLine(std::string_view program, std::string_view event,
                           std::string_view subject) {
  const std::string line = formatTraceLine(program, traceClockMilliseconds(), event, subject);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A trace line (with or without its newline), or nothing for any other line.
inline std::optional<TraceLine> parseTraceLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  static constexpr std::string_view kMark = ": trace ";
  const auto mark = line.find(kMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  TraceLine out;
  out.program = std::string(line.substr(0, mark));
  std::string_view rest = line.substr(mark + kMark.size());
  const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), out.milliseconds);
  if (parsed.ec != std::errc() || parsed.ptr == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(parsed.ptr - rest.data()));
  if (rest.size() < 2 || rest.front() != ' ') return std::nullopt;
  rest.remove_prefix(1);
  const auto space = rest.find(' ');
  if (space == 0 || space == std::string_view::npos) return std::nullopt;
  out.event = std::string(rest.substr(0, space));
  out.subject = std::string(rest.substr(space + 1));
  if (out.subject.empty()) return std::nullopt;
  return out;
}

}  // namespace mc
