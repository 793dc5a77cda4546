// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Writes icon files whose images have 16 colours (4 bits per pixel) and an AND
// transparency mask, the kind Qt's own icon writer cannot make.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace drawpictures {

// Returns the bytes of an icon file holding `images` in the given order. Each
// image must be square, 1 to 256 pixels a side. A pixel whose alpha is below
// 128 is transparent: AND-mask bit 1 over colour 0 (black). Every other pixel
// takes the nearest colour of the 16-colour palette (Palette.h).
QByteArray encodeIco(const QList<QImage>& images);

}  // namespace drawpictures
