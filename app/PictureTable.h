// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The window's pictures, one row each: everything the window builds a
// picture control from. The rows stand in the order the window creates the
// controls, that of its description.
//
// Positions count from 1. Stacking: 1 lies on top of the other pictures
// (the clip list lies above them all). Reading: the order in which a screen
// reader meets the controls. Tab: the order in which the keyboard's Tab key
// walks them. The clip list takes its turn among the pictures in both
// orders (kClipListReading, kClipListTab). Reading and Tab order are two
// decisions; changing one leaves the other as it is.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "Commands.h"
#include "KeyTable.h"
#include "Twips.h"

namespace mc {

struct PictureRow {
  const char* name;  // the control's object name
  TwipsRect place;
  const char* picture;  // its resource; nullptr for a picture that draws nothing
  // A button's tooltip, or a banner's lettering: its name for screen readers.
  const char* toolTip;
  const char* words;
  bool button;  // a click runs its command (kEventWiring)
  int stacking;
  int reading;                 // 0: screen readers pass it by
  int tab;                     // 0: the keyboard passes it by
  const KeyBinding* shortcut;  // the window-wide key that presses it, or nullptr
  // For a start button, Timer1's Interval while its autoplay runs: then it
  // reports itself pressed in to screen readers. 0 for the others.
  std::int32_t autoplayPoll;
};

inline constexpr int kClipListReading = 3;
inline constexpr int kClipListTab = 1;

// clang-format off
inline constexpr PictureRow kPictures[] = {
//   name      place                       picture                toolTip                     words          button stack read tab shortcut   autoplayPoll
    {"Image8", {1125, 165, 2715, 540},  ":/assets/Image8.bmp", nullptr,                    "Clip Player",  false, 1,   1,   0,  nullptr,   0},
    {"Image7", {195, 480, 4500, 1500},  ":/assets/Image7.jpg", nullptr,                    "mumblecrates", false, 2,   2,   0,  nullptr,   0},
    {"Image6", {165, 1875, 660, 525},   nullptr,               nullptr,                    nullptr,        false, 3,   0,   0,  nullptr,   0},
    {"Image5", {2820, 2895, 480, 480},  ":/assets/Image5.ico", "Stop AutoPlay",            nullptr,        true,  4,   7,   5,  &kStopKey, 0},
    {"Image4", {2220, 2895, 480, 480},  ":/assets/Image4.ico", "Play files with  delay",   nullptr,        true,  5,   6,   4,  nullptr,   kDelayPoll},
    {"Image3", {1620, 2895, 480, 480},  ":/assets/Image3.ico", "Play files with NO delay", nullptr,        true,  6,   5,   3,  nullptr,   kNoDelayPoll},
    {"Image2", {105, 3075, 480, 480},   ":/assets/Image2.ico", "HELP I need HELP!!!",      nullptr,        true,  7,   4,   2,  &kHelpKey, 0},
    {"Image1", {4395, 3120, 480, 480},  ":/assets/Image1.ico", "Exit the Player",          nullptr,        true,  8,   8,   6,  &kExitKey, 0},
};
// clang-format on

namespace picture_checks {

// Whether the positions, with the clip list's (0: it has none), run 1..n.
template <typename Position>
constexpr bool runFromOne(Position position, int clipList) {
  std::array<int, std::size(kPictures) + 1> seen{};
  std::size_t n = 0;
  for (const PictureRow& row : kPictures)
    if (position(row) > 0) seen[n++] = position(row);
  if (clipList > 0) seen[n++] = clipList;
  std::sort(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = 0; i < n; ++i)
    if (seen[i] != static_cast<int>(i) + 1) return false;
  return true;
}

constexpr bool hasClickCommand(std::string_view name) {
  return std::any_of(std::begin(kEventWiring), std::end(kEventWiring), [&](const EventBinding& b) {
    return name == b.control && std::string_view(b.event) == "Click";
  });
}

constexpr bool rowsAgree() {
  return std::all_of(std::begin(kPictures), std::end(kPictures), [](const PictureRow& row) {
    const bool named = (row.toolTip != nullptr) != (row.words != nullptr);
    return row.place.divides() && row.button == hasClickCommand(row.name) &&
           (row.toolTip != nullptr) == row.button && (row.reading > 0) == named &&
           (row.button || (row.tab == 0 && row.autoplayPoll == 0));
  });
}

static_assert(runFromOne([](const PictureRow& row) { return row.stacking; }, 0),
              "every picture has its own stacking position, 1 to 8");
static_assert(runFromOne([](const PictureRow& row) { return row.reading; }, kClipListReading),
              "reading positions run 1, 2, 3, ... without a gap or a twin");
static_assert(runFromOne([](const PictureRow& row) { return row.tab; }, kClipListTab),
              "Tab positions run 1, 2, 3, ... without a gap or a twin");
// (The shortcuts are left out: GCC's sanitizers make comparing their
// addresses no constant expression.)
static_assert(rowsAgree(),
              "a row's place divides into pixels; a button, and only a button, has a click "
              "command and a tooltip, and only a button a Tab position or an autoplay; what "
              "has a name, and only that, is read out");

}  // namespace picture_checks
}  // namespace mc
