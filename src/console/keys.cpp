#include "console/keys.h"

#include "console/cp437.h"

namespace qw {

namespace {

// Scan codes of the letters a..z.
constexpr unsigned char LetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct Punct {
  unsigned char ch;
  unsigned char scan;
};
// Every printable character that is neither a letter nor a digit, with the
// scan code of its key: the punctuation table, which ValidChar looks whole
// key words up in.
constexpr Punct PunctScan[] = {
    {' ', 0x39}, {'!', 0x02},  {'@', 0x03}, {'#', 0x04}, {'$', 0x05},  {'%', 0x06}, {'^', 0x07},
    {'&', 0x08}, {'*', 0x09},  {'(', 0x0A}, {')', 0x0B}, {'-', 0x0C},  {'_', 0x0C}, {'+', 0x0D},
    {'=', 0x0D}, {'[', 0x1A},  {'{', 0x1A}, {']', 0x1B}, {'}', 0x1B},  {':', 0x27}, {';', 0x27},
    {'"', 0x28}, {'\'', 0x28}, {'`', 0x29}, {'~', 0x29}, {'\\', 0x2B}, {'|', 0x2B}, {',', 0x33},
    {'<', 0x33}, {'.', 0x34},  {'>', 0x34}, {'/', 0x35}, {'?', 0x35}};

// Scan code of the main-keyboard key that types a letter or digit (either
// case), or 0.
int ScanCodeOf(unsigned char c) {
  if (c >= 'a' && c <= 'z') return LetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return LetterScan[c - 'A'];
  // The digit row runs on from 0x02, so '7' gives 0x08; '0' sits after '9' and needs its own case.
  if (c >= '1' && c <= '9') return 0x02 + (c - '1');
  if (c == '0') return 0x0B;
  return 0;
}

constexpr bool Has(int mods, int m) { return (mods & m) != 0; }

// The grey cursor block and the keypad's cursor keys. With Shift they give
// their plain words; Ctrl has words of its own for six of them; Alt has none
// in the keyboard's basic set.
enum Nav { NHome, NUp, NPgUp, NLeft, NRight, NEnd, NDown, NPgDn, NIns, NDel };
std::uint16_t NavKey(Nav k, int mods) {
  using namespace kw;
  static constexpr std::uint16_t Plain[] = {Home, Up,   PgUp, Left,   Right,
                                            End,  Down, PgDn, Insert, Del};
  static constexpr std::uint16_t WithCtrl[] = {CtrlHome, 0, CtrlPgUp, CtrlLeft, CtrlRight,
                                               CtrlEnd,  0, CtrlPgDn, 0,        0};
  if (Has(mods, keymod::Alt | keymod::Other)) return 0;
  if (Has(mods, keymod::Ctrl)) return WithCtrl[k];
  return Plain[k];
}

// The character a US keyboard gives a key with Shift held.
unsigned char ShiftUs(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  static constexpr char From[] = "1234567890-=[];'`\\,./";
  static constexpr char To[] = "!@#$%^&*()_+{}:\"~|<>?";
  for (int i = 0; From[i]; ++i)
    if (From[i] == c) return static_cast<unsigned char>(To[i]);
  return c;
}

// Ctrl with a printable character (either case).
std::uint16_t CtrlCharKey(unsigned char c) {
  if (std::uint16_t k = CtrlKeyWord(c)) return k;
  switch (c) {
    case '2':
    case '@':
      return kw::Ctrl2;
    case '6':
    case '^':
      return kw::Ctrl6;
    case '-':
    case '_':
      return kw::CtrlMinus;
    case '[':
    case '{':
      return kw::CtrlLeftBracket;
    case ']':
    case '}':
      return kw::CtrlRightBracket;
    case '\\':
    case '|':
      return kw::CtrlBackslash;
    default:
      return 0;
  }
}

// Alt with a printable character: letters, and the top row's digits, minus
// and equals (shifted or not). The other Alt chords belong to the enhanced
// keyboard only and have no key word here.
std::uint16_t AltCharKey(unsigned char c) {
  if (std::uint16_t k = AltKeyWord(c)) return k;
  int scan = AsciiKeyWord(c) >> 8;
  if (scan >= 0x02 && scan <= 0x0D)
    return static_cast<std::uint16_t>(kw::Alt1 + ((scan - 0x02) << 8));
  return 0;
}

// The keypad by kitty's numbers (KP_0 ... KP_BEGIN).
std::uint16_t KittyKeypadKey(std::uint32_t code, int mods) {
  using namespace kittykey;
  static constexpr std::uint16_t Digit[10] = {kw::Keypad0, kw::Keypad1, kw::Keypad2, kw::Keypad3,
                                              kw::Keypad4, kw::Keypad5, kw::Keypad6, kw::Keypad7,
                                              kw::Keypad8, kw::Keypad9};
  static constexpr Nav NavOf[] = {NLeft, NRight, NUp, NDown, NPgUp, NPgDn, NHome, NEnd, NIns, NDel};
  if (code >= KpLeft && code <= KpDelete) return NavKey(NavOf[code - KpLeft], mods);
  if (Has(mods, keymod::Alt | keymod::Other)) return 0;
  if (code == KpEnter) return Has(mods, keymod::Ctrl) ? kw::CtrlEnter : kw::Enter;
  if (Has(mods, keymod::Ctrl)) return 0;
  if (code >= Kp0 && code < Kp0 + 10) return Digit[code - Kp0];
  switch (code) {
    case KpDecimal:
      return kw::KeypadPoint;
    case KpDivide:
      return kw::Slash;
    case KpMultiply:
      return kw::KeypadStar;
    case KpSubtract:
      return kw::KeypadMinus;
    case KpAdd:
      return kw::KeypadPlus;
    case KpEqual:
      return kw::Equals;  // the main keyboard's
    case KpSeparator:
      return kw::Comma;
    default:
      return 0;  // KP_BEGIN (the centre key)
  }
}

}  // namespace

std::uint16_t PunctuationKeyWord(unsigned char c) {
  for (const Punct& p : PunctScan)
    if (p.ch == c) return static_cast<std::uint16_t>(p.scan << 8 | c);
  return 0;
}

std::uint16_t AsciiKeyWord(unsigned char c) {
  if (int scan = ScanCodeOf(c)) return static_cast<std::uint16_t>(scan << 8 | c);
  return PunctuationKeyWord(c);
}

std::uint16_t CtrlKeyWord(unsigned char letter) {
  // Setting bit 0x20 folds upper case to lower; '[' becomes '{', which the range check rejects.
  unsigned char lower = static_cast<unsigned char>(letter | 0x20);
  if (lower < 'a' || lower > 'z') return 0;
  return static_cast<std::uint16_t>(LetterScan[lower - 'a'] << 8 | (lower - 'a' + 1));
}

std::uint16_t AltKeyWord(unsigned char letter) {
  unsigned char lower = static_cast<unsigned char>(letter | 0x20);
  if (lower < 'a' || lower > 'z') return 0;
  // The low byte stays 0, so 'x' gives 0x2D00.
  return static_cast<std::uint16_t>(LetterScan[lower - 'a'] << 8);
}

std::uint16_t FunctionKeyWord(int n, int mods) {
  if (n < 1 || n > 10 || Has(mods, keymod::Other)) return 0;
  std::uint16_t f1 = Has(mods, keymod::Alt)     ? kw::AltF1
                     : Has(mods, keymod::Ctrl)  ? kw::CtrlF1
                     : Has(mods, keymod::Shift) ? kw::ShiftF1
                                                : kw::F1;
  return static_cast<std::uint16_t>(f1 + ((n - 1) << 8));
}

std::uint16_t KeyWordOfCode(std::uint32_t code, int mods) {
  using keymod::Alt;
  using keymod::Ctrl;
  using keymod::Other;
  using keymod::Shift;
  if (code >= kittykey::Kp0 && code <= kittykey::KpBegin) return KittyKeypadKey(code, mods);
  if (Has(mods, Other)) return 0;
  switch (code) {
    case 27:
      return Has(mods, Alt) ? 0 : kw::Esc;
    case 13:
      return Has(mods, Alt) ? 0 : Has(mods, Ctrl) ? kw::CtrlEnter : kw::Enter;
    case 9:
      return Has(mods, Alt | Ctrl) ? 0 : Has(mods, Shift) ? kw::ShiftTab : kw::Tab;
    case 8:
    case 127:
      return Has(mods, Alt) ? 0 : Has(mods, Ctrl) ? kw::CtrlBackspace : kw::Backspace;
    case 32:
      return Has(mods, Alt) && Has(mods, Ctrl) ? 0 : kw::Space;
    default:
      break;
  }
  if (code > 32 && code < 127) {
    unsigned char c = static_cast<unsigned char>(code);
    if (Has(mods, Alt) && Has(mods, Ctrl)) return 0;
    if (Has(mods, Ctrl)) return CtrlCharKey(c);
    if (Has(mods, Alt)) return AltCharKey(c);
    return AsciiKeyWord(Has(mods, Shift) ? ShiftUs(c) : c);
  }
  if (code >= 128 && code <= 0x10FFFF) {
    if (Has(mods, Alt | Ctrl)) return 0;
    // A character of CP437's upper half arrives as an Alt+keypad entry
    // would: scan code 0. The glyphs of the control range are not typed.
    int b = UnicodeToCp437(static_cast<char32_t>(code));
    return b >= 0x80 ? static_cast<std::uint16_t>(b) : 0;
  }
  return 0;
}

std::uint16_t PastedKeyWord(std::uint32_t code, bool afterCr) {
  if (code == '\r') return kw::Enter;
  if (code == '\n') return afterCr ? 0 : kw::Enter;
  if (code == '\t') return kw::Tab;
  if (code < 0x20 || code == 0x7F) return 0;
  return KeyWordOfCode(code, 0);
}

}  // namespace qw
