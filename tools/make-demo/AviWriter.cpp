// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "AviWriter.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>

namespace makedemo {
namespace {

// A RIFF file under construction: little-endian numbers, four-character codes
// and chunks whose size is filled in when they are ended.
class Riff {
 public:
  void u16(std::uint32_t value) {
    bytes_.append(static_cast<char>(value & 0xff));
    bytes_.append(static_cast<char>((value >> 8) & 0xff));
  }
  void u32(std::uint32_t value) {
    u16(value & 0xffff);
    u16(value >> 16);
  }
  void fourcc(const char (&code)[5]) { bytes_.append(code, 4); }
  void append(const QByteArray& data) { bytes_.append(data); }

  // Starts a chunk; the result is what end() needs to finish it.
  qsizetype begin(const char (&id)[5]) {
    const qsizetype start = bytes_.size();
    fourcc(id);
    u32(0);
    return start;
  }
  qsizetype beginList(const char (&type)[5]) {
    const qsizetype start = begin("LIST");
    fourcc(type);
    return start;
  }
  // Fills in the chunk's size and pads it to an even length.
  void end(qsizetype start) {
    const auto size = static_cast<std::uint32_t>(bytes_.size() - start - 8);
    for (int i = 0; i < 4; ++i) {
      bytes_[start + 4 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    }
    if (size % 2 != 0) bytes_.append('\0');
  }

  qsizetype size() const { return bytes_.size(); }
  QByteArray take() { return std::move(bytes_); }

 private:
  QByteArray bytes_;
};

std::uint32_t u32(qsizetype value) { return static_cast<std::uint32_t>(value); }
std::uint32_t u32(int value) { return static_cast<std::uint32_t>(value); }

constexpr std::uint32_t kHasIndex = 0x10;  // AVIF_HASINDEX in avih
constexpr std::uint32_t kKeyFrame = 0x10;  // AVIIF_KEYFRAME in idx1
constexpr std::uint32_t kQualityAny = 0xffffffff;

}  // namespace

QByteArray encodeMjpegAvi(const QList<QByteArray>& frames, int width, int height, int fps) {
  qsizetype largest = 0;
  for (const QByteArray& frame : frames) largest = std::max(largest, frame.size());
  const std::uint32_t count = u32(frames.size());

  Riff riff;
  const qsizetype file = riff.begin("RIFF");
  riff.fourcc("AVI ");

  const qsizetype hdrl = riff.beginList("hdrl");
  const qsizetype avih = riff.begin("avih");
  riff.u32(u32(1'000'000 / fps));  // microseconds a frame
  riff.u32(u32(largest * fps));    // most bytes a second
  riff.u32(0);                     // padding granularity
  riff.u32(kHasIndex);
  riff.u32(count);  // total frames
  riff.u32(0);      // initial frames
  riff.u32(1);      // streams
  riff.u32(u32(largest));
  riff.u32(u32(width));
  riff.u32(u32(height));
  for (int i = 0; i < 4; ++i) riff.u32(0);  // reserved
  riff.end(avih);

  const qsizetype strl = riff.beginList("strl");
  const qsizetype strh = riff.begin("strh");
  riff.fourcc("vids");
  riff.fourcc("MJPG");
  riff.u32(0);  // flags
  riff.u16(0);  // priority
  riff.u16(0);  // language
  riff.u32(0);  // initial frames
  riff.u32(1);  // scale: the rate is fps / 1
  riff.u32(u32(fps));
  riff.u32(0);      // start
  riff.u32(count);  // length in frames
  riff.u32(u32(largest));
  riff.u32(kQualityAny);
  riff.u32(0);  // sample size: frames differ in size
  riff.u16(0);  // frame rectangle: left, top, right, bottom
  riff.u16(0);
  riff.u16(u32(width));
  riff.u16(u32(height));
  riff.end(strh);

  const qsizetype strf = riff.begin("strf");  // BITMAPINFOHEADER
  riff.u32(40);
  riff.u32(u32(width));
  riff.u32(u32(height));
  riff.u16(1);   // planes
  riff.u16(24);  // bits a pixel, once decoded
  riff.fourcc("MJPG");
  riff.u32(u32(width * height * 3));
  riff.u32(0);  // pixels a metre, across and down
  riff.u32(0);
  riff.u32(0);  // colours used
  riff.u32(0);  // colours important
  riff.end(strf);
  riff.end(strl);
  riff.end(hdrl);

  // The index gives each frame's place counting from the "movi" code.
  const qsizetype movi = riff.beginList("movi");
  QList<qsizetype> offsets;
  for (const QByteArray& frame : frames) {
    const qsizetype chunk = riff.begin("00dc");
    offsets.append(chunk - (movi + 8));
    riff.append(frame);
    riff.end(chunk);
  }
  riff.end(movi);

  const qsizetype idx1 = riff.begin("idx1");
  for (qsizetype i = 0; i < frames.size(); ++i) {
    riff.fourcc("00dc");
    riff.u32(kKeyFrame);
    riff.u32(u32(offsets[i]));
    riff.u32(u32(frames[i].size()));
  }
  riff.end(idx1);

  riff.end(file);
  return riff.take();
}

}  // namespace makedemo
