// Code page 437, the PC text screen's character set, and the PC colour
// palette as terminals number it.
#pragma once

#include <cstdint>
#include <string>

namespace qw {

// Unicode code point of a CP437 byte as the PC screen shows it: 0x01-0x1F
// and 0x7F-0xFF as their glyphs; 0x00 shows as a blank (U+0020).
char32_t Cp437ToUnicode(unsigned char byte);
// The CP437 byte for a code point, or -1 when CP437 has none. ASCII 0x20-0x7E
// map to themselves; glyphs of 0x01-0x1F/0x7F map back to those bytes.
int UnicodeToCp437(char32_t cp);
// Append the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);
// The glyph of a CP437 byte as UTF-8 (never a control character).
std::string Cp437Utf8(unsigned char byte);

// Terminal palette index (0-15, ANSI order) of a PC colour (0-15).
int PcColourToAnsi(int pcColour);
// Exact VGA RGB of a PC colour (0-15), as 0xRRGGBB.
std::uint32_t PcColourRgb(int pcColour);

}  // namespace qw
