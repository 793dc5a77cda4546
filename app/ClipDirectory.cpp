// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ClipDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "AsciiCase.h"

namespace mc {
namespace {

bool endsWithWav(std::string_view name) {
  constexpr std::string_view ext = ".wav";
  return name.size() >= ext.size() &&
         equalsIgnoringAsciiCase(name.substr(name.size() - ext.size()), ext);
}

// Case-insensitive order; names that differ only in case keep byte order so
// the list is the same on every run.
bool byNameIgnoringCase(const std::string& a, const std::string& b) {
  if (lessIgnoringAsciiCase(a, b)) return true;
  return !lessIgnoringAsciiCase(b, a) && a < b;
}

}  // namespace

ClipListing listClips(const std::string& directory) {
  ClipListing out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), &::closedir);
  if (!dir) {
    out.problem = std::string("cannot read the folder ") + directory + ": " + std::strerror(errno);
    return out;
  }
  const int dirFd = ::dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name.empty() || name[0] == '.' || !endsWithWav(name)) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      // Follow links: a link to a regular file is a clip; to a directory,
      // a FIFO or a device it is not (opening a FIFO would hang).
      struct stat st {};
      regular = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) out.names.emplace_back(name);
  }
  if (errno != 0)
    out.problem = std::string("cannot read the folder ") + directory + ": " + std::strerror(errno);
  std::sort(out.names.begin(), out.names.end(), byNameIgnoringCase);
  if (out.names.size() > kMaxClips) {
    out.problem = "the folder holds " + std::to_string(out.names.size()) +
                  " clips; the list shows the first " + std::to_string(kMaxClips);
    out.names.resize(kMaxClips);
  }
  return out;
}

}  // namespace mc
