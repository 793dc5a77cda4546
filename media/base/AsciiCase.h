// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Case folding of the ASCII letters only, as the player's names are matched:
// clip names, paths under the drive, device types and commands, program
// names. Other bytes and characters (UTF-8 sequences, accented letters) stay
// as they are, so no locale can change what matches.

#include <algorithm>
#include <string>
#include <string_view>

namespace mc {

template <typename Char>
constexpr Char foldAscii(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
std::basic_string<Char> lowerAscii(std::basic_string<Char> text) {
  for (Char& c : text) c = foldAscii(c);
  return text;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

// Byte order of the folded names; bytes above 0x7f sort after the ASCII ones.
inline bool lessIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(foldAscii(x)) < static_cast<unsigned char>(foldAscii(y));
  });
}

}  // namespace mc
