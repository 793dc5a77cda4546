// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The icons of the player window, drawn pixel by pixel in the 16 colours of
// Palette.h on a transparent ground.
#pragma once

#include <QImage>

namespace drawpictures {

// Each function draws one square image, `side` pixels a side (32 or 16).
QImage drawFlag(int side);
QImage drawStopSign(int side);
QImage drawQuestionMark(int side);

enum class Mood { Smiling, Frowning };
QImage drawFace(int side, Mood mood, bool nose);

}  // namespace drawpictures
