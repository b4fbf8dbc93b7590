#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

struct Case {
  std::uint16_t keyWord;
  int accepted;
  std::uint16_t keyAfter;
};

// Accepted keys keep letters and digits whole and reduce punctuation to the
// bare character; refused keys stay as they were for the key table.
const Case Cases[] = {
    {0x1E61, 1, 0x1E61},  // a
    {0x1E41, 1, 0x1E41},  // Shift+A
    {0x0231, 1, 0x0231},  // 1 on the top row
    {0x4F31, 1, 0x4F31},  // keypad 1 with Num Lock
    {0x0030, 1, 0x0030},  // a digit with no scan code at all
    {0x0221, 1, 0x0021},  // !
    {0x0826, 1, 0x0026},  // &
    {0x0C5F, 1, 0x005F},  // _
    {0x2B7C, 1, 0x007C},  // |
    {0x353F, 1, 0x003F},  // ?
    {0x3920, 1, 0x0020},  // space
    {0x0021, 0, 0x0021},  // ! without its scan code
    {0x4E2B, 0, 0x4E2B},  // keypad plus
    {0x4A2D, 0, 0x4A2D},  // keypad minus
    {0x372A, 0, 0x372A},  // keypad asterisk
    {0x1F13, 0, 0x1F13},  // Ctrl+S
    {0x2100, 0, 0x2100},  // Alt+F
    {0x3B00, 0, 0x3B00},  // F1
    {0x1C0D, 0, 0x1C0D},  // Enter
    {0x011B, 0, 0x011B},  // Esc
    {0x0E08, 0, 0x0E08},  // Backspace
    {0x0F09, 0, 0x0F09},  // Tab
    {0x0082, 0, 0x0082},  // a CP437 character typed with Alt and the keypad
    {0x00E1, 0, 0x00E1},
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
