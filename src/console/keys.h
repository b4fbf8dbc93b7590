// Key words of a US PC keyboard as the BIOS delivers them: scan code in the
// high byte, character code in the low byte. bioskey returns them, each back
// end (term/, web/, headless/) makes them from what its input gives, and the
// editor's key table and menus know them by these names (kw::CtrlE, not
// 0x1205): every key word the program names is named here, once. Below the
// names, the translation both the terminal and the browser share: a
// character, a function key or a keypad key with its modifiers to its key
// word.
#pragma once

#include <cstdint>

namespace qw {

namespace kw {

// The keys of the editing loop and the menus.
inline constexpr std::uint16_t Esc = 0x011B, Backspace = 0x0E08, Tab = 0x0F09, Enter = 0x1C0D;
inline constexpr std::uint16_t Home = 0x4700, Up = 0x4800, PgUp = 0x4900, Left = 0x4B00,
                               Right = 0x4D00, End = 0x4F00, Down = 0x5000, PgDn = 0x5100,
                               Insert = 0x5200, Del = 0x5300;

// Ctrl with a letter: the letter's scan code, character 1 to 26.
inline constexpr std::uint16_t CtrlA = 0x1E01, CtrlB = 0x3002, CtrlC = 0x2E03, CtrlD = 0x2004,
                               CtrlE = 0x1205, CtrlF = 0x2106, CtrlG = 0x2207, CtrlH = 0x2308,
                               CtrlI = 0x1709, CtrlJ = 0x240A, CtrlK = 0x250B, CtrlL = 0x260C,
                               CtrlM = 0x320D, CtrlN = 0x310E, CtrlO = 0x180F, CtrlP = 0x1910,
                               CtrlQ = 0x1011, CtrlR = 0x1312, CtrlS = 0x1F13, CtrlT = 0x1414,
                               CtrlU = 0x1615, CtrlV = 0x2F16, CtrlW = 0x1117, CtrlX = 0x2D18,
                               CtrlY = 0x1519, CtrlZ = 0x2C1A;
// Alt with a letter: the letter's scan code, character 0.
inline constexpr std::uint16_t AltA = 0x1E00, AltB = 0x3000, AltC = 0x2E00, AltD = 0x2000,
                               AltE = 0x1200, AltF = 0x2100, AltG = 0x2200, AltH = 0x2300,
                               AltI = 0x1700, AltJ = 0x2400, AltK = 0x2500, AltL = 0x2600,
                               AltM = 0x3200, AltN = 0x3100, AltO = 0x1800, AltP = 0x1900,
                               AltQ = 0x1000, AltR = 0x1300, AltS = 0x1F00, AltT = 0x1400,
                               AltU = 0x1600, AltV = 0x2F00, AltW = 0x1100, AltX = 0x2D00,
                               AltY = 0x1500, AltZ = 0x2C00;

// Function keys, alone and with Shift, Ctrl and Alt. F11 and F12 exist only
// on the enhanced keyboard, which the editor does not offer.
inline constexpr std::uint16_t F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00, F4 = 0x3E00, F5 = 0x3F00,
                               F6 = 0x4000, F7 = 0x4100, F8 = 0x4200, F9 = 0x4300, F10 = 0x4400;
inline constexpr std::uint16_t ShiftF1 = 0x5400, ShiftF2 = 0x5500, ShiftF3 = 0x5600,
                               ShiftF4 = 0x5700, ShiftF5 = 0x5800, ShiftF6 = 0x5900,
                               ShiftF7 = 0x5A00, ShiftF8 = 0x5B00, ShiftF9 = 0x5C00,
                               ShiftF10 = 0x5D00;
inline constexpr std::uint16_t CtrlF1 = 0x5E00, CtrlF2 = 0x5F00, CtrlF3 = 0x6000, CtrlF4 = 0x6100,
                               CtrlF5 = 0x6200, CtrlF6 = 0x6300, CtrlF7 = 0x6400, CtrlF8 = 0x6500,
                               CtrlF9 = 0x6600, CtrlF10 = 0x6700;
inline constexpr std::uint16_t AltF1 = 0x6800, AltF2 = 0x6900, AltF3 = 0x6A00, AltF4 = 0x6B00,
                               AltF5 = 0x6C00, AltF6 = 0x6D00, AltF7 = 0x6E00, AltF8 = 0x6F00,
                               AltF9 = 0x7000, AltF10 = 0x7100;

// Ctrl with the cursor keys.
inline constexpr std::uint16_t CtrlLeft = 0x7300, CtrlRight = 0x7400, CtrlEnd = 0x7500,
                               CtrlPgDn = 0x7600, CtrlHome = 0x7700, CtrlPgUp = 0x8400;

// Alt with the top row's digits, minus and equals.
inline constexpr std::uint16_t Alt1 = 0x7800, Alt2 = 0x7900, Alt3 = 0x7A00, Alt4 = 0x7B00,
                               Alt5 = 0x7C00, Alt6 = 0x7D00, Alt7 = 0x7E00, Alt8 = 0x7F00,
                               Alt9 = 0x8000, Alt0 = 0x8100, AltMinus = 0x8200, AltEquals = 0x8300;

// Other keys with Shift or Ctrl.
inline constexpr std::uint16_t ShiftTab = 0x0F00, CtrlEnter = 0x1C0A, CtrlBackspace = 0x0E7F;
inline constexpr std::uint16_t Ctrl2 = 0x0300, Ctrl6 = 0x071E, CtrlMinus = 0x0C1F,
                               CtrlLeftBracket = 0x1A1B, CtrlBackslash = 0x2B1C,
                               CtrlRightBracket = 0x1B1D;

// The space bar, and the main keyboard's slash, equals and comma (which the
// keypad's slash, equals and separator give too).
inline constexpr std::uint16_t Space = 0x3920, Slash = 0x352F, Equals = 0x0D3D, Comma = 0x332C;

// The keypad: its own plus, minus and asterisk (not the main keyboard's), its
// digits and point with Num Lock on, and the enhanced keyboard's Enter and
// slash.
inline constexpr std::uint16_t KeypadPlus = 0x4E2B, KeypadMinus = 0x4A2D, KeypadStar = 0x372A;
inline constexpr std::uint16_t Keypad0 = 0x5230, Keypad1 = 0x4F31, Keypad2 = 0x5032,
                               Keypad3 = 0x5133, Keypad4 = 0x4B34, Keypad5 = 0x4C35,
                               Keypad6 = 0x4D36, Keypad7 = 0x4737, Keypad8 = 0x4838,
                               Keypad9 = 0x4939, KeypadPoint = 0x532E;
inline constexpr std::uint16_t KeypadEnter = 0xE00D, KeypadSlash = 0xE02F;

// A key word with no scan code, only the character c: what Alt with the
// keypad's digits types, and what ValidChar leaves of a punctuation key.
constexpr std::uint16_t CharOnly(unsigned char c) { return c; }

}  // namespace kw

// Modifier bits, as the terminal's decoder and the browser's key table pass
// them.
namespace keymod {
inline constexpr int Shift = 1, Alt = 2, Ctrl = 4,
                     Other = 8,  // Super, Hyper or Meta: no PC key has them
    AltGraph = 16;               // the browser's AltGr, which the functions below ignore
}  // namespace keymod

// The keypad's keys as the kitty keyboard protocol numbers them, in Unicode's
// private use area: terminals report them so, and the browser's key table
// names the keypad and the cursor block by them.
namespace kittykey {
inline constexpr std::uint32_t Kp0 = 57399, KpDecimal = 57409, KpDivide = 57410, KpMultiply = 57411,
                               KpSubtract = 57412, KpAdd = 57413, KpEnter = 57414, KpEqual = 57415,
                               KpSeparator = 57416, KpLeft = 57417, KpRight = 57418, KpUp = 57419,
                               KpDown = 57420, KpPageUp = 57421, KpPageDown = 57422, KpHome = 57423,
                               KpEnd = 57424, KpInsert = 57425, KpDelete = 57426, KpBegin = 57427;
}  // namespace kittykey

// Key word of a printable ASCII character (0x20-0x7E) typed on the main
// keyboard (with Shift where needed), or 0 for anything else.
std::uint16_t AsciiKeyWord(unsigned char c);
// The same for the space bar and the punctuation keys alone (every printable
// character that is neither a letter nor a digit), or 0.
std::uint16_t PunctuationKeyWord(unsigned char c);
// Ctrl+letter (scan code of the letter, character 1-26) and Alt+letter
// (scan code, character 0); letter in either case, else 0.
std::uint16_t CtrlKeyWord(unsigned char letter);
std::uint16_t AltKeyWord(unsigned char letter);

// F1-F10 (n 1-10), plain or with Shift, Ctrl or Alt (Alt goes before Ctrl,
// Ctrl before Shift); 0 for any other n, or with Other.
std::uint16_t FunctionKeyWord(int n, int mods);

// The key word of a key reported by its Unicode code point (the kitty
// protocol's and xterm's numbering, the kittykey codes included, and the
// characters a browser reports) with the modifier bits; 0 when a PC keyboard
// has no such key word.
std::uint16_t KeyWordOfCode(std::uint32_t code, int mods);

// The key word that one character of pasted text types, in a terminal's
// bracketed paste and in the browser's paste alike: each line's end (CR, LF,
// or CR LF: the LF is nothing when afterCr, the character before it a CR) is
// one Enter, a tab a Tab, any other control character nothing, and the rest
// is typed as KeyWordOfCode gives it without modifiers.
std::uint16_t PastedKeyWord(std::uint32_t code, bool afterCr);

}  // namespace qw
