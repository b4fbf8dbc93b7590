#include "console/keys.h"

#include <gtest/gtest.h>

namespace {

namespace kw = qw::kw;

struct Letter {
  char letter;
  std::uint16_t ctrl, alt;
};

// The named Ctrl and Alt key words agree with the keyboard's letter table:
// the same scan code as the letter typed alone, character 1-26 or 0.
const Letter Letters[] = {
    {'a', kw::CtrlA, kw::AltA}, {'b', kw::CtrlB, kw::AltB}, {'c', kw::CtrlC, kw::AltC},
    {'d', kw::CtrlD, kw::AltD}, {'e', kw::CtrlE, kw::AltE}, {'f', kw::CtrlF, kw::AltF},
    {'g', kw::CtrlG, kw::AltG}, {'h', kw::CtrlH, kw::AltH}, {'i', kw::CtrlI, kw::AltI},
    {'j', kw::CtrlJ, kw::AltJ}, {'k', kw::CtrlK, kw::AltK}, {'l', kw::CtrlL, kw::AltL},
    {'m', kw::CtrlM, kw::AltM}, {'n', kw::CtrlN, kw::AltN}, {'o', kw::CtrlO, kw::AltO},
    {'p', kw::CtrlP, kw::AltP}, {'q', kw::CtrlQ, kw::AltQ}, {'r', kw::CtrlR, kw::AltR},
    {'s', kw::CtrlS, kw::AltS}, {'t', kw::CtrlT, kw::AltT}, {'u', kw::CtrlU, kw::AltU},
    {'v', kw::CtrlV, kw::AltV}, {'w', kw::CtrlW, kw::AltW}, {'x', kw::CtrlX, kw::AltX},
    {'y', kw::CtrlY, kw::AltY}, {'z', kw::CtrlZ, kw::AltZ},
};

TEST(KeyNames, CtrlAndAltLettersAgreeWithTheLetterTable) {
  for (const Letter& l : Letters) {
    auto c = static_cast<unsigned char>(l.letter);
    EXPECT_EQ(qw::CtrlKeyWord(c), l.ctrl) << l.letter;
    EXPECT_EQ(qw::AltKeyWord(c), l.alt) << l.letter;
    EXPECT_EQ(qw::AsciiKeyWord(c) >> 8, l.alt >> 8) << l.letter;
    EXPECT_EQ(l.ctrl & 0xFF, l.letter - 'a' + 1) << l.letter;
  }
}

// The function keys and the Alt digits come in runs of consecutive scan
// codes, character 0.
TEST(KeyNames, FunctionKeysAndAltDigitsRunConsecutively) {
  const std::uint16_t runs[][10] = {
      {kw::F1, kw::F2, kw::F3, kw::F4, kw::F5, kw::F6, kw::F7, kw::F8, kw::F9, kw::F10},
      {kw::ShiftF1, kw::ShiftF2, kw::ShiftF3, kw::ShiftF4, kw::ShiftF5, kw::ShiftF6, kw::ShiftF7,
       kw::ShiftF8, kw::ShiftF9, kw::ShiftF10},
      {kw::CtrlF1, kw::CtrlF2, kw::CtrlF3, kw::CtrlF4, kw::CtrlF5, kw::CtrlF6, kw::CtrlF7,
       kw::CtrlF8, kw::CtrlF9, kw::CtrlF10},
      {kw::AltF1, kw::AltF2, kw::AltF3, kw::AltF4, kw::AltF5, kw::AltF6, kw::AltF7, kw::AltF8,
       kw::AltF9, kw::AltF10},
      {kw::Alt1, kw::Alt2, kw::Alt3, kw::Alt4, kw::Alt5, kw::Alt6, kw::Alt7, kw::Alt8, kw::Alt9,
       kw::Alt0},
  };
  for (const auto& run : runs) {
    for (int n = 0; n < 10; ++n) {
      EXPECT_EQ(run[n] & 0xFF, 0) << std::hex << run[n];
      if (n > 0) {
        EXPECT_EQ(run[n], run[n - 1] + 0x100) << std::hex << run[n];
      }
    }
  }
  // Shift+F10, Ctrl+F1 and Ctrl+F10, Alt+F1 are neighbours.
  EXPECT_EQ(kw::CtrlF1, kw::ShiftF10 + 0x100);
  EXPECT_EQ(kw::AltF1, kw::CtrlF10 + 0x100);
  EXPECT_EQ(kw::AltMinus, kw::Alt0 + 0x100);
  EXPECT_EQ(kw::AltEquals, kw::AltMinus + 0x100);
}

}  // namespace
