// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "WindowManagerRequest.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace mc::test {

void askWindowManager(const std::string& window, const char* message,
                      const std::array<std::uint32_t, 5>& data) {
  int screen = 0;
  // A fresh connection for each request; the unique_ptr disconnects it on every exit, throws
  // included.
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, &screen),
                                                                 &xcb_disconnect);
  if (xcb_connection_has_error(c.get()) != 0)
    throw std::runtime_error("askWindowManager: cannot reach the display");
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  // Steps to the screen number xcb_connect reported, so the message goes to that screen's root
  // window.
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);

  const auto cookie =
      xcb_intern_atom(c.get(), 0, static_cast<std::uint16_t>(std::strlen(message)), message);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> type(
      xcb_intern_atom_reply(c.get(), cookie, nullptr), &std::free);
  if (!type) throw std::runtime_error(std::string("askWindowManager: no atom ") + message);

  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  // Base 0 accepts decimal or 0x-prefixed hex ids; a string with no number throws
  // std::invalid_argument.
  event.window = static_cast<xcb_window_t>(std::stoul(window, nullptr, 0));
  event.type = type->atom;
  for (size_t i = 0; i < data.size(); ++i) event.data.data32[i] = data[i];
  // Sent to the root with the substructure masks, as EWMH asks, so the window manager, which
  // selects substructure redirect there, receives it.
  xcb_send_event(c.get(), 0, it.data->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  // A round trip: the server has handled the request once it answers.
  std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
}

}  // namespace mc::test
