// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Where the window and its controls stand, in twips.

#include "Twips.h"

namespace mc::layout {

inline constexpr TwipsRect Form1{1320, 1500, 4950, 3660};

inline constexpr TwipsRect MMControl1{2115, 4365, 3540, 825};
inline constexpr TwipsRect File1{1155, 1725, 2745, 1065};
inline constexpr TwipsRect Image8{1125, 165, 2715, 540};
inline constexpr TwipsRect Image7{195, 480, 4500, 1500};
inline constexpr TwipsRect Image6{165, 1875, 660, 525};
inline constexpr TwipsRect Image5{2820, 2895, 480, 480};
inline constexpr TwipsRect Image4{2220, 2895, 480, 480};
inline constexpr TwipsRect Image3{1620, 2895, 480, 480};
inline constexpr TwipsRect Image2{105, 3075, 480, 480};
inline constexpr TwipsRect Image1{4395, 3120, 480, 480};

static_assert(Form1.divides() && MMControl1.divides() && File1.divides() && Image8.divides() &&
              Image7.divides() && Image6.divides() && Image5.divides() && Image4.divides() &&
              Image3.divides() && Image2.divides() && Image1.divides());

}  // namespace mc::layout
