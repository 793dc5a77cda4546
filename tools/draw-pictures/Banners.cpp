// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Banners.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace drawpictures {
namespace {

// The outline of `text`, as tall as `box` and centred in it, squeezed
// sideways only if it would be wider.
QPainterPath lettering(const QString& text, const QRectF& box) {
  QFont font(kLetteringFont);
  font.setPixelSize(200);
  font.setWeight(QFont::DemiBold);
  QPainterPath path;
  path.addText(0, 0, font, text);
  const QRectF bounds = path.boundingRect();
  const double yScale = box.height() / bounds.height();
  const double xScale = std::min(yScale, box.width() / bounds.width());
  QTransform fit;
  fit.translate(box.center().x(), box.top());
  fit.scale(xScale, yScale);
  fit.translate(-bounds.center().x(), -bounds.top());
  return fit.map(path);
}

// A starburst: `spikes` rays, long and short by turns, around `centre`.
QPolygonF starburst(QPointF centre, double radius, int spikes, double turn) {
  QPolygonF star;
  for (int i = 0; i < 2 * spikes; ++i) {
    const double angle = turn + std::numbers::pi * i / spikes;
    const double r = i % 2 == 1 ? radius * 0.3 : i % 4 == 0 ? radius : radius * 0.65;
    star << centre + QPointF(r * std::cos(angle), r * std::sin(angle));
  }
  return star;
}

// Paints `text` into `box` of `image` and nowhere else: purple letters with a
// light edge, filled with golden starbursts `spacing` pixels apart.
void paintLettering(QImage& image, const QString& text, const QRectF& box, double spacing) {
  const QPainterPath letters = lettering(text, box);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(box.toAlignedRect());

  QLinearGradient purple(box.topLeft(), box.bottomLeft());
  purple.setColorAt(0.0, QColor(0xb0, 0x40, 0xf0));
  purple.setColorAt(1.0, QColor(0x60, 0x10, 0x90));
  painter.fillPath(letters, purple);

  // Starbursts on a staggered grid, each turned a little from its neighbour.
  painter.save();
  painter.setClipPath(letters, Qt::IntersectClip);
  painter.setPen(Qt::NoPen);
  const double radius = spacing * 0.55;
  int row = 0;
  for (double y = box.top(); y < box.bottom() + spacing; y += spacing * 0.87, ++row) {
    int column = 0;
    for (double x = box.left() + (row % 2) * spacing / 2; x < box.right() + spacing;
         x += spacing, ++column) {
      const QPointF centre(x, y);
      QRadialGradient gold(centre, radius);
      gold.setColorAt(0.0, QColor(0xff, 0xff, 0xd0));
      gold.setColorAt(0.3, QColor(0xff, 0xd7, 0x00));
      gold.setColorAt(1.0, QColor(0xd0, 0x90, 0x00));
      painter.setBrush(gold);
      painter.drawPolygon(starburst(centre, radius, 8, (row * 3 + column) * 0.35));
    }
  }
  painter.restore();

  painter.setPen(QPen(QColor(0xd8, 0x90, 0xff), spacing / 14.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(letters);
}

}  // namespace

QImage drawLogoBanner() {
  QImage image(300, 100, QImage::Format_RGB32);
  image.fill(Qt::black);
  paintLettering(image, QStringLiteral("mumblecrates"), QRectF(8, 20, 284, 60), 16);
  return image;
}

QImage drawTitleBanner() {
  QImage image(181, 36, QImage::Format_RGB32);
  image.fill(Qt::black);
  paintLettering(image, QStringLiteral("Clip Player"), QRectF(0, 7, 181, 24), 8);
  return image;
}

}  // namespace drawpictures
