// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "HelpVideo.h"

#include <QBuffer>
#include <QFont>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "AviWriter.h"
#include "Icons.h"

namespace makedemo {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 10;
// At kFps this is 5 seconds of video.
constexpr int kFrames = 50;
constexpr int kIconSide = 32;
// Frames 0 to 11 show the title card, and the help card starts at frame 12.
constexpr int kTitleFrames = 12;  // the title card, then the help card
// Help line i first shows at frame 12 + 5i. The fifth line (i = 4) starts at frame 32, is fully
// opaque by frame 34 and stays until frame 49.
constexpr int kLineInterval = 5;  // frames between one help line and the next
constexpr int kFadeFrames = 3;    // frames a help line takes to fade in
constexpr int kJpegQuality = 90;

const QColor kGold(0xf5, 0xc5, 0x42);
const QColor kText(0xf2, 0xf0, 0xfa);

// Sizes are given in pixels, so text is measured in frame pixels.
QFont font(int pixels, bool bold = false) {
  QFont f("DejaVu Sans");
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

void drawBackground(QPainter& p) {
  QLinearGradient sky(0, 0, 0, kHeight);
  sky.setColorAt(0.0, QColor(0x12, 0x0c, 0x26));
  sky.setColorAt(1.0, QColor(0x34, 0x22, 0x5e));
  p.fillRect(0, 0, kWidth, kHeight, sky);
}

// The clip list in small: a white box of lines, one of them selected.
QImage drawClipList() {
  // The icon is drawn on a transparent background so that only the box shows over the gradient.
  QImage image(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  // The half-pixel offsets centre the 1-pixel antialiased outline on pixel rows and columns, which
  // keeps it sharp.
  p.drawRoundedRect(QRectF(3.5, 4.5, 25, 23), 2, 2);
  for (int row = 0; row < 4; ++row) {
    const int y = 9 + 5 * row;
    // Rows sit at y = 9, 14, 19 and 24. Row 1 gets a navy band from y = 12 to 16, and its line is
    // drawn in white.
    if (row == 1) p.fillRect(5, y - 2, 22, 5, QColor(0x00, 0x00, 0x80));
    p.fillRect(7, y, row % 2 == 0 ? 16 : 12, 1, row == 1 ? Qt::white : Qt::darkGray);
  }
  p.end();
  return image;
}

struct HelpLine {
  QImage icon;
  const char* text;
};

// The lines are built once by encodeHelpVideo and shared by every frame.
QList<HelpLine> helpLines() {
  using namespace drawpictures;
  return {
      {drawClipList(), "Double-click a clip to play it"},
      {drawFace(kIconSide, Mood::Smiling, false), "Play all clips, one by one"},
      {drawFace(kIconSide, Mood::Smiling, true), "Play all clips, a minute apart"},
      {drawFace(kIconSide, Mood::Frowning, false), "Stop playing the clips"},
      {drawStopSign(kIconSide), "Say goodbye and quit"},
  };
}

void drawTitleCard(QPainter& p) {
  p.setPen(kGold);
  p.setFont(font(34, true));
  p.drawText(QRect(0, 60, kWidth, 44), Qt::AlignCenter, "mumblecrates");
  p.setPen(kText);
  p.setFont(font(24));
  p.drawText(QRect(0, 104, kWidth, 34), Qt::AlignCenter, "help");
  p.setFont(font(12));
  p.drawText(QRect(0, 190, kWidth, 20), Qt::AlignCenter, "what the clip list and buttons do");
}

void drawHelpCard(QPainter& p, const QList<HelpLine>& lines, int frame) {
  p.setPen(kGold);
  p.setFont(font(18, true));
  p.drawText(QRect(0, 6, kWidth, 26), Qt::AlignCenter, "mumblecrates help");
  p.fillRect(16, 36, kWidth - 32, 1, kGold);

  p.setFont(font(13));
  p.setPen(kText);
  for (int i = 0; i < lines.size(); ++i) {
    // `shown` counts the frames since line i appeared. For example, frame 20 and i = 1 give 20 −
    // 12 − 5 = 3.
    const int shown = frame - kTitleFrames - kLineInterval * i;
    // Lines appear in order, so once one has not started, no later one has either.
    if (shown < 0) break;
    // The opacity is 1/3, then 2/3, then 1 over the first three frames a line shows.
    p.setOpacity(std::min(1.0, (shown + 1.0) / kFadeFrames));
    // Rows are 38 pixels tall from y = 42, so the fifth row ends at 232, inside the 240-pixel
    // frame. The 32-pixel icon sits 3 pixels down within its row.
    const int top = 42 + 38 * i;
    p.drawImage(14, top + 3, lines[i].icon);
    p.drawText(QRect(56, top, kWidth - 60, 38), Qt::AlignLeft | Qt::AlignVCenter, lines[i].text);
  }
  p.setOpacity(1.0);
}

QImage drawFrame(const QList<HelpLine>& lines, int frame) {
  // No alpha channel is needed: the gradient fills every pixel, and JPEG stores no alpha.
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  drawBackground(p);
  if (frame < kTitleFrames) {
    drawTitleCard(p);
  } else {
    drawHelpCard(p, lines, frame);
  }
  p.end();
  return image;
}

QByteArray encodeJpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kJpegQuality);
  // The exception travels up to make-demo's main, which reports it.
  if (!writer.write(image)) {
    throw std::runtime_error("cannot encode JPEG: " + writer.errorString().toStdString());
  }
  return bytes;
}

}  // namespace

QByteArray encodeHelpVideo() {
  const QList<HelpLine> lines = helpLines();
  QList<QByteArray> frames;
  // Each frame is encoded as a complete JPEG of its own.
  for (int i = 0; i < kFrames; ++i) frames.append(encodeJpeg(drawFrame(lines, i)));
  return encodeMjpegAvi(frames, kWidth, kHeight, kFps);
}

}  // namespace makedemo
