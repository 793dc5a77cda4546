// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Window-manager hints Qt has no portable setting for.

class QWidget;

namespace mc {

// Keeps window's button off the taskbar (_NET_WM_STATE_SKIP_TASKBAR on X11).
// Call before the window is first shown; elsewhere than X11 it does nothing.
void setSkipTaskbar(QWidget& window);

}  // namespace mc
