// The CP437 table, its UTF-8 form and the PC colour mapping.
#include "console/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

namespace {

// The C library's own CP437 converter, an independent source for the bytes
// it treats as glyphs (0x20-0xFF except 0x7F, which it keeps as DEL).
std::string IconvCp437(unsigned char b) {
  // A descriptor is opened and closed for each byte, and an empty string stands for both a missing
  // converter and a failed conversion, so a caller can probe with one byte.
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  char in[1] = {static_cast<char>(b)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  // iconv moves ip and op forward and counts il and ol down, so op - out is afterwards the length
  // of the UTF-8 form.
  std::size_t il = 1, ol = sizeof out;
  std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return {};
  return std::string(out, static_cast<std::size_t>(op - out));
}

TEST(Cp437Table, UpperHalfAndAsciiMatchTheCLibrary) {
  // Without this probe, a library lacking the converter would return empty strings and fail the
  // comparison for each byte.
  if (IconvCp437('A').empty()) GTEST_SKIP() << "no CP437 converter in this C library";
  // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
  // not end.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    EXPECT_EQ(qw::Cp437Utf8(static_cast<unsigned char>(b)),
              IconvCp437(static_cast<unsigned char>(b)))
        << "byte 0x" << std::hex << b;
  }
}

TEST(Cp437Table, LowGlyphsAndSpecialBytes) {
  struct Case {
    unsigned char byte;
    char32_t cp;
  };
  // Byte 0x00 shares U+0020 with the ordinary blank, while 0xFF has the no-break space U+00A0 to
  // itself.
  const Case cases[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x03, 0x2665}, {0x07, 0x2022},
      {0x08, 0x25D8}, {0x09, 0x25CB}, {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x10, 0x25BA},
      {0x13, 0x203C}, {0x14, 0x00B6}, {0x15, 0x00A7}, {0x1B, 0x2190}, {0x1C, 0x221F},
      {0x1F, 0x25BC}, {0x7F, 0x2302}, {0xB3, 0x2502}, {0xBA, 0x2551}, {0xC9, 0x2554},
      {0xCD, 0x2550}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xF9, 0x2219}, {0xFA, 0x00B7},
      {0xFF, 0x00A0},
  };
  for (const Case& c : cases) EXPECT_EQ(qw::Cp437ToUnicode(c.byte), c.cp) << "byte " << int(c.byte);
}

TEST(Cp437Table, NoByteShowsAsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    char32_t cp = qw::Cp437ToUnicode(static_cast<unsigned char>(b));
    // The ranges are the C0 controls, then DEL with the C1 controls.
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "byte " << b;
    std::string s = qw::Cp437Utf8(static_cast<unsigned char>(b));
    ASSERT_FALSE(s.empty());
    // Bytes of a multi-byte UTF-8 sequence are 0x80 or more, so a low byte found here would be a
    // control character in its own right.
    for (unsigned char u : s) EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << b;
  }
}

TEST(Cp437Table, EveryGlyphMapsBackToItsByte) {
  // Byte 0 is left out because its code point, U+0020, maps back to 0x20.
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(qw::UnicodeToCp437(qw::Cp437ToUnicode(static_cast<unsigned char>(b))), b)
        << "byte " << b;
  EXPECT_EQ(qw::UnicodeToCp437(U' '), 0x20);  // a blank is 0x20, not 0x00
}

TEST(Cp437Table, CodePointsOutsideTheCodePage) {
  // Control code points have no byte although the bytes of the same value have glyphs: byte 0x09
  // shows U+25CB, but U+0009 gives -1.
  const char32_t none[] = {0x00, 0x09,   0x0A,   0x1B,    0x7F,   0x80,
                           0x9F, 0x20AC, 0x4E2D, 0x1F600, 0xFFFD, 0x110000};
  for (char32_t cp : none) EXPECT_EQ(qw::UnicodeToCp437(cp), -1) << std::hex << uint32_t(cp);
  // These two work one way only: 0xE1 itself converts to U+00DF, not to beta.
  EXPECT_EQ(qw::UnicodeToCp437(0x03B2), 0xE1);  // beta typed for the sharp s glyph
  EXPECT_EQ(qw::UnicodeToCp437(0x03BC), 0xE6);  // Greek mu for micro
}

