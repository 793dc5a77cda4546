// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "DrivePath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "AsciiCase.h"

namespace mc {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name matches component with case ignored: the exact
// name when it exists, else the first match in byte order, else component.
std::string findComponent(const std::string& dir, const std::string& component) {
  if (exists(dir + "/" + component)) return component;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  if (!d) return component;
  std::string best;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name(e->d_name);
    if (equalsIgnoringAsciiCase(name, component) && (best.empty() || name < best)) best = name;
  }
  return best.empty() ? component : best;
}

}  // namespace

std::string driveRoot() {
  const char* root = std::getenv(kDriveRootVariable);
  return (root != nullptr && *root != '\0') ? root : MUMBLECRATES_DEFAULT_DRIVE_ROOT;
}

bool isDrivePath(std::string_view name) {
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return true;
  return name.size() >= 3 && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') &&
         name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

std::string resolveMediaPath(std::string_view name) {
  if (!isDrivePath(name)) return std::string(name);
  // A file of exactly this name in the working directory is the one meant: a
  // listed clip may be called "\mumblecrates\b.wav". A name with a slash
  // cannot be one file there.
  if (name.find('/') == std::string_view::npos && exists(std::string(name)))
    return std::string(name);

  std::string_view rest = name[0] == '\\' || name[0] == '/' ? name : name.substr(2);
  std::vector<std::string> parts;
  std::string part;
  const auto endPart = [&] {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (const char c : rest) {
    if (c == '\\' || c == '/')
      endPart();
    else
      part.push_back(c);
  }
  endPart();

  std::string path = driveRoot();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (const std::string& p : parts) {
    const std::string found = findComponent(path.empty() ? "/" : path, p);
    path += (path == "/" ? "" : "/") + found;
  }
  return path;
}

}  // namespace mc
