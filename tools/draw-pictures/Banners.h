// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The two banners of the player window: words in purple letters filled with
// golden starbursts, on black.
#pragma once

#include <QImage>
#include <QString>

namespace drawpictures {

// The typeface of both banners (Debian package fonts-urw-base35). Another
// face would change the pictures, so the banners must not be drawn without it.
inline const QString kLetteringFont = QStringLiteral("URW Bookman");

// The logo banner, 300 × 100: the program's name.
QImage drawLogoBanner();

// The title banner, 181 × 36: a short title whose letters lie in pixel rows
// 7 to 30; every other row is black.
QImage drawTitleBanner();

}  // namespace drawpictures
