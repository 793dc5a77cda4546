// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "IcoWriter.h"

#include "Palette.h"

#include <limits>

namespace drawpictures {
namespace {

// Derived from the palette, so the directory's colour count and the palette's byte count follow
// it; each palette entry takes four bytes.
constexpr int kColours = static_cast<int>(kPalette.size());
constexpr int kBitsPerPixel = 4;
constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;
constexpr int kPaletteSize = kColours * 4;

// The writers are little-endian, low byte first: putU32 of 0x12345678 emits 78 56 34 12.
void putU8(QByteArray& out, int value) { out.append(static_cast<char>(value & 0xff)); }

void putU16(QByteArray& out, int value) {
  putU8(out, value);
  putU8(out, value >> 8);
}

void putU32(QByteArray& out, int value) {
  putU16(out, value);
  putU16(out, value >> 16);
}

// Bytes per row of a bottom-up bitmap: rows are padded to whole 32-bit words.
int stride(int width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

// Alpha 127 counts as transparent, while 128 is drawn.
bool isTransparent(QRgb pixel) { return qAlpha(pixel) < 128; }

// Uses the squared RGB distance and ignores alpha. On a tie the lower palette index wins, because
// only a strictly smaller distance replaces best.
int nearestColour(QRgb pixel) {
  int best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (int i = 0; i < kColours; ++i) {
    const QRgb c = kPalette[static_cast<std::size_t>(i)];
    const int dr = qRed(pixel) - qRed(c);
    const int dg = qGreen(pixel) - qGreen(c);
    const int db = qBlue(pixel) - qBlue(c);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Bytes of one image as putImage writes them. For 32 pixels with a 16-colour palette: 40 + 64 +
// (16 + 4) * 32 = 744.
int imageSize(int side) {
  return kInfoHeaderSize + kPaletteSize + (stride(side, kBitsPerPixel) + stride(side, 1)) * side;
}

// One image: BITMAPINFOHEADER (height counts the colour and mask bitmaps
// together), the palette, the colour bitmap, then the AND mask, both bottom-up.
void putImage(QByteArray& out, const QImage& source) {
  // Converting to ARGB32 gives pixel() an alpha channel to test, whatever the source format.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int side = image.width();
  const int xorStride = stride(side, kBitsPerPixel);
  const int andStride = stride(side, 1);

  putU32(out, kInfoHeaderSize);
  putU32(out, side);
  // The height is doubled because the colour and mask bitmaps are counted together.
  putU32(out, 2 * side);
  putU16(out, 1);  // planes
  putU16(out, kBitsPerPixel);
  putU32(out, 0);  // BI_RGB: uncompressed
  putU32(out, (xorStride + andStride) * side);
  putU32(out, 0);  // horizontal resolution
  putU32(out, 0);  // vertical resolution
  putU32(out, 0);  // colours used: 0 means all 16
  putU32(out, 0);  // important colours: all
  for (const QRgb c : kPalette) {
    putU8(out, qBlue(c));
    putU8(out, qGreen(c));
    putU8(out, qRed(c));
    putU8(out, 0);
  }

  // Two pixels share a byte, the even x in the high nibble. Index 9 at x=0 and index 2 at x=1 make
  // 0x92; padding bytes stay zero.
  for (int y = side - 1; y >= 0; --y) {
    QByteArray row(xorStride, '\0');
    for (int x = 0; x < side; ++x) {
      const QRgb pixel = image.pixel(x, y);
      const int index = isTransparent(pixel) ? Black : nearestColour(pixel);
      const int shift = x % 2 == 0 ? 4 : 0;
      row[x / 2] = static_cast<char>(row[x / 2] | index << shift);
    }
    out.append(row);
  }
  // Mask bits run from the high bit down: x=0 sets 0x80 of byte 0, and x=9 sets 0x40 of byte 1.
  for (int y = side - 1; y >= 0; --y) {
    QByteArray row(andStride, '\0');
    for (int x = 0; x < side; ++x) {
      if (isTransparent(image.pixel(x, y))) {
        row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> (x % 8));
      }
    }
    out.append(row);
  }
}

}  // namespace

QByteArray encodeIco(const QList<QImage>& images) {
  QByteArray out;
  putU16(out, 0);  // reserved
  putU16(out, 1);  // type: icon
  putU16(out, static_cast<int>(images.size()));

  // The first image starts after the header and every directory entry. Each later offset adds the
  // previous image's size, which must equal what putImage writes or the offsets drift.
  int offset = kDirectorySize + kEntrySize * static_cast<int>(images.size());
  for (const QImage& image : images) {
    Q_ASSERT(image.width() == image.height() && image.width() >= 1 && image.width() <= 256);
    const int side = image.width();
    // side % 256 turns 256 into 0, the format's code for 256.
    putU8(out, side % 256);  // width; 0 stands for 256
    putU8(out, side % 256);  // height
    putU8(out, kColours);
    putU8(out, 0);   // reserved
    putU16(out, 1);  // planes
    putU16(out, kBitsPerPixel);
    putU32(out, imageSize(side));
    putU32(out, offset);
    offset += imageSize(side);
  }
  // Image data follows the whole directory, in the same order as the entries, so the offsets
  // written above line up.
  for (const QImage& image : images) putImage(out, image);
  return out;
}

}  // namespace drawpictures
