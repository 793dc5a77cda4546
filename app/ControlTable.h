// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Where the window and its controls other than the pictures stand, in twips
// (the pictures' places are in their rows, PictureTable.h).

#include "Twips.h"

namespace mc::layout {

inline constexpr TwipsRect Form1{1320, 1500, 4950, 3660};

inline constexpr TwipsRect MMControl1{2115, 4365, 3540, 825};
inline constexpr TwipsRect File1{1155, 1725, 2745, 1065};

static_assert(Form1.divides() && MMControl1.divides() && File1.divides());

}  // namespace mc::layout
