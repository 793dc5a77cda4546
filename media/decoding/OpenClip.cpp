// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "OpenClip.h"

#include "Report.h"

namespace mc {

std::unique_ptr<SoundFile> openClipOrReport(const std::string& path, const char* action) {
  std::string why;
  std::unique_ptr<SoundFile> clip = SoundFile::open(path, why);
  if (!clip) report("cannot %s %s: %s", action, path.c_str(), why.c_str());
  return clip;
}

}  // namespace mc
