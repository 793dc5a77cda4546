// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Icons.h"

#include "Palette.h"

#include <QPainter>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string_view>

namespace drawpictures {
namespace {

// A square image drawn in palette colours. Shapes are given as predicates on
// the centre (u, v) of each pixel in design units, 32 to the side at every
// size, so one shape serves both sizes and comes out without antialiasing.
class Canvas {
 public:
  static constexpr double kDesignSide = 32.0;

  explicit Canvas(int side) : image_(side, side, QImage::Format_ARGB32) {
    image_.fill(Qt::transparent);
  }

  int side() const { return image_.width(); }
  const QImage& image() const { return image_; }

  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < side() && y < side(); }

  bool isOpaque(int x, int y) const { return contains(x, y) && qAlpha(image_.pixel(x, y)) != 0; }

  void set(int x, int y, Colour colour) {
    if (contains(x, y)) image_.setPixel(x, y, kPalette[static_cast<std::size_t>(colour)]);
  }

  template <typename Inside>
  void fill(Colour colour, Inside inside) {
    const double unit = kDesignSide / side();
    for (int y = 0; y < side(); ++y) {
      for (int x = 0; x < side(); ++x) {
        if (inside((x + 0.5) * unit, (y + 0.5) * unit)) set(x, y, colour);
      }
    }
  }

  // Recolours the opaque pixels that touch the transparent ground or the
  // border of the image: a one-pixel outline of everything drawn so far.
  void outline(Colour colour) {
    const Canvas before = *this;
    for (int y = 0; y < side(); ++y) {
      for (int x = 0; x < side(); ++x) {
        if (before.isOpaque(x, y) && (!before.isOpaque(x - 1, y) || !before.isOpaque(x + 1, y) ||
                                      !before.isOpaque(x, y - 1) || !before.isOpaque(x, y + 1))) {
          set(x, y, colour);
        }
      }
    }
  }

  // Draws the opaque pixels of `other` over this canvas.
  void paste(const Canvas& other) { QPainter(&image_).drawImage(0, 0, other.image_); }

  // Draws a glyph given as rows of text, (x, y) its top left pixel: '#' is a
  // pixel of `colour`, anything else is left as it is.
  void stamp(int x, int y, std::initializer_list<std::string_view> glyph, Colour colour) {
    for (const std::string_view row : glyph) {
      for (std::size_t column = 0; column < row.size(); ++column) {
        if (row[column] == '#') set(x + static_cast<int>(column), y, colour);
      }
      ++y;
    }
  }

 private:
  QImage image_;
};

// Shapes centred on (cx, cy), tested at a pixel centre (u, v).
bool inEllipse(double u, double v, double cx, double cy, double rx, double ry) {
  const double du = (u - cx) / rx;
  const double dv = (v - cy) / ry;
  return du * du + dv * dv <= 1.0;
}

bool inDisc(double u, double v, double cx, double cy, double r) {
  return inEllipse(u, v, cx, cy, r, r);
}

// A regular octagon with flat sides facing up, down, left and right, `r` from
// its centre to each flat side.
bool inOctagon(double u, double v, double cx, double cy, double r) {
  const double du = std::abs(u - cx);
  const double dv = std::abs(v - cy);
  return du <= r && dv <= r && du + dv <= r * std::numbers::sqrt2;
}

}  // namespace

QImage drawFlag(int side) {
  Canvas canvas(side);
  // The pole, lit from the left, with a round knob on top.
  const int poleLeft = side == 32 ? 3 : 1;
  const int poleWidth = side == 32 ? 2 : 1;
  for (int y = side / 16 + 1; y < side; ++y) {
    canvas.set(poleLeft, y, Silver);
    if (poleWidth == 2) canvas.set(poleLeft + 1, y, Grey);
  }
  const double knobX = (poleLeft + poleWidth / 2.0) * Canvas::kDesignSide / side;
  canvas.fill(Grey,
              [&](double u, double v) { return inDisc(u, v, knobX, 2.0, side == 32 ? 2.0 : 2.4); });

  // The cloth: stripes of red and white, one wave along its length, darker
  // where the cloth turns away from the light.
  const int clothLeft = poleLeft + poleWidth;
  const int clothWidth = side - 1 - clothLeft;
  const int stripe = side == 32 ? 2 : 1;
  const int stripes = 9;
  const int cantonWidth = clothWidth * 11 / 24;
  const int cantonStripes = 5;
  const double amplitude = side == 32 ? 2.0 : 1.0;
  const int top = side == 32 ? 5 : 3;
  for (int i = 0; i < clothWidth; ++i) {
    const double phase = 2.0 * std::numbers::pi * i / clothWidth;
    const int shift = static_cast<int>(std::lround(-amplitude * std::sin(phase)));
    const bool shaded = std::cos(phase) < -0.5;
    for (int j = 0; j < stripe * stripes; ++j) {
      const int stripeIndex = j / stripe;
      Colour colour = stripeIndex % 2 == 0 ? Red : White;
      if (i < cantonWidth && stripeIndex < cantonStripes) {
        // White dots in staggered rows.
        const bool dot = side == 32 ? (j % 4 == 1 && i % 4 == 1) || (j % 4 == 3 && i % 4 == 3)
                                    : j % 2 == 1 && i % 2 == 1;
        colour = dot ? White : Blue;
      }
      if (shaded) {
        colour = colour == Red ? Maroon : colour == White ? Silver : colour == Blue ? Navy : colour;
      }
      canvas.set(clothLeft + i, top + shift + j, colour);
    }
  }
  return canvas.image();
}

