#include "web/webkeys.h"

#include "console/keys.h"
#include "term/keydecode.h"

namespace qw {

namespace {

// The decoder numbers the keypad's keys as the kitty keyboard protocol does;
// the grey cursor block gives the same key words as the keypad's cursor keys.
constexpr std::uint32_t KpDigit0 = 57399, KpDecimal = 57409, KpDivide = 57410, KpMultiply = 57411,
                        KpSubtract = 57412, KpAdd = 57413, KpEnter = 57414, KpEqual = 57415,
                        KpSeparator = 57416, KpLeft = 57417, KpRight = 57418, KpUp = 57419,
                        KpDown = 57420, KpPageUp = 57421, KpPageDown = 57422, KpHome = 57423,
                        KpEnd = 57424, KpInsert = 57425, KpDelete = 57426;

struct Named {
  std::string_view name;
  std::uint32_t code;  // what the decoder's KeyWordOfCode takes for it
};

// Keys that KeyboardEvent.key names (the cursor block, and the keys that
// are control characters in a terminal).
constexpr Named NamedKeys[] = {
    {"ArrowLeft", KpLeft}, {"ArrowRight", KpRight},
    {"ArrowUp", KpUp},     {"ArrowDown", KpDown},
    {"PageUp", KpPageUp},  {"PageDown", KpPageDown},
    {"Home", KpHome},      {"End", KpEnd},
    {"Insert", KpInsert},  {"Delete", KpDelete},
    {"Escape", 27},        {"Esc", 27},
    {"Enter", 13},         {"Tab", 9},
    {"Backspace", 8},
};

// The keypad's own keys, by KeyboardEvent.code; its digits and point also
// name cursor keys with Num Lock off (then .key says which).
constexpr Named KeypadCodes[] = {
    {"NumpadAdd", KpAdd},         {"NumpadSubtract", KpSubtract}, {"NumpadMultiply", KpMultiply},
    {"NumpadDivide", KpDivide},   {"NumpadEnter", KpEnter},       {"NumpadEqual", KpEqual},
    {"NumpadComma", KpSeparator},
};

// The character a key gives on a US keyboard without Shift, by its code.
struct UsKey {
  std::string_view code;
  char ch;
};
constexpr UsKey UsKeys[] = {
    {"Minus", '-'},          {"Equal", '='},     {"BracketLeft", '['}, {"BracketRight", ']'},
    {"Backslash", '\\'},     {"Semicolon", ';'}, {"Quote", '\''},      {"Backquote", '`'},
    {"Comma", ','},          {"Period", '.'},    {"Slash", '/'},       {"Space", ' '},
    {"IntlBackslash", '\\'},
};

// The BIOS's function keys F1-F10, plain and with Shift, Ctrl or Alt.
std::uint16_t FunctionKeyWord(int n, int mods) {
  int base = (mods & webmod::Alt)     ? (kw::AltF1 >> 8)
             : (mods & webmod::Ctrl)  ? (kw::CtrlF1 >> 8)
             : (mods & webmod::Shift) ? (kw::ShiftF1 >> 8)
                                      : (kw::F1 >> 8);
  return static_cast<std::uint16_t>((base + n - 1) << 8);
}

// The single code point key holds, or -1 when it is a name or empty.
long SingleCodePoint(std::string_view key) {
  if (key.empty()) return -1;
  auto b = static_cast<unsigned char>(key[0]);
  std::size_t len = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
  if (len == 0 || key.size() != len) return -1;
  long cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    auto c = static_cast<unsigned char>(key[i]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (c & 0x3F);
  }
  return cp;
}

// The decoder's modifier bits for the browser's.
int DecoderMods(int mods) {
  return ((mods & webmod::Shift) ? keymod::Shift : 0) | ((mods & webmod::Alt) ? keymod::Alt : 0) |
         ((mods & webmod::Ctrl) ? keymod::Ctrl : 0) | ((mods & webmod::Meta) ? keymod::Other : 0);
}

// The unshifted US character of a letter, digit or punctuation key's
// position, or 0.
char UsChar(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<char>(code[3] - 'A' + 'a');
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
    return code[5];
  for (const UsKey& k : UsKeys)
    if (k.code == code) return k.ch;
  return 0;
}

}  // namespace

std::uint16_t WebKeyWord(std::string_view code, std::string_view key, int mods) {
  // Meta is the system's (window manager, browser): no PC key has it.
  if (mods & webmod::Meta) return 0;
  // AltGr (Ctrl+Alt on some systems) types the character the key shows.
  if (mods & webmod::AltGraph) mods &= ~(webmod::Ctrl | webmod::Alt);

  // F1-F10; F11 and F12 have no key word in the keyboard's basic set.
  if (key.size() >= 2 && key[0] == 'F' && key.find_first_not_of("0123456789", 1) == key.npos) {
    int n = 0;
    for (char c : key.substr(1)) n = n * 10 + (c - '0');
    return n >= 1 && n <= 10 ? FunctionKeyWord(n, mods) : 0;
  }

  int dmods = DecoderMods(mods);
  if (code.substr(0, 6) == "Numpad") {
    for (const Named& k : KeypadCodes)
      if (k.name == code) return KeyWordOfCode(k.code, dmods);
    long cp = SingleCodePoint(key);
    if (cp >= '0' && cp <= '9')
      return KeyWordOfCode(KpDigit0 + static_cast<std::uint32_t>(cp - '0'), dmods);
    if (cp == '.' || cp == ',') return KeyWordOfCode(KpDecimal, dmods);
    // Num Lock off: the key names a cursor key, below.
  }
  for (const Named& k : NamedKeys)
    if (k.name == key) return KeyWordOfCode(k.code, dmods);

  long cp = SingleCodePoint(key);
  if (cp < 0x20 || cp == 0x7F) return 0;  // a name (Shift, Dead, Unidentified) or a control
  if ((mods & (webmod::Ctrl | webmod::Alt)) == 0) {
    // The character as typed, Shift and layout already applied.
    return KeyWordOfCode(static_cast<std::uint32_t>(cp), 0);
  }
  // Ctrl or Alt with a key: the letter the layout puts there, else the
  // character a US keyboard has at the key's position.
  unsigned char base = 0;
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'))
    base = static_cast<unsigned char>(cp | 0x20);
  else if (char us = UsChar(code))
    base = static_cast<unsigned char>(us);
  else if (cp < 0x7F)
    base = static_cast<unsigned char>(cp);
  if (base == 0) return 0;
  return KeyWordOfCode(base, dmods & ~keymod::Shift);
}

}  // namespace qw
