// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "WindowHints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mc {
namespace {

// The X connection and the window's id, or no connection off X11. Other
// platforms (offscreen among them) may offer an X11 interface without a
// connection behind it.
struct X11Window {
  xcb_connection_t* connection = nullptr;
  xcb_window_t id = 0;
};

X11Window x11Window(QWidget& window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return {};
  return {connection, static_cast<xcb_window_t>(window.winId())};
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  const auto cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The Motif window-manager hints, as window managers read them: five
// 32-bit fields, of which the flags say which of the next ones count.
constexpr std::uint32_t kMotifFunctionsField = 1U << 0;
constexpr std::uint32_t kMotifDecorationsField = 1U << 1;
constexpr std::uint32_t kMotifFunctionClose = 1U << 5;

}  // namespace

void setSkipTaskbar(QWidget& window) {
  const X11Window x = x11Window(window);
  if (x.connection == nullptr) return;
  const xcb_atom_t state = internAtom(x.connection, "_NET_WM_STATE");
  const xcb_atom_t skipTaskbar = internAtom(x.connection, "_NET_WM_STATE_SKIP_TASKBAR");
  if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;
  // Before the window is mapped its state is its own property to set; Qt
  // keeps atoms it does not manage when it maps the window.
  xcb_change_property(x.connection, XCB_PROP_MODE_APPEND, x.id, state, XCB_ATOM_ATOM, 32, 1,
                      &skipTaskbar);
  xcb_flush(x.connection);
}

void allowOnlyClosing(QWidget& window) {
  const X11Window x = x11Window(window);
  if (x.connection == nullptr) return;
  const xcb_atom_t hints = internAtom(x.connection, "_MOTIF_WM_HINTS");
  if (hints == XCB_ATOM_NONE) return;
  // Flags, functions (closing alone, so a log-off or Alt+F4 still ends the
  // program), decorations (none), input mode, status. Qt writes this
  // property only when the window is made or its flags change, so it stays.
  const std::array<std::uint32_t, 5> value{kMotifFunctionsField | kMotifDecorationsField,
                                           kMotifFunctionClose, 0, 0, 0};
  xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, x.id, hints, hints, 32,
                      static_cast<std::uint32_t>(value.size()), value.data());
  xcb_flush(x.connection);
}

}  // namespace mc
