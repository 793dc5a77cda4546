// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Every key the player answers beyond the clip list's own moving keys: the
// one list that the window, the manual page, the README and the tests share.
// A key runs the very command that the mouse runs on the control it names,
// so the keyboard can do all that the mouse can and nothing more.

#include <QKeyEvent>

#include <span>

namespace mc {

enum class KeyPlace {
  List,           // while the clip list has the focus
  FocusedButton,  // while a picture button has the focus: that button's command
  Window,         // anywhere in the window
};

struct KeyBinding {
  QKeyCombination key;
  KeyPlace place;
  // The control whose mouse command the key runs ("File1": its double-click,
  // "Image1".."Image5": its click); empty for a focused button's own command
  // and for the keys that move the focus.
  const char* control;
  // As the manual page and the README write the key.
  const char* written;
};

inline constexpr KeyBinding kKeyTable[] = {
    {Qt::Key_Return, KeyPlace::List, "File1", "Return"},
    {Qt::Key_Enter, KeyPlace::List, "File1", "Enter"},
    {Qt::Key_Space, KeyPlace::FocusedButton, "", "Space"},
    {Qt::Key_Return, KeyPlace::FocusedButton, "", "Return"},
    {Qt::Key_Enter, KeyPlace::FocusedButton, "", "Enter"},
    // Tab and Shift+Tab are Qt's own focus keys; the window sets their order.
    {Qt::Key_Tab, KeyPlace::Window, "", "Tab"},
    {Qt::SHIFT | Qt::Key_Backtab, KeyPlace::Window, "", "Shift+Tab"},
    {Qt::Key_F1, KeyPlace::Window, "Image2", "F1"},
    {Qt::CTRL | Qt::Key_Q, KeyPlace::Window, "Image1", "Ctrl+Q"},
    {Qt::Key_Escape, KeyPlace::Window, "Image5", "Escape"},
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
