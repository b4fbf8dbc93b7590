// Code page 437, the PC text screen's character set, with the UTF-8 that
// carries it to and from the world, and the PC colour palette as terminals
// number it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qw {

// Unicode code point of a CP437 byte as the PC screen shows it: 0x01-0x1F
// and 0x7F-0xFF as their glyphs; 0x00 shows as a blank (U+0020).
char32_t Cp437ToUnicode(unsigned char byte);
// The CP437 byte for a code point, or -1 when CP437 has none. ASCII 0x20-0x7E
// map to themselves; glyphs of 0x01-0x1F/0x7F map back to those bytes.
int UnicodeToCp437(char32_t cp);
// Append the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);
// One character of UTF-8 text: its code point and its length in bytes.
struct Utf8Char {
  char32_t cp;
  std::size_t len;
};
// The character that starts at s[at], or a length of 0 when the bytes there
// are none: the end of s, a stray continuation byte, a cut-short or overlong
// sequence, a surrogate, a value beyond U+10FFFF. (The terminal's tokenizer
// decodes its stream byte by byte by the same rules.)
Utf8Char DecodeUtf8(std::string_view s, std::size_t at);
// The glyph of a CP437 byte as UTF-8 (never a control character).
std::string Cp437Utf8(unsigned char byte);

// Terminal palette index (0-15, ANSI order) of a PC colour (0-15).
int PcColourToAnsi(int pcColour);
// Exact VGA RGB of a PC colour (0-15), as 0xRRGGBB.
std::uint32_t PcColourRgb(int pcColour);

}  // namespace qw
