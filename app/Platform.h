// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Choosing and checking the window system before Qt starts.

namespace mc {

// Picks X11 (through XWayland on a Wayland desktop) unless the user chose
// another Qt platform: only there does a window open at its own place.
// Without a display says so and returns false, instead of letting Qt abort.
bool preparePlatform();

}  // namespace mc
