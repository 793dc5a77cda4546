// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Where the player's controls are, in window pixels: the one table that the
// tests, the bench and the package check click by.

namespace mc::test {

struct WindowPoint {
  int x, y;
};
inline constexpr WindowPoint kExitButton{309, 224};   // Image1
inline constexpr WindowPoint kHelpButton{23, 221};    // Image2
inline constexpr WindowPoint kStartButton{124, 209};  // Image3
inline constexpr WindowPoint kDelayButton{164, 209};  // Image4
inline constexpr WindowPoint kStopButton{204, 209};   // Image5
inline constexpr WindowPoint kFirstEntry{110, 122};   // File1's first entry

}  // namespace mc::test
