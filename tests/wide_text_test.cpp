// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "WideText.h"

#include <gtest/gtest.h>

namespace mc {
namespace {

// One name as raw bytes, and the UTF-16 text it should decode to.
struct RoundTrip {
  const char* what;
  std::string bytes;
  std::u16string wide;
};

class WideTextRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Each row is checked both ways: decoding gives the expected text, and encoding that text gives
// back the original bytes exactly.
TEST_P(WideTextRoundTrip, DecodesAndRestoresEveryByte) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(wideFromBytes(c.bytes), c.wide) << c.what;
  EXPECT_EQ(toSystemCodePage(wideFromBytes(c.bytes)), c.bytes) << c.what;
}

// Valid UTF-8 decodes normally, and a four-byte sequence becomes a surrogate pair. Each byte
// outside a valid sequence becomes U+DC00 plus that byte, so 0xE9 becomes U+DCE9. Such bytes
// include a lone Latin-1 byte, an overlong form, an encoded surrogate and a cut-off sequence.
INSTANTIATE_TEST_SUITE_P(
    Names, WideTextRoundTrip,
    testing::Values(RoundTrip{"ascii", "Clip 1.wav", u"Clip 1.wav"},
                    RoundTrip{"utf-8", "caf\xC3\xA9.wav", u"caf\u00E9.wav"},
                    RoundTrip{"outside the BMP", "\xF0\x9F\x8E\xB5.wav", u"\U0001F3B5.wav"},
                    RoundTrip{"latin-1 byte", "caf\xE9.wav", u"caf\xDCE9.wav"},
                    RoundTrip{"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
                    RoundTrip{"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
                    RoundTrip{"truncated sequence", "a\xE2\x82", u"a\xDCE2\xDC82"},
                    RoundTrip{"backslash and newline", "a\\b\n.wav", u"a\\b\n.wav"}));

// Neither a lone high surrogate nor a low surrogate outside the escaped range can be restored to a
// byte. Each becomes one '?', and its neighbours pass through.
TEST(WideText, StraySurrogatesThatNameNoByteBecomeQuestionMarks) {
  EXPECT_EQ(toSystemCodePage(u"a\xD800z"), "a?z");
  EXPECT_EQ(toSystemCodePage(u"a\xDC41z"), "a?z");  // escapes only cover bytes 0x80..0xFF
}

}  // namespace
}  // namespace mc
