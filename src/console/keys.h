// Key words of a US PC keyboard as the BIOS delivers them: scan code in the
// high byte, character code in the low byte.
#pragma once

#include <cstdint>

namespace qw {

namespace kw {
inline constexpr std::uint16_t Esc = 0x011B, Backspace = 0x0E08, Tab = 0x0F09, Enter = 0x1C0D;
inline constexpr std::uint16_t F1 = 0x3B00, F10 = 0x4400;
inline constexpr std::uint16_t Home = 0x4700, Up = 0x4800, PgUp = 0x4900, Left = 0x4B00,
                               Right = 0x4D00, End = 0x4F00, Down = 0x5000, PgDn = 0x5100,
                               Insert = 0x5200, Del = 0x5300;
inline constexpr std::uint16_t KeypadPlus = 0x4E2B, KeypadMinus = 0x4A2D, KeypadStar = 0x372A;
// F1 with Shift, Ctrl and Alt; F2-F10 follow each in order.
inline constexpr std::uint16_t ShiftF1 = 0x5400, CtrlF1 = 0x5E00, AltF1 = 0x6800;
}  // namespace kw

// Scan code of the main-keyboard key that types a letter or digit (either
// case), or 0.
int ScanCodeOf(unsigned char c);
// Key word of a printable ASCII character (0x20-0x7E) typed on the main
// keyboard (with Shift where needed), or 0 for anything else.
std::uint16_t AsciiKeyWord(unsigned char c);
// Ctrl+letter (scan code of the letter, character 1-26) and Alt+letter
// (scan code, character 0); letter in either case, else 0.
std::uint16_t CtrlKeyWord(unsigned char letter);
std::uint16_t AltKeyWord(unsigned char letter);
// Alt with a digit or other main-keyboard key: the BIOS gives Alt+1..Alt+=
// scan codes 0x78-0x83 with character 0; 0 when there is no such key word.
std::uint16_t AltOtherKeyWord(unsigned char c);

}  // namespace qw
