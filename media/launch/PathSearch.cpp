// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PathSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace mc {

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without PATH, this fixed list of directories is searched instead.
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  // The loop runs while begin <= size, so a trailing colon still yields one last, empty entry,
  // which the check below skips.
  while (begin <= dirs.size()) {
    std::size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(begin, end - begin);
    // begin moves past the colon before any continue, so a skipped entry is never looked at twice.
    begin = end + 1;
    if (candidate.empty() || candidate.front() != '/') continue;
    candidate += '/';
    candidate += name;
    struct stat st {};
    // The candidate must be a regular file that this process may execute. Entries are tried in
    // PATH order, and the first match wins.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

}  // namespace mc
