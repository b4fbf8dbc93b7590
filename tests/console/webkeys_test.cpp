#include "console/webkeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/keydecode.h"

namespace {

using namespace qw::webmod;

struct Case {
  const char* code;
  const char* key;
  int mods;
  std::uint16_t word;
};

// What the browser reports for a press, and the key word a PC gives for it.
constexpr Case Cases[] = {
    // Typing: the character as the layout and Shift made it.
    {"KeyA", "a", 0, 0x1E61},
    {"KeyA", "A", Shift, 0x1E41},
    {"Digit1", "1", 0, 0x0231},
    {"Digit1", "!", Shift, 0x0221},
    {"Equal", "+", Shift, 0x0D2B},
    {"Space", " ", 0, 0x3920},
    {"Slash", "?", Shift, 0x353F},
    {"KeyQ", "a", 0, 0x1E61},    // a French layout's A types an a
    {"Digit1", "1", Shift, 0x0231},  // and its Shift+1 a 1
    // Characters beyond ASCII that CP437 has: scan code 0, as Alt+keypad.
    {"KeyE", "é", 0, 0x0082},
    {"BracketLeft", "ü", 0, 0x0081},
    {"Digit3", "£", Shift, 0x009C},
    {"Minus", "ß", 0, 0x00E1},
    {"KeyQ", "@", Ctrl | Alt | AltGraph, 0x0340},  // AltGr+Q on a German layout
    {"KeyE", "€", Ctrl | Alt | AltGraph, 0},       // no euro sign in CP437
    // Ctrl+letters, and Ctrl+I apart from Tab.
    {"KeyS", "s", Ctrl, 0x1F13},
    {"KeyP", "p", Ctrl, 0x1910},
    {"KeyL", "l", Ctrl, 0x260C},
    {"KeyI", "i", Ctrl, 0x1709},
    {"KeyI", "I", Ctrl | Shift, 0x1709},
    {"Tab", "Tab", 0, 0x0F09},
    {"Tab", "Tab", Shift, 0x0F00},
    {"KeyQ", "a", Ctrl, 0x1E01},  // the layout's letter
    {"Digit2", "2", Ctrl, 0x0300},
    {"BracketRight", "]", Ctrl, 0x1B1D},
    // Alt+letters and the top row.
    {"KeyF", "f", Alt, 0x2100},
    {"KeyX", "x", Alt, 0x2D00},
    {"KeyH", "˙", Alt, 0x2300},  // a Mac's Option+H types a character
    {"Digit1", "1", Alt, 0x7800},
    {"Equal", "=", Alt, 0x8300},
    // Function keys.
    {"F1", "F1", 0, 0x3B00},
    {"F10", "F10", 0, 0x4400},
    {"F1", "F1", Shift, 0x5400},
    {"F2", "F2", Ctrl, 0x5F00},
    {"F10", "F10", Alt, 0x7100},
    {"F11", "F11", 0, 0},
    {"F12", "F12", 0, 0},
    // The cursor block.
    {"Insert", "Insert", 0, 0x5200},
    {"Delete", "Delete", 0, 0x5300},
    {"ArrowUp", "ArrowUp", 0, 0x4800},
    {"ArrowDown", "ArrowDown", Shift, 0x5000},
    {"ArrowLeft", "ArrowLeft", Ctrl, 0x7300},
    {"ArrowRight", "ArrowRight", Alt, 0},
    {"Home", "Home", 0, 0x4700},
    {"End", "End", Ctrl, 0x7500},
    {"PageUp", "PageUp", 0, 0x4900},
    {"PageDown", "PageDown", 0, 0x5100},
    // Keys a terminal sends as control characters.
    {"Escape", "Escape", 0, 0x011B},
    {"Enter", "Enter", 0, 0x1C0D},
    {"Enter", "Enter", Ctrl, 0x1C0A},
    {"Backspace", "Backspace", 0, 0x0E08},
    {"Backspace", "Backspace", Ctrl, 0x0E7F},
    // The keypad.
    {"NumpadAdd", "+", 0, 0x4E2B},
    {"NumpadSubtract", "-", 0, 0x4A2D},
    {"NumpadMultiply", "*", 0, 0x372A},
    {"NumpadDivide", "/", 0, 0x352F},
    {"NumpadEnter", "Enter", 0, 0x1C0D},
    {"Numpad1", "1", 0, 0x4F31},
    {"Numpad8", "8", 0, 0x4838},
    {"Numpad1", "End", 0, 0x4F00},
    {"Numpad8", "ArrowUp", 0, 0x4800},
    {"Numpad0", "Insert", 0, 0x5200},
    {"NumpadDecimal", ".", 0, 0x532E},
    {"NumpadDecimal", "Delete", 0, 0x5300},
    // Nothing: modifiers alone, dead keys, the system's shortcuts.
    {"ShiftLeft", "Shift", Shift, 0},
    {"ControlLeft", "Control", Ctrl, 0},
    {"AltLeft", "Alt", Alt, 0},
    {"BracketLeft", "Dead", 0, 0},
    {"KeyA", "Unidentified", 0, 0},
    {"KeyS", "s", Meta, 0},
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