QImage drawStopSign(int side) {
  Canvas canvas(side);
  canvas.fill(Red, [](double u, double v) { return inOctagon(u, v, 16, 16, 16); });
  if (side == 32) {
    canvas.outline(White);
    canvas.stamp(5, 12,
                 {
                     " ###  #####  ###  #### ",
                     "#   #   #   #   # #   #",
                     "#       #   #   # #   #",
                     " ###    #   #   # #### ",
                     "    #   #   #   # #    ",
                     "#   #   #   #   # #    ",
                     " ###    #    ###  #    ",
                 },
                 White);
  } else {
    // No room for a border: the word fills the sign from side to side.
    canvas.stamp(0, 5,
                 {
                     "### ### ### ###",
                     "#    #  # # # #",
                     "###  #  # # ###",
                     "  #  #  # # #  ",
                     "###  #  ### #  ",
                 },
                 White);
  }
  return canvas.image();
}

QImage drawQuestionMark(int side) {
  Canvas canvas(side);
  canvas.fill(Green, [](double u, double v) { return inDisc(u, v, 16, 16, 16); });
  canvas.outline(Black);
  if (side == 32) {
    canvas.stamp(10, 6,
                 {
                     "   ######   ",
                     "  ########  ",
                     " ###    ### ",
                     "###      ###",
                     "###      ###",
                     "         ###",
                     "        ### ",
                     "       ###  ",
                     "      ###   ",
                     "     ###    ",
                     "     ###    ",
                     "     ###    ",
                     "     ###    ",
                     "            ",
                     "            ",
                     "     ###    ",
                     "     ###    ",
                     "     ###    ",
                 },
                 White);
  } else {
    canvas.stamp(5, 3,
                 {
                     " #### ",
                     "##  ##",
                     "    ##",
                     "   ## ",
                     "  ##  ",
                     "  ##  ",
                     "      ",
                     "  ##  ",
                     "  ##  ",
                 },
                 White);
  }
  return canvas.image();
}

QImage drawFace(int side, Mood mood, bool nose) {
  Canvas canvas(side);
  canvas.fill(Yellow, [](double u, double v) { return inDisc(u, v, 16, 16, 16); });
  canvas.outline(Black);

  // Eyes: upright ovals above the middle; at 16 pixels, bars one pixel wide.
  for (const double eyeX : {11.5, 20.5}) {
    canvas.fill(Black, [&](double u, double v) {
      return side == 32 ? inEllipse(u, v, eyeX, 11.5, 1.8, 3.2)
                        : std::abs(u - eyeX) < 1 && v > 8 && v < 14;
    });
  }
  if (nose) {
    canvas.fill(Black, [](double u, double v) { return inEllipse(u, v, 16, 16.5, 1.5, 1.6); });
  }
  if (mood == Mood::Smiling) {
    // An open mouth: the lower half of an ellipse whose upper edge curves up
    // at the corners, red inside a black lip.
    Canvas mouth(side);
    mouth.fill(Red, [](double u, double v) {
      const double du = (u - 16) / 10;
      return v >= 19 - 3 * du * du && inEllipse(u, v, 16, 19, 10, 7.5);
    });
    mouth.outline(Black);
    canvas.paste(mouth);
  } else {
    // A frown: a thick arc bending down at both ends.
    canvas.fill(Black, [](double u, double v) {
      return v < 25.5 && inDisc(u, v, 16, 30, 9.5) && !inDisc(u, v, 16, 30, 7.5);
    });
  }
  return canvas.image();
}

}  // namespace drawpictures
