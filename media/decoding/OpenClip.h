// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Opening a clip to sound it, or saying on stderr why not, in one place: the
// user hears nothing, so the line "cannot <action> <path>: <why>" is all
// there is to tell a missing, unreadable or broken file.

#include <memory>
#include <string>

#include "SoundFile.h"

namespace mc {

// The clip at path, or null after the report; action is what the caller
// meant to do with it ("play", "open").
std::unique_ptr<SoundFile> openClipOrReport(const std::string& path, const char* action);

}  // namespace mc
