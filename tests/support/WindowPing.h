// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// How long a window's event loop takes to answer: the _NET_WM_PING round
// trip a window manager uses to tell a hung program ("not responding").
// The ping goes to the window; the program answers on the root window.

#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>

namespace mc::test {

class WindowPing {
 public:
  // window: the id as xdotool prints it. Throws if the display cannot be
  // reached.
  explicit WindowPing(const std::string& window);
  ~WindowPing();
  WindowPing(const WindowPing&) = delete;
  WindowPing& operator=(const WindowPing&) = delete;

  // The round trip of one ping, or nothing if no answer came within timeout.
  std::optional<std::chrono::duration<double, std::milli>> ping(std::chrono::milliseconds timeout);

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_;
  xcb_window_t root_;
  xcb_atom_t protocols_;
  xcb_atom_t ping_;
  std::uint32_t serial_ = 0;
};

}  // namespace mc::test
