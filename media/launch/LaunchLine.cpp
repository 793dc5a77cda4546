// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "LaunchLine.h"

namespace mc {

LaunchLine splitLaunchLine(const std::string& line) {
  LaunchLine out;
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return out;
  if (line[i] == '"') {
    const auto close = line.find('"', i + 1);
    out.program =
        line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    // With no closing quote, the program runs to the end of the line and there is no argument.
    i = close == std::string::npos ? line.size() : close + 1;
  } else {
    const auto blank = line.find(' ', i);
    out.program = line.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
    i = blank == std::string::npos ? line.size() : blank;
  }
  const auto start = line.find_first_not_of(' ', i);
  if (start != std::string::npos) {
    out.argument = line.substr(start);
    while (!out.argument.empty() && out.argument.back() == ' ') out.argument.pop_back();
    // Trailing blanks are trimmed first, so a closing quote that has blanks after it still pairs
    // with the opening one. Only one outer pair is removed; quotes inside stay.
    if (out.argument.size() >= 2 && out.argument.front() == '"' && out.argument.back() == '"')
      out.argument = out.argument.substr(1, out.argument.size() - 2);
  }
  return out;
}

}  // namespace mc
