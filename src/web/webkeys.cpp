#include "web/webkeys.h"

#include "console/cp437.h"
#include "console/keys.h"

namespace qw {

namespace {

// The keypad by the kitty keyboard protocol's numbers, which KeyWordOfCode
// takes; the grey cursor block gives the same key words as the keypad's
// cursor keys.
using namespace kittykey;

struct Named {
  std::string_view name;
  std::uint32_t code;  // what KeyWordOfCode takes for it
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

// The single code point key holds, or -1 when it is a name or empty.
long SingleCodePoint(std::string_view key) {
  Utf8Char c = DecodeUtf8(key, 0);
  return c.len != 0 && c.len == key.size() ? static_cast<long>(c.cp) : -1;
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

// The character a shortcut (Ctrl or Alt with a key) names: the letter the
// layout puts on the key, in lower case, else the character a US keyboard
// has at the key's position, else the ASCII character the key gives; 0 when
// none. cp: the key's character (-1: a name).
unsigned char ShortcutChar(std::string_view code, long cp) {
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'))
    return static_cast<unsigned char>(cp | 0x20);
  if (char us = UsChar(code)) return static_cast<unsigned char>(us);
  if (cp > 0 && cp < 0x7F) return static_cast<unsigned char>(cp);
  return 0;
}

}  // namespace

std::uint16_t WebKeyWord(std::string_view code, std::string_view key, int mods) {
  // Meta is the system's (window manager, browser): no PC key has it.
  if (mods & keymod::Other) return 0;
  // AltGr (Ctrl+Alt on some systems) types the character the key shows.
  if (mods & keymod::AltGraph) mods &= ~(keymod::Ctrl | keymod::Alt);

  // F1-F10; F11 and F12 have no key word in the keyboard's basic set.
  if (key.size() >= 2 && key[0] == 'F' && key.find_first_not_of("0123456789", 1) == key.npos) {
    int n = 0;
    for (char c : key.substr(1)) n = n * 10 + (c - '0');
    return n >= 1 && n <= 10 ? FunctionKeyWord(n, mods) : 0;
  }

  if (code.substr(0, 6) == "Numpad") {
    for (const Named& k : KeypadCodes)
      if (k.name == code) return KeyWordOfCode(k.code, mods);
    long cp = SingleCodePoint(key);
    if (cp >= '0' && cp <= '9')
      return KeyWordOfCode(Kp0 + static_cast<std::uint32_t>(cp - '0'), mods);
    if (cp == '.' || cp == ',') return KeyWordOfCode(KpDecimal, mods);
    // Num Lock off: the key names a cursor key, below.
  }
  for (const Named& k : NamedKeys)
    if (k.name == key) return KeyWordOfCode(k.code, mods);

  long cp = SingleCodePoint(key);
  if (cp < 0x20 || cp == 0x7F) return 0;  // a name (Shift, Dead, Unidentified) or a control
  if ((mods & (keymod::Ctrl | keymod::Alt)) == 0) {
    // The character as typed, Shift and layout already applied.
    return KeyWordOfCode(static_cast<std::uint32_t>(cp), 0);
  }
  unsigned char base = ShortcutChar(code, cp);
  if (base == 0) return 0;
  return KeyWordOfCode(base, mods & ~keymod::Shift);
}

WebKeyUse WebKeyUseOf(std::string_view code, std::string_view key, int mods) {
  // Meta has no key word (the browser has the key), AltGr types.
  if (mods & (keymod::Other | keymod::AltGraph)) return WebKeyUse::Editor;
  if (key == "F5") return WebKeyUse::Browser;
  if (key == "F6" && mods == 0) return WebKeyUse::Focus;
  bool shift = (mods & keymod::Shift) != 0, alt = (mods & keymod::Alt) != 0,
       ctrl = (mods & keymod::Ctrl) != 0;
  if (key == "Insert" && shift && !ctrl && !alt) return WebKeyUse::Paste;
  unsigned char c = ShortcutChar(code, SingleCodePoint(key));
  if (ctrl && !alt) {
    if (shift && c == 'c') return WebKeyUse::CopyText;
    if (shift && c == 'v') return WebKeyUse::Paste;
    if ((shift && c == 'i') || c == 'f') return WebKeyUse::Browser;
    // The zoom: by the character (wherever the layout has it), or by the
    // keys a US keyboard has them on, and the keypad's.
    if (key == "-" || key == "_" || key == "=" || key == "+" || key == "0")
      return WebKeyUse::Browser;
    for (std::string_view zoom :
         {"Minus", "Equal", "Digit0", "NumpadAdd", "NumpadSubtract", "Numpad0"})
      if (code == zoom) return WebKeyUse::Browser;
  }
  if (alt && !ctrl && c == 'd') return WebKeyUse::Browser;
  return WebKeyUse::Editor;
}

std::vector<std::uint16_t> WebPastedKeyWords(std::string_view utf8) {
  std::vector<std::uint16_t> words;
  bool afterCr = false;
  for (std::size_t at = 0; at < utf8.size();) {
    Utf8Char c = DecodeUtf8(utf8, at);
    if (c.len == 0) {  // a byte that is no character: nothing at all
      ++at;
      continue;
    }
    at += c.len;
    if (std::uint16_t w = PastedKeyWord(c.cp, afterCr)) words.push_back(w);
    afterCr = c.cp == '\r';
  }
  return words;
}

}  // namespace qw
