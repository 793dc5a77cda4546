// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// draw-pictures OUTDIR: draws the player window's pictures and writes them to
// OUTDIR: the window icon, the button icons and the banners.

#include "Banners.h"
#include "IcoWriter.h"
#include "Icons.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

using namespace drawpictures;

namespace {

// Opens `path` for writing, replacing any existing file, and reports a failure on stderr with Qt's
// reason. It returns false instead of stopping, so the caller can go on to the other files.
bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write counts as a failure, just as a failed open does, so a cut-off icon file is still
  // reported.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "draw-pictures: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(file.errorString()));
    return false;
  }
  return true;
}

bool writeImage(const QString& path, const QImage& image, const char* format) {
  QImageWriter writer(path, format);
  // The quality setting matters for the lossy JPEG banner.
  writer.setQuality(95);
  if (!writer.write(image)) {
    std::fprintf(stderr, "draw-pictures: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(writer.errorString()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Fonts need a platform; the offscreen one needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Qt takes its own options out of the arguments when the application is built. So exactly one
  // argument, OUTDIR, must remain. Exit code 2 marks a usage error and 1 a failure.
  const QStringList args = QGuiApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: draw-pictures OUTDIR\n");
    return 2;
  }
  // The font is checked before anything is drawn or written, so a missing font leaves no partial
  // set of files.
  if (!QFontDatabase::hasFamily(kLetteringFont)) {
    std::fprintf(stderr, "draw-pictures: the banners need the font %s (fonts-urw-base35)\n",
                 qPrintable(kLetteringFont));
    return 1;
  }
  const QDir out(args[1]);
  // mkpath(".") creates OUTDIR and any missing parents. A directory that already exists counts as
  // success.
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "draw-pictures: cannot create %s\n", qPrintable(args[1]));
    return 1;
  }

  // Each icon file lists its images largest first: 32 pixels, then 16 pixels where a small size is
  // given too.
  const struct {
    const char* name;
    QList<QImage> images;
  } icons[] = {
      {"Form1.ico", {drawFlag(32), drawFlag(16)}},
      {"Image1.ico", {drawStopSign(32), drawStopSign(16)}},
      {"Image2.ico", {drawQuestionMark(32), drawQuestionMark(16)}},
      {"Image3.ico", {drawFace(32, Mood::Smiling, false), drawFace(16, Mood::Smiling, false)}},
      {"Image4.ico", {drawFace(32, Mood::Smiling, true)}},
      {"Image5.ico", {drawFace(32, Mood::Frowning, false)}},
  };
  bool ok = true;
  for (const auto& icon : icons) {
    // The call comes before `&& ok`, so every file is still tried after an earlier one has failed.
    ok = writeBytes(out.filePath(QString::fromLatin1(icon.name)), encodeIco(icon.images)) && ok;
  }
  ok = writeImage(out.filePath(QStringLiteral("Image7.jpg")), drawLogoBanner(), "jpg") && ok;
  ok = writeImage(out.filePath(QStringLiteral("Image8.bmp")), drawTitleBanner(), "bmp") && ok;
  // Exits with 1 if any file failed to write.
  return ok ? 0 : 1;
}
