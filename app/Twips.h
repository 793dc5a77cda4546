// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The window's places and sizes are kept in twips, as designed: 1440 to the
// inch, 15 to a pixel at 96 dots per inch. This is the one place they become
// pixels (logical pixels: on a high-density screen Qt scales them further).

#include <QRect>

namespace mc {

inline constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(int twips) { return twips / kTwipsPerPixel; }

// A rectangle given in twips; every value divides evenly.
struct TwipsRect {
  int left, top, width, height;

  constexpr bool divides() const {
    return left % kTwipsPerPixel == 0 && top % kTwipsPerPixel == 0 && width % kTwipsPerPixel == 0 &&
           height % kTwipsPerPixel == 0;
  }
  QRect toPixels() const {
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
  }
};

}  // namespace mc
