// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Window-manager hints Qt has no portable setting for. Call them before the
// window is first shown; elsewhere than X11 they do nothing.

class QWidget;

namespace mc {

// Keeps window's button off the taskbar (_NET_WM_STATE_SKIP_TASKBAR on X11).
void setSkipTaskbar(QWidget& window);

// Leaves the user only closing the window: no moving, resizing, minimising
// or maximising (the functions of _MOTIF_WM_HINTS on X11, with no
// decorations). Qt's frameless flag sets the decorations alone, and a window
// manager then allows every function.
void allowOnlyClosing(QWidget& window);

}  // namespace mc
