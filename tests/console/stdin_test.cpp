/*
 * Runs formatted reads of standard input on the headless console and checks the value stored, the
 * echo on the screen and the keys left over. Keys are queued first, because a read consumes them
 * up to Enter and cannot wait for more. What a read leaves of its line serves the next one until
 * it is used up or dropped. That remainder outlives a single call, so the table tests reset
 * everything before each case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/frame.h"
#include "support/harness.h"

namespace {

using namespace qwtest;

class StandardInput : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(console); }
  qw::HeadlessConsole console;
};

// One read of standard input and what it gives: the word, the character or
// the number as text. drop: the rest of the line is dropped after it.
struct Read {
  const char* format;  // " %s", " %c" or " %d"
  // The return value of scanf: 1 when the item was stored, 0 when the text did not match.
  int stored;
  std::string value;  // checked when something was stored
  bool drop = false;
};

// A format other than the first two is read as a number. The value stays empty when nothing was
// stored, and drop stays false in the result, since the caller takes that instruction from the
// expected entry.
Read ReadOne(const char* format) {
  Read r{format, 0, ""};
  std::string f = format;
  if (f == " %s") {
    char word[qw::StdinLineMax + 1];
    r.stored = qw::scanf(" %s", word);
    if (r.stored == 1) r.value = word;
  } else if (f == " %c") {
    char c = 0;
    r.stored = qw::scanf(" %c", &c);
    if (r.stored == 1) r.value = std::string(1, c);
  } else {
    int n = 0;
    r.stored = qw::scanf(" %d", &n);
    if (r.stored == 1) r.value = std::to_string(n);
  }
  return r;
}

TEST_F(StandardInput, ReadsTakeWhatTheLinesHold) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Read> reads;
    // In the first case it is 0: reading "two" has already emptied the key queue, Enter included,
    // so "words" has to come from the kept line.
    int keysLeftAfterTheFirst = -1;  // -1: not looked at
  };
  // The drops decide what the following read sees. After "one" from "one two", the next word would
  // be "two", as the first case shows; with the drop it is "three", from the next line.
  const Case cases[] = {
      {"words left on a line serve the next read",
       {"   two words"},
       {{" %s", 1, "two"}, {" %s", 1, "words"}},
       0},
      {"the leading blank skips empty lines", {"", "  ", "x"}, {{" %c", 1, "x"}}},
      {"a drop after no number discards the rest of the line",
       {"abc def", "next"},
       {{" %d", 0, "", true}, {" %s", 1, "next"}}},
      {"a drop after a word forgets the rest of its line",
       {"one two", "three"},
       {{" %s", 1, "one", true}, {" %s", 1, "three"}}},
  };
  for (const Case& c : cases) {
    ResetAll(console);
    for (const std::string& line : c.lines) console.Line(line);
    for (std::size_t n = 0; n < c.reads.size(); ++n) {
      const Read& want = c.reads[n];
      Read got = ReadOne(want.format);
      ASSERT_EQ(got.stored, want.stored) << c.name << ", read " << n;
      if (got.stored == 1) {
        EXPECT_EQ(got.value, want.value) << c.name << ", read " << n;
      }
      // The queue is examined before any drop and before the second read, so the count reflects
      // the first read alone.
      if (n == 0 && c.keysLeftAfterTheFirst >= 0) {
        EXPECT_EQ(console.keys.size(), static_cast<std::size_t>(c.keysLeftAfterTheFirst)) << c.name;
      }
      if (want.drop) qw::DropInputLine();
    }
  }
}

TEST_F(StandardInput, NumbersSaturateAndNonNumbersReadNothing) {
  // Values too large for an int stop at its limits. The line -99999999999 would still fit in 64
  // bits, so it checks the limit of int itself. Reading ends at the first character that is not a
  // digit, as in 12abc, and a sign without digits stores nothing.
  struct Case {
    const char* line;
    int stored;
    int value;  // 7, the value before the read, when nothing is stored
  } cases[] = {{"42", 1, 42},
               {"-5", 1, -5},
               {"0", 1, 0},
               {"+5", 1, 5},
               {"12abc", 1, 12},
               {"99999999999999999999", 1, 2147483647},
               {"-99999999999999999999", 1, -2147483647 - 1},
               {"-99999999999", 1, -2147483647 - 1},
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

TEST_F(StandardInput, EchoKeepsColoursAndBackspaceEdits) {
  qw::window(19, 10, 53, 13);
  qw::textattr(0x20);
  qw::clrscr();
  qw::textattr(0x4E);  // the current attribute plays no part in the echo
  qw::gotoxy(2, 2);
  // The keys are a, b, x, Backspace, c and Enter. The c takes the cell the x had, column 22, so
  // the word is abc and column 23 stays blank.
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
  // The cursor started on row 11, as window row 2 is 10 + 2 - 1. Column 19 is the window's left
  // edge, so this line end stays in the window.
  EXPECT_EQ(qw::Con.curY, 12);
}

TEST_F(StandardInput, ALineHoldsAtMost127CharactersAndTheEchoStaysInTheWindow) {
  qw::window(1, 1, 80, 25);
  // The screen is given a box first and copied before the window is cleared, so the copy holds
  // what must survive around the dialog.
  qw::DrawBox2();
  std::string outside = ScreenImage();
  qw::window(19, 10, 53, 13);
  qw::clrscr();
  qw::gotoxy(2, 2);
  console.Line(std::string(130, 'n'));
  char word[qw::StdinLineMax + 1];
  // From (2,2) the window of 35 by 4 has 34 + 35 + 35 = 104 cells left, fewer than the 127
  // characters echoed, so the echo must cope with a full window without leaving it. The three
  // characters beyond 127 are refused with one beep each.
  ASSERT_EQ(qw::scanf(" %s", word), 1);
  EXPECT_EQ(std::strlen(word), 127u);
  EXPECT_EQ(console.beeps, 3);
  // Nothing outside the dialog window changed.
  std::string after = ScreenImage();
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      if (x >= 19 && x <= 53 && y >= 10 && y <= 13) continue;
      // The image holds two bytes a cell, row by row: column 80 of row 1 starts at (0 * 80 + 79) *
      // 2 = 158.
      std::size_t at = (static_cast<std::size_t>(y - 1) * 80 + static_cast<std::size_t>(x - 1)) * 2;
      ASSERT_EQ(after.substr(at, 2), outside.substr(at, 2)) << x << "," << y;
    }
}

}  // namespace
