// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "WindowPing.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace mc::test {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  if (!reply) throw std::runtime_error(std::string("WindowPing: no atom ") + name);
  return reply->atom;
}

}  // namespace

WindowPing::WindowPing(const std::string& window)
    : window_(static_cast<xcb_window_t>(std::stoul(window, nullptr, 0))) {
  int screen = 0;
  connection_ = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(connection_) != 0) {
    // An errored connection still has to be freed, and a constructor that throws runs no
    // destructor, so it is disconnected here.
    xcb_disconnect(connection_);
    throw std::runtime_error("WindowPing: cannot reach the display");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
  protocols_ = atom(connection_, "WM_PROTOCOLS");
  ping_ = atom(connection_, "_NET_WM_PING");
  // The answer is sent to the root window, for its structure listeners.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
}

WindowPing::~WindowPing() { xcb_disconnect(connection_); }

std::optional<std::chrono::duration<double, std::milli>> WindowPing::ping(
    std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window_;
  event.type = protocols_;
  event.data.data32[0] = ping_;
  // A new serial for each ping, so a late answer to an earlier ping that timed out is not taken
  // for this one.
  event.data.data32[1] = ++serial_;  // stands for the timestamp; echoed back
  event.data.data32[2] = window_;
  const auto sent = Clock::now();
  // With an empty event mask, X delivers the event to the client that created window_.
  xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection_);
  const auto deadline = sent + timeout;
  while (Clock::now() < deadline) {
    // Drains every queued event before waiting again; each one is freed when its unique_ptr goes
    // out of scope.
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(e, &std::free);
      // Masks off the 0x80 bit that marks events delivered through SendEvent, which is how the
      // answer arrives.
      if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
      const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(e);
      if (reply->window == root_ && reply->data.data32[0] == ping_ &&
          reply->data.data32[1] == serial_)
        return Clock::now() - sent;
    }
    // A broken connection never delivers the answer, so this gives up at once instead of polling
    // until the deadline.
    if (xcb_connection_has_error(connection_) != 0) return std::nullopt;
    // duration_cast rounds the time left down, so poll gets one millisecond more. With 0.4 ms left
    // it waits 1 ms rather than returning at once and spinning.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::max<long>(left.count(), 0)) + 1);
  }
  return std::nullopt;
}

}  // namespace mc::test
