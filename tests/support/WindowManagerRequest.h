// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A request about a window to the window manager, as a pager or a taskbar
// sends it: an EWMH client message to the root window, e.g.
// _NET_WM_MOVERESIZE (move or resize it) or _NET_CLOSE_WINDOW (close it).

#include <array>
#include <cstdint>
#include <string>

namespace mc::test {

// window: the id as xdotool prints it; data: the message's five fields.
// Returns once the display has taken the message. Throws
// std::runtime_error if the display cannot be reached.
void askWindowManager(const std::string& window, const char* message,
                      const std::array<std::uint32_t, 5>& data);

// Where _NET_WM_MOVERESIZE's source field says a request comes from.
inline constexpr std::uint32_t kFromPager = 2;

}  // namespace mc::test
