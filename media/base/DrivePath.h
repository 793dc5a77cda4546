// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Paths as the player's commands write them come from a drive-letter file
// system: "\mumblecrates\zorp.WAV" is the folder mumblecrates at the root of
// the current drive, and case does not matter. On Linux the root of the drive
// is the directory named by MUMBLECRATES_DRIVE_ROOT; unset, the build's
// MUMBLECRATES_DEFAULT_DRIVE_ROOT (the installed data folder, e.g. /usr/share).

#include <string>
#include <string_view>

namespace mc {

inline constexpr const char* kDriveRootVariable = "MUMBLECRATES_DRIVE_ROOT";

// The directory that stands for the root of the drive.
std::string driveRoot();

// True for "\x", "/x" and "C:\x": a path from the root of a drive.
bool isDrivePath(std::string_view name);

// The Linux path to open for a name handed to a media service. A drive path
// is mapped under driveRoot() with each component found as that file system
// found it, case ignored ("zorp.WAV" finds zorp.wav; ".." never climbs above
// the root). Anything else is a bare clip name and opens in the working
// directory exactly as it stands, backslashes and all; so does a drive path
// whenever a file of exactly that name is in the working directory (a listed
// clip called "C:\x.wav" plays itself, not a file under the root).
std::string resolveMediaPath(std::string_view name);

}  // namespace mc
