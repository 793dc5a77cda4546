// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Writes AVI files of Motion-JPEG video, the container laid out by hand.
#pragma once

#include <QByteArray>
#include <QList>

namespace makedemo {

// The bytes of an AVI file with one video stream and no sound: `frames` are
// complete JPEG images, all `width` × `height` pixels, shown `fps` a second.
// Every frame is a key frame, listed in the file's index.
QByteArray encodeMjpegAvi(const QList<QByteArray>& frames, int width, int height, int fps);

}  // namespace makedemo
