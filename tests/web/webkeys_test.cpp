#include "web/webkeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/keys.h"
#include "term/keydecode.h"

namespace {

using namespace qw::keymod;

struct Case {
  const char* code;
  const char* key;
  int mods;
  std::uint16_t word;
};

// What the browser reports for a press, and the key word a PC gives for it.
using qw::AsciiKeyWord;
namespace kw = qw::kw;

const Case Cases[] = {
    // Typing: the character as the layout and Shift made it, as a US
    // keyboard gives it.
    {"KeyA", "a", 0, AsciiKeyWord('a')},
    {"KeyA", "A", Shift, AsciiKeyWord('A')},
    {"Digit1", "1", 0, AsciiKeyWord('1')},
    {"Digit1", "!", Shift, AsciiKeyWord('!')},
    {"Equal", "+", Shift, AsciiKeyWord('+')},
    {"Space", " ", 0, AsciiKeyWord(' ')},
    {"Slash", "?", Shift, AsciiKeyWord('?')},
    {"KeyQ", "a", 0, AsciiKeyWord('a')},        // a French layout's A types an a
    {"Digit1", "1", Shift, AsciiKeyWord('1')},  // and its Shift+1 a 1
    // Characters beyond ASCII that CP437 has: no scan code, as Alt+keypad.
    {"KeyE", "é", 0, kw::CharOnly(0x82)},
    {"BracketLeft", "ü", 0, kw::CharOnly(0x81)},
    {"Digit3", "£", Shift, kw::CharOnly(0x9C)},
    {"Minus", "ß", 0, kw::CharOnly(0xE1)},
    {"KeyQ", "@", Ctrl | Alt | AltGraph, AsciiKeyWord('@')},  // AltGr+Q on a German layout
    {"KeyE", "€", Ctrl | Alt | AltGraph, 0},                  // no euro sign in CP437
    // Ctrl+letters, and Ctrl+I apart from Tab.
    {"KeyS", "s", Ctrl, kw::CtrlS},
    {"KeyP", "p", Ctrl, kw::CtrlP},
    {"KeyL", "l", Ctrl, kw::CtrlL},
    {"KeyI", "i", Ctrl, kw::CtrlI},
    {"KeyI", "I", Ctrl | Shift, kw::CtrlI},
    {"Tab", "Tab", 0, kw::Tab},
    {"Tab", "Tab", Shift, kw::ShiftTab},
    {"KeyQ", "a", Ctrl, kw::CtrlA},  // the layout's letter
    {"Digit2", "2", Ctrl, kw::Ctrl2},
    {"BracketRight", "]", Ctrl, kw::CtrlRightBracket},
    // Alt+letters and the top row.
    {"KeyF", "f", Alt, kw::AltF},
    {"KeyX", "x", Alt, kw::AltX},
    {"KeyH", "˙", Alt, kw::AltH},  // a Mac's Option+H types a character
    {"Digit1", "1", Alt, kw::Alt1},
    {"Equal", "=", Alt, kw::AltEquals},
    // Function keys.
    {"F1", "F1", 0, kw::F1},
    {"F10", "F10", 0, kw::F10},
    {"F1", "F1", Shift, kw::ShiftF1},
    {"F2", "F2", Ctrl, kw::CtrlF2},
    {"F10", "F10", Alt, kw::AltF10},
    {"F11", "F11", 0, 0},
    {"F12", "F12", 0, 0},
    // The cursor block.
    {"Insert", "Insert", 0, kw::Insert},
    {"Delete", "Delete", 0, kw::Del},
    {"ArrowUp", "ArrowUp", 0, kw::Up},
    {"ArrowDown", "ArrowDown", Shift, kw::Down},
    {"ArrowLeft", "ArrowLeft", Ctrl, kw::CtrlLeft},
    {"ArrowRight", "ArrowRight", Alt, 0},
    {"Home", "Home", 0, kw::Home},
    {"End", "End", Ctrl, kw::CtrlEnd},
    {"PageUp", "PageUp", 0, kw::PgUp},
    {"PageDown", "PageDown", 0, kw::PgDn},
    // Keys a terminal sends as control characters.
    {"Escape", "Escape", 0, kw::Esc},
    {"Enter", "Enter", 0, kw::Enter},
    {"Enter", "Enter", Ctrl, kw::CtrlEnter},
    {"Backspace", "Backspace", 0, kw::Backspace},
    {"Backspace", "Backspace", Ctrl, kw::CtrlBackspace},
    // The keypad: its own plus, minus and asterisk; its slash and Enter as
    // the main keyboard's (as the terminal's decoder gives them).
    {"NumpadAdd", "+", 0, kw::KeypadPlus},
    {"NumpadSubtract", "-", 0, kw::KeypadMinus},
    {"NumpadMultiply", "*", 0, kw::KeypadStar},
    {"NumpadDivide", "/", 0, AsciiKeyWord('/')},
    {"NumpadEnter", "Enter", 0, kw::Enter},
    {"Numpad1", "1", 0, kw::Keypad1},
    {"Numpad8", "8", 0, kw::Keypad8},
    {"Numpad1", "End", 0, kw::End},
    {"Numpad8", "ArrowUp", 0, kw::Up},
    {"Numpad0", "Insert", 0, kw::Insert},
    {"NumpadDecimal", ".", 0, kw::KeypadPoint},
    {"NumpadDecimal", "Delete", 0, kw::Del},
    // Nothing: modifiers alone, dead keys, the system's shortcuts.
    {"ShiftLeft", "Shift", Shift, 0},
    {"ControlLeft", "Control", Ctrl, 0},
    {"AltLeft", "Alt", Alt, 0},
    {"BracketLeft", "Dead", 0, 0},
    {"KeyA", "Unidentified", 0, 0},
    {"KeyS", "s", Other, 0},  // Meta
    {"CapsLock", "CapsLock", 0, 0},
    {"", "", 0, 0},
};

TEST(WebKeys, BrowserKeyEventsGiveThePcKeyWords) {
  for (const Case& c : Cases) {
    EXPECT_EQ(qw::WebKeyWord(c.code, c.key, c.mods), c.word)
        << "code " << c.code << " key '" << c.key << "' mods " << c.mods;
  }
}

// Every key word the page can deliver is one the terminal's decoder can
// produce too: the editor sees one keyboard, whichever the back end.
TEST(WebKeys, EveryWordIsOneTheDecoderProduces) {
  for (const Case& c : Cases) {
    std::uint16_t w = qw::WebKeyWord(c.code, c.key, c.mods);
    if (w != 0) {
      EXPECT_TRUE(qw::IsProducibleKeyWord(w)) << std::hex << w << " from " << c.code;
    }
  }
}

struct UseCase {
  const char* layout;
  const char* code;
  const char* key;
  int mods;
  qw::WebKeyUse use;
};

// Which keys the page leaves to the browser or keeps for itself, on a US, a
// French (AZERTY) and a German (QWERTZ) layout: by the character the layout
// gives where it has one, by the key's position for the zoom.
using qw::WebKeyUse;
const UseCase UseCases[] = {
    {"US", "F5", "F5", 0, WebKeyUse::Browser},
    {"US", "F5", "F5", Ctrl, WebKeyUse::Browser},
    {"US", "KeyF", "f", Ctrl, WebKeyUse::Browser},
    {"US", "KeyI", "I", Ctrl | Shift, WebKeyUse::Browser},
    {"US", "KeyD", "d", Alt, WebKeyUse::Browser},
    {"US", "Minus", "-", Ctrl, WebKeyUse::Browser},
    {"US", "Equal", "=", Ctrl, WebKeyUse::Browser},
    {"US", "Equal", "+", Ctrl | Shift, WebKeyUse::Browser},
    {"US", "Digit0", "0", Ctrl, WebKeyUse::Browser},
    {"US", "NumpadAdd", "+", Ctrl, WebKeyUse::Browser},
    {"US", "NumpadSubtract", "-", Ctrl, WebKeyUse::Browser},
    {"US", "KeyC", "C", Ctrl | Shift, WebKeyUse::CopyText},
    {"US", "KeyV", "V", Ctrl | Shift, WebKeyUse::Paste},
    {"US", "Insert", "Insert", Shift, WebKeyUse::Paste},
    {"US", "Numpad0", "Insert", Shift, WebKeyUse::Paste},
    {"US", "F6", "F6", 0, WebKeyUse::Focus},
    // The editor's own, next to them.
    {"US", "KeyV", "v", Ctrl, WebKeyUse::Editor},  // Print
    {"US", "KeyC", "c", Ctrl, WebKeyUse::Editor},  // Copy
    {"US", "KeyI", "i", Ctrl, WebKeyUse::Editor},  // a new row
    {"US", "KeyF", "f", Alt, WebKeyUse::Editor},   // the File menu
    {"US", "KeyD", "d", Ctrl, WebKeyUse::Editor},  // Delete
    {"US", "Insert", "Insert", 0, WebKeyUse::Editor},
    {"US", "F6", "F6", Shift, WebKeyUse::Editor},
    {"US", "Minus", "-", 0, WebKeyUse::Editor},
    {"US", "Minus", "-", Alt, WebKeyUse::Editor},
    {"US", "F10", "F10", 0, WebKeyUse::Editor},
    {"US", "KeyS", "s", Other, WebKeyUse::Editor},  // Meta: no key word, the browser's anyway
    // AZERTY: A and Q, Z and W swapped, M beside L, the digits shifted;
    // - on the 6 key, = where a US keyboard has it, 0 on the à key.
    {"AZERTY", "KeyQ", "a", Ctrl, WebKeyUse::Editor},
    {"AZERTY", "KeyF", "f", Ctrl, WebKeyUse::Browser},
    {"AZERTY", "KeyC", "C", Ctrl | Shift, WebKeyUse::CopyText},
    {"AZERTY", "KeyV", "V", Ctrl | Shift, WebKeyUse::Paste},
    {"AZERTY", "KeyI", "I", Ctrl | Shift, WebKeyUse::Browser},
    {"AZERTY", "KeyD", "d", Alt, WebKeyUse::Browser},
    {"AZERTY", "Digit6", "-", Ctrl, WebKeyUse::Browser},
    {"AZERTY", "Equal", "=", Ctrl, WebKeyUse::Browser},
    {"AZERTY", "Digit0", "à", Ctrl, WebKeyUse::Browser},
    {"AZERTY", "Digit6", "-", 0, WebKeyUse::Editor},
    {"AZERTY", "KeyE", "€", Ctrl | Alt | AltGraph, WebKeyUse::Editor},
    // QWERTZ: Y and Z swapped; - where a US keyboard has /, + beside Ü, =
    // on Shift+0.
    {"QWERTZ", "KeyY", "z", Ctrl, WebKeyUse::Editor},
    {"QWERTZ", "Slash", "-", Ctrl, WebKeyUse::Browser},
    {"QWERTZ", "BracketRight", "+", Ctrl, WebKeyUse::Browser},
    {"QWERTZ", "Digit0", "=", Ctrl | Shift, WebKeyUse::Browser},
    {"QWERTZ", "Digit0", "0", Ctrl, WebKeyUse::Browser},
    {"QWERTZ", "KeyC", "C", Ctrl | Shift, WebKeyUse::CopyText},
    {"QWERTZ", "KeyQ", "@", Ctrl | Alt | AltGraph, WebKeyUse::Editor},
};

TEST(WebKeys, ThePageLeavesTheBrowsersKeysAndKeepsItsOwn) {
  for (const UseCase& c : UseCases) {
    EXPECT_EQ(qw::WebKeyUseOf(c.code, c.key, c.mods), c.use)
        << c.layout << ": code " << c.code << " key '" << c.key << "' mods " << c.mods;
  }
}

// Pasted text types what the same text types in a terminal's bracketed
// paste.
TEST(WebKeys, APasteTypesWhatATerminalsPasteTypes) {
  const char* texts[] = {
      "ab\r\ncd\nx\r",
      "\r\r\n\n\n",
      "a\tb\x03"
      "c\x7f"
      "d\x1b"
      "[Ae",
      "\xc3\xa9\xe2\x82\xac\xc3\x9f\xe2\x95\x90",
      "\r\xc3\n",
      "\xc3"
      "a\xa9\xff\xe2\x95"
      "b\xc0\xaf\xe0\x80"
      "A",
      "The quick brown fox, 1995; (\"quoted\") 100% & more!\n",
  };
  for (const char* text : texts) {
    std::vector<std::uint16_t> terminal;
    qw::KeyDecoder decoder;
    decoder.Feed(std::string("\x1b[200~") + text + "\x1b[201~", terminal);
    EXPECT_EQ(qw::WebPastedKeyWords(text), terminal) << text;
    EXPECT_FALSE(terminal.empty()) << text;
  }
  const std::vector<std::uint16_t> lines = {AsciiKeyWord('a'), kw::Enter, kw::Enter,
                                            AsciiKeyWord('b'), kw::Enter};
  EXPECT_EQ(qw::WebPastedKeyWords("a\r\n\nb\r"), lines);
}

}  // namespace
