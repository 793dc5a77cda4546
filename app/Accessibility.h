// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// What screen readers see of the window (through Qt's AT-SPI bridge): the
// window under its accessible name, and of its controls only those a
// listener can use, in reading order: the two banners as images named by
// their words, the clip list, and the picture buttons as push buttons named
// by their tooltips, whose press action runs the button's command once and
// carries the button's window-wide key (F1, Escape, Ctrl+Q). A start button
// is checked while its autoplay runs. The empty picture and the hidden
// device are left out.

namespace mc {

// Teaches Qt's accessibility layer the window's and the pictures' roles;
// once is enough, more does no harm.
void installAccessibility();

}  // namespace mc
