// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// On a high-density screen (device pixel ratio 2) the window keeps its
// logical place and size and every picture pixel becomes a sharp 2x2 block.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>

#include "Form1.h"
#include "RecordingControls.h"
#include "TempDir.h"

namespace mc {
namespace {

TEST(HighDensityScreen, EverythingScalesAndThePicturesStaySharp) {
  test::TempDir dir;
  test::Journal journal;
  test::FakeDevice device(journal);
  test::FakeSound sound(journal);
  test::FakeLauncher launcher(journal);
  Form1 form({device, sound, launcher}, dir.path().string());
  form.show();
  EXPECT_EQ(form.geometry(), QRect(88, 100, 330, 244));

  const QImage shot = form.grab().toImage();
  ASSERT_EQ(shot.size(), QSize(660, 488));
  for (const char* name : {"Image1", "Image2", "Image3", "Image5", "Image7", "Image8"}) {
    const QRect r = form.findChild<QWidget*>(name)->geometry();
    int blurred = 0;
    int colours = 0;
    QRgb last = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = shot.pixel(2 * x, 2 * y);
        if (shot.pixel(2 * x + 1, 2 * y) != p || shot.pixel(2 * x, 2 * y + 1) != p ||
            shot.pixel(2 * x + 1, 2 * y + 1) != p)
          ++blurred;
        if (p != last) ++colours, last = p;
      }
    }
    EXPECT_EQ(blurred, 0) << name << ": picture pixels smoothed across blocks";
    EXPECT_GT(colours, 10) << name << ": nothing drawn";
  }
}

}  // namespace
}  // namespace mc

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
