/*
 * Builds key words from two constant tables, with the scan code in the high byte and the character
 * code in the low one. Printable characters try letters and digits first, then the punctuation
 * table; the Ctrl and Alt lookups use the letter table alone. Nothing is stored between calls, and
 * 0 means no key word.
 */
#include "console/keys.h"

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
// Every printable character that is neither a letter nor a digit.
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

}  // namespace

std::uint16_t AsciiKeyWord(unsigned char c) {
  // The low byte keeps the case: 'a' gives 0x1E61, 'A' 0x1E41.
  if (int scan = ScanCodeOf(c)) return static_cast<std::uint16_t>(scan << 8 | c);
  for (const Punct& p : PunctScan)
    if (p.ch == c) return static_cast<std::uint16_t>(p.scan << 8 | c);
  return 0;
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

}  // namespace qw
