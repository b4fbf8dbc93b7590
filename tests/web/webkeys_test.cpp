#include "web/webkeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
