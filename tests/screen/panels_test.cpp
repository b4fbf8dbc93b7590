/*
 * Checks the side panel's text, attributes and cursor shape after the menu procedures draw it. The
 * fixture gives every test a fresh console; the tests then call Highlight or a panel procedure and
 * read back rows 4 to 18, with MarkedItem finding the highlighted row.
 */
#include <gtest/gtest.h>

#include "screen/panels.h"
#include "support/harness.h"

namespace {

using namespace qwtest;

const char* const MainItems[5] = {" 1.File       ", " 2.Edit       ", " 3.Tool       ",
                                  " 4.Help       ", " 5.Exit       "};

// Rows 6-10 of the side panel: which item (1-5) shows in 0x75, 0 for none.
int MarkedItem() {
  int marked = 0;
  for (int n = 1; n <= 5; ++n) {
    unsigned char a = AttrAt(66, 5 + n);
    // The mark has to span all 14 columns, so a row in mixed attributes fails even if its first
    // cell is right.
    for (int x = 66; x <= 79; ++x) EXPECT_EQ(AttrAt(x, 5 + n), a);
    if (a == 0x75) {
      EXPECT_EQ(marked, 0) << "two marks";
      marked = n;
    } else {
      EXPECT_EQ(a, 0x02);
    }
  }
  return marked;
}

class Panels : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll(console);
    // A known visible shape, so that a test can tell a cursor hidden by the call (0) from one left
    // alone (2).
    qw::_setcursortype(2);
  }
  qw::HeadlessConsole console;
};

TEST_F(Panels, HighlightFileThree) {
  qw::Highlight(2, 3);
  EXPECT_EQ(TextAt(66, 4, 11), " FILE MENU ");
  EXPECT_EQ(AttrAt(66, 4), 0x04);
  EXPECT_EQ(TextAt(66, 8, 14), " 3.Load       ");
  EXPECT_EQ(MarkedItem(), 3);
  EXPECT_EQ(TextAt(66, 13, 14), "  N -> New    ");
  EXPECT_EQ(AttrAt(66, 13), 0x02);
  EXPECT_EQ(qw::Con.cursorType, 0);
  EXPECT_EQ(qw::Con.attr, 0x75);
}

TEST_F(Panels, OutOfRangeItemsDrawNoMark) {
  // Just outside 1 to 5 on both sides, and negative: the panel is still drawn in full, but every
  // row stays 0x02.
  for (int item : {0, 6, -1}) {
    qw::Highlight(1, static_cast<std::int16_t>(item));
    for (int n = 0; n < 5; ++n) EXPECT_EQ(TextAt(66, 6 + n, 14), MainItems[n]);
    EXPECT_EQ(MarkedItem(), 0) << item;
    EXPECT_EQ(qw::Con.attr, 0x02);
  }
}

TEST_F(Panels, UnknownMenuDrawsNothingButHidesTheCursor) {
  std::string before = ScreenImage();
  // An attribute the panels do not use, so finding it afterwards shows that the call set none.
  qw::textattr(0x1E);
  qw::Highlight(4, 1);
  EXPECT_EQ(ScreenImage(), before);
  EXPECT_EQ(qw::Con.cursorType, 0);
  EXPECT_EQ(qw::Con.attr, 0x1E);
}

TEST_F(Panels, ASecondMarkReplacesTheFirst) {
  qw::Highlight(3, 1);
  // Row 6 has to go back to 0x02 as row 9 is marked, or MarkedItem reports two marks.
  qw::Highlight(3, 4);
  EXPECT_EQ(MarkedItem(), 4);
  EXPECT_EQ(TextAt(66, 9, 14), " 4.Delete     ");
}

TEST_F(Panels, SubmenuPanelsRewriteEveryRowOfTheMainPanel) {
  qw::MenuOption();
  // Drawn over what MenuOption left, so any row not rewritten would show old text; row 18 must
  // come out as 14 blanks.
  qw::EditOption();
  EXPECT_EQ(TextAt(66, 4, 12), " EDIT MENU  ");
  EXPECT_EQ(TextAt(66, 12, 14), "Quick Help    ");
  EXPECT_EQ(TextAt(66, 17, 14), "ESC -> Return ");
  EXPECT_EQ(TextAt(66, 18, 14), std::string(14, ' '));
  EXPECT_EQ(qw::Con.attr, 0x02);
  EXPECT_EQ(qw::Con.cursorType, 2);  // panels leave the shape alone
}

}  // namespace