TEST(Utf8, EncodesEveryLength) {
  struct Case {
    char32_t cp;
    const char* utf8;
  };
  // 0x7FF and 0xFFFF are the last code points of two and three bytes. For 0xE9, the top bits 00011
  // go into 0xC3 and the low six, 101001, into 0xA9.
  const Case cases[] = {{U'A', "A"},
                        {0xE9, "\xC3\xA9"},
                        {0x7FF, "\xDF\xBF"},
                        {0x2550, "\xE2\x95\x90"},
                        {0xFFFF, "\xEF\xBF\xBF"},
                        {0x1F600, "\xF0\x9F\x98\x80"},
                        {0xD800, "\xEF\xBF\xBD"},  // a lone surrogate is replaced
                        {0x110000, "\xEF\xBF\xBD"}};
  for (const Case& c : cases) {
    std::string s;
    qw::AppendUtf8(s, c.cp);
    EXPECT_EQ(s, c.utf8) << std::hex << uint32_t(c.cp);
  }
}

TEST(Utf8, DecodesOneCharacterOrNone) {
  struct Case {
    std::string text;
    std::size_t at;
    char32_t cp;
    std::size_t len;  // 0: no character there
  };
  // The overlong forms would decode to values that fit a shorter sequence: C1 BF to 0x7F, E0 9F BF
  // to 0x7FF. The literal "\xC3" "A" is split because A is a hex digit and would join the escape.
  const Case cases[] = {
      {"A", 0, U'A', 1},
      {"\xC3\xA9", 0, 0xE9, 2},
      {"\xDF\xBF", 0, 0x7FF, 2},
      {"\xE2\x95\x90", 0, 0x2550, 3},
      {"\xEF\xBF\xBF", 0, 0xFFFF, 3},
      {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
      {"ab\xC3\xA9z", 2, 0xE9, 2},  // from the middle, what follows left alone
      {"", 0, 0, 0},                // the end
      {"\x80", 0, 0, 0},            // a stray continuation byte
      {"\xE2\x95\x90", 1, 0, 0},    // inside a character
      {"\xC0\x80", 0, 0, 0},        // overlong, two bytes
      {"\xC1\xBF", 0, 0, 0},
      {"\xE0\x9F\xBF", 0, 0, 0},      // overlong, three bytes
      {"\xF0\x8F\xBF\xBF", 0, 0, 0},  // overlong, four bytes
      {"\xED\xA0\x80", 0, 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0, 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0, 0},
      {"\xFF", 0, 0, 0},
      {"\xC3", 0, 0, 0},  // cut short
      {"\xE2\x95", 0, 0, 0},
      {"\xC3"
       "A",
       0, 0, 0},  // a character where a continuation belongs
      {"\xF0\x9F\x98\xC3\xA9", 0, 0, 0},
  };
  for (const Case& c : cases) {
    qw::Utf8Char got = qw::DecodeUtf8(c.text, c.at);
    EXPECT_EQ(got.len, c.len) << testing::PrintToString(c.text) << " at " << c.at;
    // When no character is expected, only the length is checked; the value of cp is left open.
    if (c.len != 0) {
      EXPECT_EQ(got.cp, c.cp) << testing::PrintToString(c.text) << " at " << c.at;
    }
  }
}

TEST(Utf8, EveryCodePointComesBackAsEncoded) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are encoded as U+FFFD, so they could not come back as themselves.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s;
    qw::AppendUtf8(s, cp);
    qw::Utf8Char got = qw::DecodeUtf8(s, 0);
    // ASSERT ends the test at the first mismatch instead of reporting up to a million of them.
    ASSERT_EQ(got.len, s.size()) << std::hex << std::uint32_t(cp);
    ASSERT_EQ(got.cp, cp);
  }
}

TEST(PcColours, AnsiIndexSwapsBlueAndRed) {
  // Bit 0 is blue and bit 2 red in a PC colour, the reverse in ANSI; green and brightness keep
  // their places. Colour 3, blue and green, becomes 6.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(qw::PcColourToAnsi(pc), ansi[pc]) << "colour " << pc;
  // 0x1E keeps 14, binary 1110; swapping its outer colour bits gives 1011, which is 11.
  EXPECT_EQ(qw::PcColourToAnsi(0x1E), 11);  // only the low four bits count
}

TEST(PcColours, VgaRgb) {
  // Each colour bit adds 0xAA to its channel and brightness adds 0x55 to all three. Colour 6 is
  // the exception, with green halved to make brown.
  const std::uint32_t rgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(qw::PcColourRgb(pc), rgb[pc]) << "colour " << pc;
}

}  // namespace
