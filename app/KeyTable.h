// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Every key the player answers beyond the clip list's own moving keys: the
// one list that the window, the manual page, the README and the tests share.
// A key runs the very command that the mouse runs on a control, so the
// keyboard can do all that the mouse can and nothing more.

#include <QKeyEvent>

namespace mc {

enum class KeyPlace {
  List,           // while the clip list has the focus: its double-click's command
  FocusedButton,  // while a picture button has the focus: that button's command
  Window,         // anywhere in the window: moving the focus, or pressing the
                  // picture button whose shortcut it is (PictureTable.h)
};

struct KeyBinding {
  QKeyCombination key;
  KeyPlace place;
  // As the manual page and the README write the key, and as screen readers
  // are told it.
  const char* written;
};

// The window-wide keys that press a picture button.
inline constexpr KeyBinding kHelpKey{Qt::Key_F1, KeyPlace::Window, "F1"};
inline constexpr KeyBinding kExitKey{Qt::CTRL | Qt::Key_Q, KeyPlace::Window, "Ctrl+Q"};
inline constexpr KeyBinding kStopKey{Qt::Key_Escape, KeyPlace::Window, "Escape"};

inline constexpr KeyBinding kKeyTable[] = {
    {Qt::Key_Return, KeyPlace::List, "Return"},
    {Qt::Key_Enter, KeyPlace::List, "Enter"},
    {Qt::Key_Space, KeyPlace::FocusedButton, "Space"},
    {Qt::Key_Return, KeyPlace::FocusedButton, "Return"},
    {Qt::Key_Enter, KeyPlace::FocusedButton, "Enter"},
    // Tab and Shift+Tab are Qt's own focus keys; the window sets their order.
    {Qt::Key_Tab, KeyPlace::Window, "Tab"},
    {Qt::SHIFT | Qt::Key_Backtab, KeyPlace::Window, "Shift+Tab"},
    kHelpKey,
    kExitKey,
    kStopKey,
};

// Whether the table binds the pressed key at that place; the keypad's Enter
// counts as Enter. (Whoever runs a command skips a held key's repeats, so
// that one press is one command.)
inline bool keyBound(KeyPlace place, const QKeyEvent& event) {
  const QKeyCombination pressed(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key()));
  for (const KeyBinding& binding : kKeyTable)
    if (binding.place == place && binding.key == pressed) return true;
  return false;
}

}  // namespace mc
