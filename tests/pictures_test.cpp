// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Checks the committed pictures of the player window (assets/): the formats,
// read from the bytes, and enough of each picture's content to catch a blank
// or swapped one.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// MUMBLECRATES_ASSETS_DIR is a macro supplied by the build; names are joined to it with a plain
// slash.
std::string assetPath(const std::string& name) {
  return std::string(MUMBLECRATES_ASSETS_DIR) + "/" + name;
}

// A file that cannot be opened yields an empty vector, since both stream iterators then compare
// equal, which is why the tests assert the file is not empty.
Bytes readAsset(const std::string& name) {
  std::ifstream in(assetPath(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes and little- and big-endian numbers; at() makes a truncated file fail
// the test.
unsigned u8(const Bytes& b, std::size_t at) { return b.at(at); }
// Each byte is promoted before shifting, and << binds tighter than |; bytes 34 12 give 0x1234.
unsigned le16(const Bytes& b, std::size_t at) { return u8(b, at) | u8(b, at + 1) << 8; }
// Built from two little-endian halves: bytes 78 56 34 12 give 0x12345678.
unsigned le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
// Bytes FF D8 give 0xffd8, the order in which JPEG markers and the BM tag are compared.
unsigned be16(const Bytes& b, std::size_t at) { return u8(b, at) << 8 | u8(b, at + 1); }

struct Rgb {
  unsigned r;
  unsigned g;
  unsigned b;
};

// Exact zero, as the lossless icon and bitmap formats store it; the JPEG checks use hueOf instead,
// which allows near-black.
bool isBlack(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// The rough colour of a pixel, enough to tell the pictures apart.
enum class Hue { Black, White, Grey, Red, Green, Blue, Yellow, Other };

// kNames must list the names in the enum's order, since the hue is the index; a value out of range
// throws from at().
std::ostream& operator<<(std::ostream& out, Hue hue) {
  static constexpr std::array kNames = {"black", "white", "grey",   "red",
                                        "green", "blue",  "yellow", "other"};
  return out << kNames.at(static_cast<std::size_t>(hue));
}

// Checks run in order and the first match wins: (30,30,30) is black, (200,190,180) has a spread of
// 20 and so is white, (100,100,100) is grey, (255,255,0) is yellow before it could be red, and
// (200,100,0) fits no band and is Other.
Hue hueOf(Rgb c) {
  const unsigned high = std::max({c.r, c.g, c.b});
  const unsigned low = std::min({c.r, c.g, c.b});
  if (high < 48) return Hue::Black;
  if (high - low < 32) return high >= 176 ? Hue::White : Hue::Grey;
  if (c.r >= 128 && c.g >= 128 && c.b < 64) return Hue::Yellow;
  if (c.r >= 128 && c.g < 64 && c.b < 64) return Hue::Red;
  if (c.g >= 128 && c.r < 64 && c.b < 64) return Hue::Green;
  if (c.b >= 128 && c.r < 64 && c.g < 64) return Hue::Blue;
  return Hue::Other;
}

// Which colours of the banners' lettering, purple letters filled with golden
// starbursts, a picture shows.
struct LetteringColours {
  // Both flags only ever turn on, so one matching pixel anywhere sets them for good.
  bool purple = false;
  bool gold = false;

  void add(Rgb c) {
    // Purple needs enough red and blue with green below 0.6 of the smaller, e.g. (128,40,160)
    // since 200 < 384; gold needs blue below 0.6 of green, e.g. (220,180,40) since 200 < 540.
    purple = purple || (c.r >= 64 && c.b >= 96 && c.g * 5 < std::min(c.r, c.b) * 3);
    gold = gold || (c.r >= 160 && c.g >= 100 && c.b * 5 < c.g * 3);
  }
};

// ---------------------------------------------------------------- icons

constexpr std::size_t kIconDirectorySize = 6;
// The icon directory's header is 6 bytes, each image entry 16, each image's info header 40, and
// its palette 16 entries of 4 bytes.
constexpr std::size_t kIconEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kColours = 16;

// Rows are padded to whole 32-bit words: width 32 at 4 bits gives 16 bytes, width 16 at 1 bit
// gives 4, and width 181 at 24 bits gives 543 bytes padded to 544.
std::size_t stride(std::size_t width, std::size_t bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

// One image of a 16-colour icon, decoded from its bitmaps.
struct IconImage {
  // side is the width; pixels and transparent each hold side × side entries in the same order.
  std::size_t side = 0;
  std::vector<Rgb> pixels;  // row by row from the top
  std::vector<bool> transparent;
};

// Decodes image `index` of an icon file whose format the tests below check.
IconImage decodeIconImage(const Bytes& file, std::size_t index) {
  // The entry's offset at +12 locates the info header, the header's own size at its start locates
  // the palette, and the colour and mask bitmaps follow it back to back. The side comes from the
  // header's width because its height counts both bitmaps.
  const std::size_t entry = kIconDirectorySize + index * kIconEntrySize;
  const std::size_t header = le32(file, entry + 12);
  IconImage image;
  image.side = le32(file, header + 4);
  const std::size_t palette = header + le32(file, header);
  const std::size_t xorBitmap = palette + kColours * 4;
  const std::size_t xorStride = stride(image.side, 4);
  const std::size_t andBitmap = xorBitmap + xorStride * image.side;
  const std::size_t andStride = stride(image.side, 1);
  for (std::size_t y = 0; y < image.side; ++y) {
    const std::size_t row = image.side - 1 - y;  // bitmaps are stored bottom-up
    for (std::size_t x = 0; x < image.side; ++x) {
      const unsigned pair = u8(file, xorBitmap + row * xorStride + x / 2);
      // Two pixels share a byte, the left one in the high nibble: x = 5 reads the low nibble of
      // byte 2.
      const std::size_t colour = x % 2 == 0 ? pair >> 4 : pair & 0xf;
      const std::size_t entryAt = palette + colour * 4;
      // Palette entries are stored blue, green, red, so red is at +2.
      image.pixels.push_back({u8(file, entryAt + 2), u8(file, entryAt + 1), u8(file, entryAt)});
      const unsigned mask = u8(file, andBitmap + row * andStride + x / 8);
      // Mask bits run from the most significant: x = 5 reads bit 2 of byte 0, and a set bit marks
      // the pixel transparent.
      image.transparent.push_back((mask >> (7 - x % 8) & 1) != 0);
    }
  }
  return image;
}

struct IconCase {
  const char* file;
  std::vector<unsigned> sides;  // of its images, in file order
  std::optional<Hue> dominant;  // the most frequent hue of the opaque pixels
  std::vector<Hue> present;     // hues of at least 2% of the opaque pixels
  std::vector<Hue> absent;      // hues of no opaque pixel
};

// Lets gtest name a failing case by its file instead of dumping its bytes.
void PrintTo(const IconCase& icon, std::ostream* out) { *out << icon.file; }

// Form1.ico's dominant hue is left unchecked, and Image4 and Image5 hold only a 32-pixel image.
const IconCase kIcons[] = {
    {"Form1.ico",
     {32, 16},
     std::nullopt,
     {Hue::Red, Hue::White, Hue::Blue, Hue::Grey},
     {Hue::Green, Hue::Yellow}},
    {"Image1.ico", {32, 16}, Hue::Red, {Hue::White}, {Hue::Green, Hue::Blue, Hue::Yellow}},
    {"Image2.ico", {32, 16}, Hue::Green, {Hue::White}, {Hue::Red, Hue::Blue, Hue::Yellow}},
    {"Image3.ico", {32, 16}, Hue::Yellow, {Hue::Black, Hue::Red}, {Hue::Green, Hue::Blue}},
    {"Image4.ico", {32}, Hue::Yellow, {Hue::Black, Hue::Red}, {Hue::Green, Hue::Blue}},
    {"Image5.ico", {32}, Hue::Yellow, {Hue::Black}, {Hue::Red, Hue::Green, Hue::Blue}},
};

class IconTest : public testing::TestWithParam<IconCase> {};

// An image's size is header, palette, then both padded bitmaps: 40 + 64 + (16 + 4) × 32 = 744
// bytes for side 32 and 40 + 64 + (8 + 4) × 16 = 296 for side 16; each image must also lie wholly
// inside the file.
TEST_P(IconTest, DirectoryListsItsImagesWith16Colours) {
  const IconCase& icon = GetParam();
  const Bytes file = readAsset(icon.file);
  ASSERT_FALSE(file.empty()) << assetPath(icon.file);
  EXPECT_EQ(le16(file, 0), 0u);  // reserved
  EXPECT_EQ(le16(file, 2), 1u);  // type: icon
  ASSERT_EQ(le16(file, 4), icon.sides.size());
  for (std::size_t i = 0; i < icon.sides.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const std::size_t entry = kIconDirectorySize + i * kIconEntrySize;
    const std::size_t side = icon.sides[i];
    // The width and height bytes of each entry must both equal the side.
    EXPECT_EQ(u8(file, entry), side);
    EXPECT_EQ(u8(file, entry + 1), side);
    EXPECT_EQ(u8(file, entry + 2), kColours);
    EXPECT_EQ(le16(file, entry + 6), 4u);  // bits per pixel
    const std::size_t size = le32(file, entry + 8);
    EXPECT_EQ(size, kInfoHeaderSize + kColours * 4 + (stride(side, 4) + stride(side, 1)) * side);
    EXPECT_LE(le32(file, entry + 12) + size, file.size());
  }
}

// Every icon image needs at least one transparent and one opaque pixel, and each transparent pixel
// must decode to exact black so the colour bitmap shows nothing under the mask.
TEST_P(IconTest, ImagesAre4BitBitmapsWithPaletteAndMask) {
  const IconCase& icon = GetParam();
  const Bytes file = readAsset(icon.file);
  ASSERT_EQ(le16(file, 4), icon.sides.size());
  for (std::size_t i = 0; i < icon.sides.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const std::size_t header = le32(file, kIconDirectorySize + i * kIconEntrySize + 12);
    const unsigned side = icon.sides[i];
    EXPECT_EQ(le32(file, header), kInfoHeaderSize);
    EXPECT_EQ(le32(file, header + 4), side);
    EXPECT_EQ(le32(file, header + 8), 2 * side);  // colour bitmap and mask
    EXPECT_EQ(le16(file, header + 12), 1u);       // planes
    EXPECT_EQ(le16(file, header + 14), 4u);       // bits per pixel
    EXPECT_EQ(le32(file, header + 16), 0u);       // uncompressed
    const unsigned coloursUsed = le32(file, header + 32);
    // A count of 0 means the full 16-entry palette, so both values describe the same table.
    EXPECT_TRUE(coloursUsed == 0 || coloursUsed == kColours) << coloursUsed;

    const IconImage image = decodeIconImage(file, i);
    const auto transparent = std::count(image.transparent.begin(), image.transparent.end(), true);
    EXPECT_GT(transparent, 0);
    EXPECT_LT(static_cast<std::size_t>(transparent), image.transparent.size());
    for (std::size_t p = 0; p < image.pixels.size(); ++p) {
      if (image.transparent[p]) {
        ASSERT_TRUE(isBlack(image.pixels[p])) << "transparent pixel " << p << " is not black";
      }
    }
  }
}

TEST_P(IconTest, ImagesShowTheirPicture) {
  const IconCase& icon = GetParam();
  const Bytes file = readAsset(icon.file);
  ASSERT_EQ(le16(file, 4), icon.sides.size());
  for (std::size_t i = 0; i < icon.sides.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const IconImage image = decodeIconImage(file, i);
    std::map<Hue, std::size_t> count;
    std::size_t opaque = 0;
    for (std::size_t p = 0; p < image.pixels.size(); ++p) {
      if (!image.transparent[p]) {
        ++count[hueOf(image.pixels[p])];
        ++opaque;
      }
    }
    if (icon.dominant) {
      // Ties go to the hue that comes first in the enum, since max_element returns the first of
      // equal maxima and the map is ordered by hue.
      const auto most = std::max_element(count.begin(), count.end(),
                                         [](auto& a, auto& b) { return a.second < b.second; });
      EXPECT_EQ(most->first, *icon.dominant);
    }
    // The 2% rule in integers: with 1024 opaque pixels, 21 are needed since 21 × 50 = 1050 while
    // 20 × 50 = 1000; operator[] reads a missing hue as 0.
    for (const Hue hue : icon.present) EXPECT_GE(count[hue] * 50, opaque) << hue;
    for (const Hue hue : icon.absent) EXPECT_EQ(count[hue], 0u) << hue;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, IconTest, testing::ValuesIn(kIcons),
                         [](const testing::TestParamInfo<IconCase>& param) {
                           // Test names must be identifiers, so Form1.ico becomes Form1_ico.
                           std::string name = param.param.file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// The two first images must share their mask, and every pixel whose hue differs must be yellow in
// Image3 and black in Image4, with at least one such pixel.
TEST(Pictures, NoseIsAllThatTellsImage4FromImage3) {
  const IconImage smiling = decodeIconImage(readAsset("Image3.ico"), 0);
  const IconImage withNose = decodeIconImage(readAsset("Image4.ico"), 0);
  ASSERT_EQ(smiling.side, withNose.side);
  std::size_t nose = 0;
  for (std::size_t p = 0; p < smiling.pixels.size(); ++p) {
    ASSERT_EQ(smiling.transparent[p], withNose.transparent[p]) << p;
    if (hueOf(smiling.pixels[p]) == hueOf(withNose.pixels[p])) continue;
    EXPECT_EQ(hueOf(smiling.pixels[p]), Hue::Yellow) << p;
    EXPECT_EQ(hueOf(withNose.pixels[p]), Hue::Black) << p;
    ++nose;
  }
  EXPECT_GT(nose, 0u);
}

// --------------------------------------------------------------- banners

constexpr unsigned kSof0 = 0xc0;
// SOF0 starts a baseline frame, SOF2 a progressive one, and SOS the image data, where the segment
// walk stops.
constexpr unsigned kSof2 = 0xc2;
constexpr unsigned kSos = 0xda;

TEST(Pictures, LogoBannerIsBaselineJfif) {
  const Bytes file = readAsset("Image7.jpg");
  // At least 13 bytes are checked first because the string built from the JFIF tag uses iterators,
  // which, unlike u8, would not catch a short file.
  ASSERT_GE(file.size(), 13u) << assetPath("Image7.jpg");
  EXPECT_EQ(be16(file, 0), 0xffd8u);  // SOI
  ASSERT_EQ(be16(file, 2), 0xffe0u);  // APP0 comes first
  EXPECT_EQ(std::string(file.begin() + 6, file.begin() + 11), std::string("JFIF\0", 5));
  EXPECT_EQ(u8(file, 11), 1u);  // version 1.01
  EXPECT_EQ(u8(file, 12), 1u);

  // Walk the segments up to the image data.
  std::vector<unsigned> markers;
  // The walk starts after the two-byte start-of-image marker, which has no length field.
  std::size_t at = 2;
  // A byte other than FF where a marker should be ends the walk, and a truncated file throws from
  // at() and fails the test.
  while (u8(file, at) == 0xff && u8(file, at + 1) != kSos) {
    const unsigned marker = u8(file, at + 1);
    markers.push_back(marker);
    if (marker == kSof0) {
      EXPECT_EQ(u8(file, at + 4), 8u);  // bits per sample
      // In SOF0 the height comes before the width: 100 rows of 300 columns.
      EXPECT_EQ(be16(file, at + 5), 100u);
      EXPECT_EQ(be16(file, at + 7), 300u);
      EXPECT_EQ(u8(file, at + 9), 3u);  // components
    }
    // A segment's length counts its own two bytes but not the marker's, so the next marker is 2 +
    // length bytes on.
    at += 2 + be16(file, at + 2);
  }
  EXPECT_EQ(u8(file, at + 1), kSos) << "no start of scan";
  // Exactly one baseline frame and no progressive one.
  EXPECT_EQ(std::count(markers.begin(), markers.end(), kSof0), 1);
  EXPECT_EQ(std::count(markers.begin(), markers.end(), kSof2), 0);
}

TEST(Pictures, LogoBannerShowsLetteringOnBlack) {
  // QImage decodes the JPEG here; the byte checks above cover only its segments.
  const QImage image(QString::fromStdString(assetPath("Image7.jpg")));
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(image.size(), QSize(300, 100));
  const auto rgbAt = [&image](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return Rgb{static_cast<unsigned>(qRed(p)), static_cast<unsigned>(qGreen(p)),
               static_cast<unsigned>(qBlue(p))};
  };
  LetteringColours lettering;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) lettering.add(rgbAt(x, y));
  }
  EXPECT_TRUE(lettering.purple);
  EXPECT_TRUE(lettering.gold);
  // The corners are compared by hue rather than exactly, so the near-black values of lossy
  // compression still pass.
  EXPECT_EQ(hueOf(rgbAt(0, 0)), Hue::Black);
  EXPECT_EQ(hueOf(rgbAt(299, 0)), Hue::Black);
  EXPECT_EQ(hueOf(rgbAt(0, 99)), Hue::Black);
  EXPECT_EQ(hueOf(rgbAt(299, 99)), Hue::Black);
}

TEST(Pictures, TitleBannerIs24BitBitmapWithLetteringInRows7To30) {
  const Bytes file = readAsset("Image8.bmp");
  ASSERT_FALSE(file.empty()) << assetPath("Image8.bmp");
  EXPECT_EQ(be16(file, 0), 0x424du);  // "BM"
  // The size stored at offset 2 must be that of the whole file.
  EXPECT_EQ(le32(file, 2), file.size());
  const std::size_t bitmap = le32(file, 10);
  // Larger header versions keep the same fields at these offsets, so any header size of at least
  // 40 is accepted.
  ASSERT_GE(le32(file, 14), kInfoHeaderSize);
  const std::size_t width = le32(file, 18);
  // Read unsigned and then cast, so 0xFFFFFFDC becomes -36.
  const auto height = static_cast<std::int32_t>(le32(file, 22));  // negative: top-down
  ASSERT_EQ(width, 181u);
  ASSERT_EQ(height < 0 ? -height : height, 36);
  EXPECT_EQ(le16(file, 26), 1u);   // planes
  ASSERT_EQ(le16(file, 28), 24u);  // bits per pixel
  ASSERT_EQ(le32(file, 30), 0u);   // uncompressed

  const std::size_t rowBytes = stride(width, 24);
  LetteringColours lettering;
  for (std::size_t y = 0; y < 36; ++y) {
    // A positive height stores rows bottom-up, so picture row 0 is the file's row 35.
    const std::size_t row = bitmap + (height > 0 ? 35 - y : y) * rowBytes;
    bool lettered = false;
    for (std::size_t x = 0; x < width; ++x) {
      // Pixels are stored blue, green, red.
      const Rgb c{u8(file, row + 3 * x + 2), u8(file, row + 3 * x + 1), u8(file, row + 3 * x)};
      lettered = lettered || !isBlack(c);
      lettering.add(c);
    }
    // Every row from 7 through 30 must have a non-black pixel, and every other row must be exactly
    // black.
    EXPECT_EQ(lettered, y >= 7 && y <= 30) << "row " << y;
  }
  EXPECT_TRUE(lettering.purple);
  EXPECT_TRUE(lettering.gold);
}

}  // namespace
