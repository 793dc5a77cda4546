// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The help video of the clip folder: a title card, then a card that tells, a
// line at a time, what the clip list and the window's buttons do.
#pragma once

#include <QByteArray>

namespace makedemo {

// The help video, five seconds of 320 × 240 at 10 frames a second, as the
// bytes of an AVI file of Motion-JPEG frames. Drawing text needs a
// QGuiApplication.
QByteArray encodeHelpVideo();

}  // namespace makedemo
