#include <gtest/gtest.h>

#include <cstring>

#include "screen/screen.h"
#include "support/harness.h"

namespace {

using namespace qwtest;

class StandardInput : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(console); }
  qw::HeadlessConsole console;
};

TEST_F(StandardInput, WordsLeftOnALineServeTheNextRead) {
  console.Line("   two words");
  char a[qw::StdinLineMax + 1], b[qw::StdinLineMax + 1];
  ASSERT_EQ(qw::scanf(" %s", a), 1);
  EXPECT_STREQ(a, "two");
  EXPECT_EQ(console.keys.size(), 0u);
  ASSERT_EQ(qw::scanf(" %s", b), 1);
  EXPECT_STREQ(b, "words");
}

TEST_F(StandardInput, TheLeadingBlankSkipsEmptyLines) {
  console.Line("");
  console.Line("  ");
  console.Line("x");
  char c = 0;
  ASSERT_EQ(qw::scanf(" %c", &c), 1);
  EXPECT_EQ(c, 'x');
}

TEST_F(StandardInput, NumbersSaturateAndNonNumbersReadNothing) {
  struct Case {
    const char* line;
    int stored;
    int value;
  } cases[] = {{"42", 1, 42},
               {"-5", 1, -5},
               {"99999999999999999999", 1, 2147483647},
               {"-99999999999999999999", 1, -2147483647 - 1},
               {"abc", 0, 7},
               {"-", 0, 7}};
  for (const Case& c : cases) {
    ResetAll(console);
    console.Line(c.line);
    int value = 7;
    EXPECT_EQ(qw::scanf(" %d", &value), c.stored) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST_F(StandardInput, DropInputLineDiscardsTheRestOfTheLine) {
  console.Line("abc def");
  console.Line("next");
  int value = 0;
  EXPECT_EQ(qw::scanf(" %d", &value), 0);
  qw::DropInputLine();
  char word[qw::StdinLineMax + 1];
  ASSERT_EQ(qw::scanf(" %s", word), 1);
  EXPECT_STREQ(word, "next");
}

TEST_F(StandardInput, EchoKeepsColoursAndBackspaceEdits) {
  qw::window(19, 10, 53, 13);
  qw::textattr(0x20);
  qw::clrscr();
  qw::textattr(0x4E);  // the current attribute plays no part in the echo
  qw::gotoxy(2, 2);
  console.Type("abx");
  console.Press(qw::kw::Backspace);
  console.Line("c");
  char word[qw::StdinLineMax + 1];
  ASSERT_EQ(qw::scanf(" %s", word), 1);
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(TextAt(20, 11, 4), "abc ");
  for (int x = 20; x <= 23; ++x) EXPECT_EQ(AttrAt(x, 11), 0x20);
  // Enter takes the cursor to the start of the next row.
  EXPECT_EQ(qw::Con.curX, 19);
  EXPECT_EQ(qw::Con.curY, 12);
}

TEST_F(StandardInput, ALineHoldsAtMost127CharactersAndTheEchoStaysInTheWindow) {
  qw::window(1, 1, 80, 25);
  qw::DrawBox2();
  std::string outside = ScreenImage();
  qw::window(19, 10, 53, 13);
  qw::clrscr();
  qw::gotoxy(2, 2);
  console.Line(std::string(130, 'n'));
  char word[qw::StdinLineMax + 1];
  ASSERT_EQ(qw::scanf(" %s", word), 1);
  EXPECT_EQ(std::strlen(word), 127u);
  EXPECT_EQ(console.beeps, 3);
  // Nothing outside the dialog window changed.
  std::string after = ScreenImage();
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      if (x >= 19 && x <= 53 && y >= 10 && y <= 13) continue;
      std::size_t at = (static_cast<std::size_t>(y - 1) * 80 + static_cast<std::size_t>(x - 1)) * 2;
      ASSERT_EQ(after.substr(at, 2), outside.substr(at, 2)) << x << "," << y;
    }
}

TEST_F(StandardInput, StandardOutputKeepsColoursWhateverTheWindow) {
  qw::Con.cells[9][19][1] = 0x2F;
  qw::window(30, 5, 40, 6);
  qw::textattr(0x4E);
  qw::Con.curX = 20;
  qw::Con.curY = 10;
  qw::printf("File not found\a");
  EXPECT_EQ(TextAt(20, 10, 14), "File not found");
  EXPECT_EQ(AttrAt(20, 10), 0x2F);
  EXPECT_EQ(AttrAt(21, 10), 0x07);
  EXPECT_EQ(console.beeps, 1);
  EXPECT_EQ(qw::Con.curX, 34);
}

}  // namespace
