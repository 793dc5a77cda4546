// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// ASCII case folding: letters A to Z only, whatever the text's encoding.

#include "AsciiCase.h"

#include <gtest/gtest.h>

namespace mc {
namespace {

TEST(AsciiCase, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(lowerAscii(std::string("ZORP.WAV @[`{")), "zorp.wav @[`{");
  EXPECT_EQ(lowerAscii(std::string("\xC3\x84RGER.WAV")), "\xC3\x84rger.wav");  // "ÄRGER"
  EXPECT_EQ(lowerAscii(std::u16string(u"WaveAudio \u00C4\u0130")), u"waveaudio \u00C4\u0130");
}

TEST(AsciiCase, ComparesNamesAsTheListAndTheDriveMatchThem) {
  const struct {
    std::string_view a, b;
    bool equal, less;
  } cases[] = {
      {"b.WAV", "B.wav", true, false},
      {"a.wav", "B.wav", false, true},
      {"B.wav", "a.wav", false, false},
      {"ab", "abc", false, true},
      {"abc", "AB", false, false},
      {"z.wav", "\xC3\xA4.wav", false, true},  // bytes above 0x7f after the letters
      {"\xC3\x84", "\xC3\xA4", false, true},   // and never folded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " = " << c.b;
    EXPECT_EQ(lessIgnoringAsciiCase(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

}  // namespace
}  // namespace mc
