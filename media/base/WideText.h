// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The player keeps its text as wide text (UTF-16), as the controls and the
// device expect. File names on Linux are bytes, though, and must survive the
// trip through wide text unchanged: a name that is not valid UTF-8 (a Latin-1
// byte, say) still has to open later. So every undecodable byte is carried as
// a lone low surrogate U+DC80..U+DCFF and turned back into that byte on the
// way out.

#include <string>
#include <string_view>

namespace mc {

using WideText = std::u16string;

// File-system bytes to wide text, lossless.
WideText wideFromBytes(std::string_view bytes);

// Wide text to the 8-bit text the sound call takes: the system's code page,
// UTF-8 here, with escaped bytes restored. wideFromBytes(b) round-trips to b.
std::string toSystemCodePage(std::u16string_view text);

}  // namespace mc
