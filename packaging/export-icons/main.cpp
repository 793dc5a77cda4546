// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// export-icons ICO OUTDIR NAME: writes the window icon for the hicolor icon
// theme: OUTDIR/SIZExSIZE/apps/NAME.png for sizes 16, 32, 48, 64, 128 and
// 256. 16 and 32 are the icon file's own images; 48, the size most launchers
// ask for, is the 16-pixel image three times over, and the larger ones are the
// 32-pixel image scaled by whole numbers, all without smoothing, so the pixel
// art stays crisp. No other sizes are made: a fractional scale would blur or
// distort it.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <cstdio>
#include <map>

namespace {

// The images of the icon file, by side; square images only.
std::map<int, QImage> readIcon(const QString& path) {
  std::map<int, QImage> images;
  QImageReader reader(path, "ico");
  do {
    QImage image = reader.read();
    if (image.isNull()) {
      std::fprintf(stderr, "export-icons: cannot read %s: %s\n", qPrintable(path),
                   qPrintable(reader.errorString()));
      return {};
    }
    if (image.width() == image.height())
      images.emplace(image.width(), image.convertToFormat(QImage::Format_ARGB32));
  } while (reader.jumpToNextImage());
  return images;
}

// Each pixel of `image` becomes a `factor` x `factor` block.
QImage enlarge(const QImage& image, int factor) {
  QImage out(image.width() * factor, image.height() * factor, QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, image.pixel(x / factor, y / factor));
  }
  return out;
}

bool writePng(const QDir& out, int side, const QString& name, const QImage& image) {
  const QString dir = QStringLiteral("%1x%1/apps").arg(side);
  const QString path = out.filePath(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
  if (!out.mkpath(dir)) {
    std::fprintf(stderr, "export-icons: cannot create %s\n", qPrintable(out.filePath(dir)));
    return false;
  }
  QImageWriter writer(path, "png");
  if (!writer.write(image)) {
    std::fprintf(stderr, "export-icons: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(writer.errorString()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const QCoreApplication app(argc, argv);  // finds the image format plugins
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: export-icons ICO OUTDIR NAME\n");
    return 2;
  }
  const std::map<int, QImage> images = readIcon(args[1]);
  if (images.empty()) return 1;
  for (const int side : {16, 32}) {
    if (images.count(side) == 0) {
      std::fprintf(stderr, "export-icons: %s has no %dx%d image\n", qPrintable(args[1]), side,
                   side);
      return 1;
    }
  }
  const QDir out(args[2]);
  const QString& name = args[3];
  bool ok = writePng(out, 16, name, images.at(16));
  ok = writePng(out, 32, name, images.at(32)) && ok;
  ok = writePng(out, 48, name, enlarge(images.at(16), 3)) && ok;
  for (const int factor : {2, 4, 8})
    ok = writePng(out, 32 * factor, name, enlarge(images.at(32), factor)) && ok;
  return ok ? 0 : 1;
}
