#include <gtest/gtest.h>

#include "editor/validchar.h"
#include "support/harness.h"
#include "support/typed.h"

namespace {

namespace kw = qw::kw;
using qwtest::Typed;

struct Case {
  std::uint16_t keyWord;
  int accepted;
  std::uint16_t keyAfter;
};

// Accepted keys keep letters and digits whole and reduce punctuation to the
// bare character; refused keys stay as they were for the key table.
const Case Cases[] = {
    {Typed('a'), 1, Typed('a')},                  // a
    {Typed('A'), 1, Typed('A')},                  // Shift+A
    {Typed('1'), 1, Typed('1')},                  // 1 on the top row
    {kw::Keypad1, 1, kw::Keypad1},                // keypad 1 with Num Lock
    {kw::CharOnly('0'), 1, kw::CharOnly('0')},    // a digit with no scan code at all
    {Typed('!'), 1, kw::CharOnly('!')},           // !
    {Typed('&'), 1, kw::CharOnly('&')},           // &
    {Typed('_'), 1, kw::CharOnly('_')},           // _
    {Typed('|'), 1, kw::CharOnly('|')},           // |
    {Typed('?'), 1, kw::CharOnly('?')},           // ?
    {Typed(' '), 1, kw::CharOnly(' ')},           // space
    {kw::CharOnly('!'), 0, kw::CharOnly('!')},    // ! without its scan code
    {kw::KeypadPlus, 0, kw::KeypadPlus},          // keypad plus
    {kw::KeypadMinus, 0, kw::KeypadMinus},        // keypad minus
    {kw::KeypadStar, 0, kw::KeypadStar},          // keypad asterisk
    {kw::CtrlS, 0, kw::CtrlS},                    // Ctrl+S
    {kw::AltF, 0, kw::AltF},                      // Alt+F
    {kw::F1, 0, kw::F1},                          // F1
    {kw::Enter, 0, kw::Enter},                    // Enter
    {kw::Esc, 0, kw::Esc},                        // Esc
    {kw::Backspace, 0, kw::Backspace},            // Backspace
    {kw::Tab, 0, kw::Tab},                        // Tab
    {kw::CharOnly(0x82), 0, kw::CharOnly(0x82)},  // a CP437 character typed with Alt and the keypad
    {kw::CharOnly(0xE1), 0, kw::CharOnly(0xE1)},
};

TEST(ValidChar, AcceptsLettersDigitsAndThePunctuationTable) {
  for (const Case& c : Cases) {
    qw::Key = static_cast<std::int16_t>(c.keyWord);
    EXPECT_EQ(qw::ValidChar(), c.accepted) << std::hex << c.keyWord;
    EXPECT_EQ(static_cast<std::uint16_t>(qw::Key), c.keyAfter) << std::hex << c.keyWord;
  }
}

TEST(ValidChar, EveryPrintableAsciiKeyIsTypeable) {
  for (int ch = 0x20; ch <= 0x7E; ++ch) {
    qw::Key = static_cast<std::int16_t>(qw::AsciiKeyWord(static_cast<unsigned char>(ch)));
    ASSERT_EQ(qw::ValidChar(), 1) << ch;
    EXPECT_EQ(qw::Key & 0xFF, ch);
  }
}

}  // namespace
