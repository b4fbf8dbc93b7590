// The console's screen operations, keyboard and standard streams on the
// headless back end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "headless/headless.h"
#include "support/typed.h"

namespace {

using qwtest::Typed;

using namespace qw;

// SetUp hands the fixture's own headless console to ConsoleStart before the test body runs. The
// tests then look at two places: the global Con for window, cursor, attribute and cells, and the
// console member for what reached the back end, such as beeps, delays and keys read.
class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override { ConsoleStart(&console); }
  HeadlessConsole console;
  // Every cell outside the rectangle still a blank in attribute 0x07.
  static bool UntouchedOutside(int l, int t, int r, int b) {
    // Coordinates start at 1 and the rectangle includes its edges. The check holds only for a test
    // that began on the power-on screen and drew nowhere else, because it compares with fixed
    // blanks and not with an earlier copy.
    for (int y = 1; y <= ScreenRows; ++y)
      for (int x = 1; x <= ScreenCols; ++x)
        if ((x < l || x > r || y < t || y > b) && (CharAt(x, y) != ' ' || AttrAt(x, y) != 0x07))
          return false;
    return true;
  }
};

TEST_F(ConsoleScreen, PowerOnState) {
  for (int y = 1; y <= ScreenRows; ++y)
    for (int x = 1; x <= ScreenCols; ++x) {
      // The fatal form stops at the first wrong cell; otherwise a bad start could report a failure
      // for every cell on the screen.
      ASSERT_EQ(CharAt(x, y), ' ');
      ASSERT_EQ(AttrAt(x, y), 0x07);
    }
  EXPECT_EQ(Con.attr, 0x07);
  EXPECT_EQ(Con.cursorType, 2);
  // Three window edges are folded into one number: left 1, top 1 and right 80 give 1000 + 100 + 80
  // = 1180.
  EXPECT_EQ((Con.winLeft) * 1000 + Con.winTop * 100 + Con.winRight, 1000 + 100 + 80);
  EXPECT_EQ(Con.winBottom, 25);
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
  EXPECT_EQ(bioskey(2) & InsertFlag, 0);
}

TEST_F(ConsoleScreen, WindowTakesOnlyRectanglesOnTheScreen) {
  struct Case {
    int l, t, r, b;
    bool taken;
  };
  // The accepted rows include the smallest window, the single cell at (80,25). Six refused rows
  // each break one rule: left 0, top 0, right 81, bottom 26, right before left, bottom above top.
  // The last has a negative left and top.
  const Case cases[] = {
      {1, 1, 80, 25, true},  {4, 4, 63, 23, true},  {80, 25, 80, 25, true}, {0, 1, 80, 25, false},
      {1, 0, 80, 25, false}, {1, 1, 81, 25, false}, {1, 1, 80, 26, false},  {10, 5, 9, 6, false},
      {10, 5, 12, 4, false}, {-5, -5, 3, 3, false},
  };
  for (const Case& c : cases) {
    // Each case starts from the same known window, so a refusal can be told from an earlier
    // success. The cursor is then at screen column 20 + 3 - 1 = 22 and row 10 + 4 - 1 = 13, which
    // a refused call must leave alone.
    window(20, 10, 30, 15);
    gotoxy(3, 4);
    window(c.l, c.t, c.r, c.b);
    if (c.taken) {
      EXPECT_EQ(Con.winLeft, c.l);
      EXPECT_EQ(Con.winBottom, c.b);
      EXPECT_EQ(Con.curX, c.l) << "cursor homes";
      EXPECT_EQ(Con.curY, c.t);
    } else {
      EXPECT_EQ(Con.winLeft, 20) << c.l << "," << c.t << "," << c.r << "," << c.b;
      EXPECT_EQ(Con.winBottom, 15);
      EXPECT_EQ(Con.curX, 22) << "cursor stays";
      EXPECT_EQ(Con.curY, 13);
    }
  }
}

TEST_F(ConsoleScreen, GotoxyIgnoresPositionsOutsideTheWindow) {
  window(10, 5, 19, 8);  // 10 wide, 4 high
  struct Case {
    int x, y;
    bool taken;
  };
  // In a window of 10 by 4, (10,4) is the last valid cell, while 11 and 5 are one past the width
  // and the height. Zero is refused because positions in the window start at 1.
  const Case cases[] = {{1, 1, true},   {10, 4, true}, {5, 2, true},  {0, 1, false},
                        {11, 1, false}, {1, 5, false}, {1, 0, false}, {-1, -1, false}};
  for (const Case& c : cases) {
    // The cursor is parked at (2,2) before each case. No accepted case has column 2, so a move
    // that was wrongly ignored shows in wherex().
    gotoxy(2, 2);
    gotoxy(c.x, c.y);
    EXPECT_EQ(wherex(), c.taken ? c.x : 2) << c.x << "," << c.y;
    EXPECT_EQ(wherey(), c.taken ? c.y : 2) << c.x << "," << c.y;
  }
}

// A window saved and selected again comes back whole, and the cursor stays
// where the drawing in between left it, even outside the window.
TEST_F(ConsoleScreen, RestoredWindowKeepsTheCursorWhereItStands) {
  window(5, 5, 20, 10);
  gotoxy(3, 2);
  SavedWindow w = SaveWindow();
  window(1, 1, ScreenCols, ScreenRows);
  // Column 40, row 12 lies outside the saved window. A restore that homed the cursor would give
  // (5,5), and one that brought back the cursor from the time of saving would give (7,6), so both
  // mistakes fail the checks below.
  gotoxy(40, 12);
  RestoreWindow(w);
  EXPECT_EQ(Con.winLeft, 5);
  EXPECT_EQ(Con.winTop, 5);
  EXPECT_EQ(Con.winRight, 20);
  EXPECT_EQ(Con.winBottom, 10);
  EXPECT_EQ(Con.curX, 40);
  EXPECT_EQ(Con.curY, 12);
}

TEST_F(ConsoleScreen, PutchWrapsAndScrollsInsideTheWindow) {
  window(10, 5, 14, 7);  // 5 x 3
  textattr(0x1E);
  cprintf("abcdefghijklm");  // 13 characters: rows "abcde", "fghij", "klm"
  EXPECT_EQ(TextAt(10, 5, 5), "abcde");
  EXPECT_EQ(TextAt(10, 6, 5), "fghij");
  EXPECT_EQ(TextAt(10, 7, 5), "klm  ");
  EXPECT_EQ(AttrAt(12, 7), 0x1E);
  EXPECT_EQ(AttrAt(13, 7), 0x07);  // not written
  EXPECT_EQ(wherex(), 4);
  EXPECT_EQ(wherey(), 3);
  textattr(0x2A);
  // The n and o take columns 4 and 5 of the last row. Filling column 5 scrolls the window by one
  // row, and p and q land on the new row, which leaves the cursor in column 3.
  cprintf("nopq");  // fills the last row and scrolls once
  EXPECT_EQ(TextAt(10, 5, 5), "fghij");
  EXPECT_EQ(TextAt(10, 6, 5), "klmno");
  EXPECT_EQ(TextAt(10, 7, 5), "pq   ");
  // Cell (14,7) is the fifth column of the new row and received no character, so its 0x2A can come
  // only from the blanking done by the scroll.
  EXPECT_EQ(AttrAt(14, 7), 0x2A) << "the new row is blank in the current attribute";
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 3);
  EXPECT_TRUE(UntouchedOutside(10, 5, 14, 7));
}

TEST_F(ConsoleScreen, ExactlyFullRowWrapsTheCursor) {
  window(1, 1, 80, 25);
  gotoxy(80, 25);
  putch('z');  // the last cell: the screen scrolls, the cursor is at the new last row's start
  // The z was written on row 25 and is found on row 24, because the scroll follows the write at
  // once and does not wait for the next character.
  EXPECT_EQ(CharAt(80, 24), 'z');
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 25);
}

TEST_F(ConsoleScreen, ControlCharactersOfCprintf) {
  window(5, 5, 20, 10);
  gotoxy(4, 2);
  // Text starts at window column 4, which is screen column 8. The carriage return goes to the
  // window's left edge, screen column 5, and not to column 1 of the screen, so the c lands there
  // and the ab stays in columns 8 and 9.
  cprintf("ab\rc");
  EXPECT_EQ(TextAt(5, 6, 5), "c  ab");
  cprintf("\n");  // down one row, same column
  EXPECT_EQ(wherex(), 2);
  EXPECT_EQ(wherey(), 3);
  // The x goes to screen cell (6,7), the backspace steps back onto it, and the y replaces it. The
  // cursor then stands on (7,7), which is why that cell is checked after the bell: a bell must not
  // leave a glyph.
  cprintf("x\by");
  EXPECT_EQ(CharAt(6, 7), 'y');
  int beeps = console.beeps;
  cprintf("\a");
  EXPECT_EQ(console.beeps, beeps + 1);
  EXPECT_EQ(CharAt(7, 7), ' ');
}

TEST_F(ConsoleScreen, ClearingOperationsUseTheCurrentAttribute) {
  textattr(0x07);
  // Each row is filled to its last column. The final one also scrolls the screen and leaves row 25
  // blank, which does no harm because the checks below look at rows 6 to 10.
  for (int y = 1; y <= 25; ++y) {
    gotoxy(1, y);
    cprintf("%s", std::string(80, '#').c_str());
  }
  window(11, 6, 20, 9);
  textattr(0x4F);
  gotoxy(4, 2);
  // Window column 4 is screen column 14, so columns 14 to 20 are blanked, the cursor's own cell
  // included, and the three cells to its left keep both character and attribute.
  clreol();
  EXPECT_EQ(TextAt(11, 7, 10), "###       ");
  EXPECT_EQ(AttrAt(14, 7), 0x4F);
  EXPECT_EQ(AttrAt(13, 7), 0x07);
  EXPECT_EQ(CharAt(21, 7), '#') << "stops at the window's edge";
  EXPECT_EQ(wherex(), 4) << "cursor stays";

  textattr(0x30);
  gotoxy(5, 3);
  clrscr();
  for (int y = 6; y <= 9; ++y) EXPECT_EQ(TextAt(11, y, 10), std::string(10, ' '));
  EXPECT_EQ(AttrAt(20, 9), 0x30);
  // The next two cells touch the window from the left and from below, so a clear that is one
  // column or one row too large is caught.
  EXPECT_EQ(CharAt(10, 6), '#');
  EXPECT_EQ(CharAt(11, 10), '#');
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
}

// Every operation that blanks cells gives the blanks a cell-by-cell model
// gives, in the attribute of the moment, whatever the attribute blanked in
// before: the cases run in turn on one screen of distinct cells, each after
// the one before.
TEST_F(ConsoleScreen, BlankingFollowsACellByCellModel) {
  unsigned char want[ScreenRows][ScreenCols][2];
  for (int y = 0; y < ScreenRows; ++y)
    for (int x = 0; x < ScreenCols; ++x) {
      // The character runs from 33 to 122 and is therefore never a blank. Neighbours in a row
      // differ by 1 and neighbours in a column by 3, apart from the wrap at 90, so a row or column
      // moved to the wrong place shows.
      Con.cells[y][x][0] = static_cast<unsigned char>('!' + (x + 3 * y) % 90);
      Con.cells[y][x][1] = static_cast<unsigned char>(x * 7 + y * 13);
    }
  MarkRows(1, ScreenRows);
  // From here on the model changes only through the two helpers below and is not read back from
  // the screen, so the expected picture stays independent of the code under test.
  std::memcpy(want, Con.cells, sizeof want);
  // Rows and columns are screen positions starting at 1, with both ends included; the helper
  // subtracts 1 to index the array.
  auto blank = [&](int y, int l, int r, int attr) {
    for (int x = l; x <= r; ++x) {
      want[y - 1][x - 1][0] = ' ';
      want[y - 1][x - 1][1] = static_cast<unsigned char>(attr);
    }
  };
  // Copies characters and attributes in the model. The caller must choose the order of rows so
  // that a source is read before it is overwritten: bottom up when rows move down, top down when
  // they move up.
  auto copyRow = [&](int to, int from, int l, int r) {
    for (int x = l; x <= r; ++x)
      for (int b = 0; b < 2; ++b) want[to - 1][x - 1][b] = want[from - 1][x - 1][b];
  };
  struct Case {
    const char* op;  // clrscr, clreol, insline, putch-newline, printf-newline
    int l, t, r, b;  // the window
    int attr;
    int x, y;  // the cursor, in the window (absolute for printf)
  };
  // The order of the rows matters, as each works on the screen the one before it left.
  // Neighbouring cases mostly change attribute, and the windows range from the whole screen down
  // to a single cell.
  const Case cases[] = {
      {"clrscr", 1, 1, 80, 25, 0x1F, 1, 1},          {"clreol", 1, 1, 80, 25, 0x1F, 80, 25},
      {"clreol", 1, 1, 80, 25, 0x4E, 1, 3},          {"clreol", 7, 4, 7, 4, 0x2A, 1, 1},
      {"clrscr", 2, 2, 79, 24, 0x00, 5, 5},          {"clreol", 10, 5, 30, 9, 0x70, 21, 2},
      {"insline", 10, 10, 20, 15, 0x5C, 3, 2},       {"insline", 1, 1, 80, 25, 0x5C, 1, 25},
      {"putch-newline", 30, 5, 40, 8, 0x3B, 11, 4},  {"clreol", 30, 5, 40, 8, 0x3B, 1, 4},
      {"printf-newline", 1, 1, 80, 25, 0x6D, 1, 25}, {"clrscr", 80, 25, 80, 25, 0x81, 1, 1},
      {"clrscr", 1, 1, 80, 25, 0x07, 1, 1},
  };
  // The first case's blanks in 0x1F: a clear in another attribute made
  // just before must not colour them.
  textattr(0x07);
  window(1, 1, 1, 1);
  clrscr();
  blank(1, 1, 1, 0x07);
  for (const Case& c : cases) {
    window(c.l, c.t, c.r, c.b);
    textattr(c.attr);
    gotoxy(c.x, c.y);
    // Turns the window position into a screen position. For the window (10,5)-(30,9) with the
    // cursor at (21,2) this gives column 30 and row 6, so that clreol blanks exactly one cell.
    int ax = c.l + c.x - 1, ay = c.t + c.y - 1;
    std::string op = c.op;
    if (op == "clrscr") {
      clrscr();
      for (int y = c.t; y <= c.b; ++y) blank(y, c.l, c.r, c.attr);
    } else if (op == "clreol") {
      clreol();
      blank(ay, ax, c.r, c.attr);
    } else if (op == "insline") {
      insline();
      // With the window (10,10)-(20,15) and the cursor on its row 2, ay is 11: rows 15 down to 12
      // take the row above, then row 11 is blanked. With the cursor on the last row the loop does
      // not run and that row is just blanked.
      for (int y = c.b; y > ay; --y) copyRow(y, y - 1, c.l, c.r);
      blank(ay, c.l, c.r, c.attr);
    } else if (op == "putch-newline") {
      // The cursor stands on the window's last row, row 4 of 4, so the newline has to scroll. On a
      // higher row it would just move the cursor, and the model below would be wrong.
      putch('\n');
      for (int y = c.t; y < c.b; ++y) copyRow(y, y + 1, c.l, c.r);
      blank(c.b, c.l, c.r, c.attr);
    } else {  // standard output scrolls the screen, in the colours of the row it replaces
      Con.curX = c.x;
      Con.curY = c.y;
      qw::printf("\n");
      // By this case the whole bottom row is 0x5C, left by the full-screen insline on row 25,
      // while the current attribute is 0x6D. One cell therefore speaks for the row, and a scroll
      // that used the current attribute would fail.
      int rowAttr = want[ScreenRows - 1][0][1];
      for (int y = 1; y < ScreenRows; ++y) copyRow(y, y + 1, 1, ScreenCols);
      blank(ScreenRows, 1, ScreenCols, rowAttr);
    }
    // The whole screen is compared after each case, so a stray write outside the window is caught
    // in the case that made it.
    for (int y = 1; y <= ScreenRows; ++y)
      for (int x = 1; x <= ScreenCols; ++x)
        ASSERT_TRUE(CharAt(x, y) == want[y - 1][x - 1][0] && AttrAt(x, y) == want[y - 1][x - 1][1])
            << c.op << " in (" << c.l << "," << c.t << ")-(" << c.r << "," << c.b << "), attribute "
            << std::hex << c.attr << std::dec << ": cell (" << x << "," << y << ") is "
            << static_cast<int>(CharAt(x, y)) << "/" << std::hex << static_cast<int>(AttrAt(x, y));
  }
}

TEST_F(ConsoleScreen, InslineMovesRowsDownInsideTheWindow) {
  window(3, 3, 6, 6);
  // The rows of digits go straight into the cell array, whose indexes start at 0: index 2 + r is
  // screen row 3 + r, so rows 3 to 6 hold 1111 to 4444.
  for (int r = 0; r < 4; ++r)
    for (int x = 3; x <= 6; ++x) Con.cells[2 + r][x - 1][0] = static_cast<unsigned char>('1' + r);
  // gotoxy refuses positions outside the window, so the full screen is selected for a moment to
  // reach column 7.
  window(1, 1, 80, 25);
  gotoxy(7, 4);
  cprintf("!");  // just outside the window's right edge
  window(3, 3, 6, 6);
  textattr(0x5A);
  gotoxy(3, 2);
  insline();
  EXPECT_EQ(TextAt(3, 3, 4), "1111");
  EXPECT_EQ(TextAt(3, 4, 4), "    ");
  EXPECT_EQ(AttrAt(3, 4), 0x5A);
  EXPECT_EQ(TextAt(3, 5, 4), "2222");
  EXPECT_EQ(TextAt(3, 6, 4), "3333");  // the last row, 4444, is lost
  EXPECT_EQ(CharAt(7, 4), '!');
  // Row 7 lies just below the window; a blank here shows that the row pushed out was dropped and
  // not moved on.
  EXPECT_EQ(CharAt(3, 7), ' ');
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 2);
}

TEST_F(ConsoleScreen, AttributeOperations) {
  struct Case {
    int start;
    char op;  // a: textattr, c: textcolor, b: textbackground
    int value;
    int want;
  };
  // textattr keeps the low eight bits, so 0x1FF gives 0xFF. textcolor keeps just the background
  // bits 0x70 and takes the colour and the top bit from its value: 0x17 with 0x8C gives 0x9C, and
  // 0x9F with 2 gives 0x12. textbackground replaces just those three bits: 0x9E with 0x0F gives
  // 0xFE, and with 0x08 the background becomes 0.
  const Case cases[] = {
      {0x07, 'a', 0x1E, 0x1E}, {0x07, 'a', 0x1FF, 0xFF}, {0x17, 'c', 14, 0x1E},
      {0x17, 'c', 0x8C, 0x9C}, {0x9F, 'c', 2, 0x12},     {0x17, 'c', 0x7A, 0x1A},
      {0x1E, 'b', 4, 0x4E},    {0x9E, 'b', 0x0F, 0xFE},  {0xFE, 'b', 0x08, 0x8E},
  };
  for (const Case& c : cases) {
    textattr(c.start);
    if (c.op == 'a') textattr(c.value);
    if (c.op == 'c') textcolor(c.value);
    if (c.op == 'b') textbackground(c.value);
    EXPECT_EQ(Con.attr, c.want) << std::hex << c.start << " " << c.op << " " << c.value;
  }
}

TEST_F(ConsoleScreen, CursorTypes) {
  for (int t : {0, 1, 2}) {
    _setcursortype(t);
    EXPECT_EQ(Con.cursorType, t);
  }
  // Values outside 0 to 2 are ignored, so the type stays at 2, the last one set by the loop.
  _setcursortype(3);
  _setcursortype(-1);
  EXPECT_EQ(Con.cursorType, 2);
}

TEST_F(ConsoleScreen, GettextAndPuttextCopyRectanglesOnly) {
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      Con.cells[y - 1][x - 1][0] = static_cast<unsigned char>(x + y);
      Con.cells[y - 1][x - 1][1] = static_cast<unsigned char>(x * y);
    }
  window(2, 2, 10, 10);
  gotoxy(3, 3);
  textattr(0x5B);
  // Three columns by two rows at two bytes a cell make 12 bytes. The four extra ones keep their
  // 0xEE filling and show a copy that runs too far.
  unsigned char buf[3 * 2 * 2 + 4];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(gettext(78, 24, 80, 25, buf), 1);
  // Cells come row by row, character before attribute. The attribute wraps to a byte: 78 * 24 =
  // 1872 is stored as 80.
  const unsigned char want[] = {
      78 + 24, static_cast<unsigned char>(78 * 24), 79 + 24, static_cast<unsigned char>(79 * 24),
      80 + 24, static_cast<unsigned char>(80 * 24), 78 + 25, static_cast<unsigned char>(78 * 25),
      79 + 25, static_cast<unsigned char>(79 * 25), 80 + 25, static_cast<unsigned char>(80 * 25)};
  EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0);
  EXPECT_EQ(buf[12], 0xEE) << "nothing past the rectangle";
  // Put it back elsewhere, across the window's edge.
  EXPECT_EQ(puttext(9, 1, 11, 2, buf), 1);
  // The target covers columns 9 to 11 of rows 1 and 2, although the window begins at row 2 and
  // ends at column 10. Both calls work in screen positions and leave window, cursor and attribute
  // as they were, and the neighbours keep their x + y.
  EXPECT_EQ(CharAt(9, 1), 78 + 24);
  EXPECT_EQ(AttrAt(11, 2), static_cast<unsigned char>(80 * 25));
  EXPECT_EQ(CharAt(12, 2), 12 + 2);
  EXPECT_EQ(CharAt(8, 1), 8 + 1);
  EXPECT_EQ(Con.winLeft, 2);
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(Con.attr, 0x5B);
  // Off the screen or inverted: refused, nothing copied.
  for (auto r : std::vector<std::vector<int>>{
           {0, 1, 3, 3}, {78, 24, 81, 25}, {1, 25, 2, 26}, {5, 5, 4, 6}}) {
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(gettext(r[0], r[1], r[2], r[3], buf), 0);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(puttext(r[0], r[1], r[2], r[3], buf), 0);
  }
  // The first refused rectangle includes cell (1,1). It still holds 1 + 1 = 2, so no part of the
  // 0xEE buffer was written before the refusal.
  EXPECT_EQ(CharAt(1, 1), 2);
}

TEST_F(ConsoleScreen, StandardOutputKeepsTheCellColours) {
  textattr(0x1F);
  window(10, 10, 20, 12);
  clrscr();  // blue cells
  window(15, 15, 16, 16);
  textattr(0x4C);
  gotoxy(1, 1);
  Con.curX = 10;  // standard output goes where the cursor is, whatever the window
  Con.curY = 11;
  // The nine characters move the cursor from column 10 to 19. They take the 0x1F already in the
  // cells and not the current 0x4C, and they are not confined to the 2 by 2 window.
  qw::printf("Line : %d ", 7);
  EXPECT_EQ(TextAt(10, 11, 10), "Line : 7  ");
  EXPECT_EQ(AttrAt(10, 11), 0x1F);
  EXPECT_EQ(AttrAt(19, 11), 0x1F);
  EXPECT_EQ(Con.curX, 19);
  int beeps = console.beeps;
  qw::printf("\a");
  EXPECT_EQ(console.beeps, beeps + 1);
  EXPECT_EQ(CharAt(19, 11), ' ');
  EXPECT_EQ(Con.curX, 19);
  // A newline in standard output goes to column 1 of the next screen row, whereas the newline of
  // cprintf keeps the column.
  qw::printf("a\nb");
  EXPECT_EQ(CharAt(19, 11), 'a');
  EXPECT_EQ(CharAt(1, 12), 'b');
  EXPECT_EQ(Con.attr, 0x4C);
}

TEST_F(ConsoleScreen, StandardOutputKeepsColoursWhateverTheWindow) {
  // Just the cell at column 20, row 10 is coloured, so the first letter must show 0x2F and the
  // second 0x07: each cell keeps its own attribute, and the first one is not spread over the text.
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

TEST_F(ConsoleScreen, StandardOutputScrollsTheWholeScreenAtTheBottom) {
  Con.curX = 1;
  Con.curY = 1;
  qw::printf("top");
  Con.curX = 79;
  Con.curY = 25;
  // The x and y fill columns 79 and 80 of the last row, the wrap scrolls the whole screen, and the
  // z starts the new row. The text on row 1 is pushed off the top.
  qw::printf("xyz");
  EXPECT_EQ(TextAt(1, 25, 3), "z  ") << "wrapped onto a new bottom row";
  EXPECT_EQ(AttrAt(2, 25), 0x07);
  EXPECT_EQ(TextAt(79, 24, 2), "xy");
  EXPECT_NE(TextAt(1, 1, 3), "top");
}

// --- keyboard and standard input ---------------------------------------------------

TEST_F(ConsoleScreen, InsertKeyTogglesTheFlagAndIsDelivered) {
  // All three keys are queued before the first read. The flag must follow the reading and not the
  // pressing: two queued Inserts would otherwise have cancelled out before the first check.
  console.Press(kw::Insert);
  console.Press(Typed('a'));
  console.Press(kw::Insert);
  EXPECT_EQ(bioskey(0), kw::Insert);
  EXPECT_NE(bioskey(2) & InsertFlag, 0);
  EXPECT_EQ(bioskey(0), Typed('a'));
  EXPECT_NE(bioskey(2) & InsertFlag, 0);
  EXPECT_EQ(bioskey(0), kw::Insert);
  EXPECT_EQ(bioskey(2) & InsertFlag, 0);
}

TEST_F(ConsoleScreen, GetchReturnsTheCharacterCode) {
  console.Press(Typed('a'));
  console.Press(kw::F10);
  console.Press(kw::Esc);
  EXPECT_EQ(getch(), 'a');
  // The extended key yields a single 0, and the next call already returns Esc; no second call is
  // needed to fetch a scan code.
  EXPECT_EQ(getch(), 0) << "an extended key is consumed whole";
  EXPECT_EQ(getch(), 0x1B);
  // With the queue empty, the headless back end throws instead of waiting, so a test that reads
  // too much fails and does not hang.
  EXPECT_THROW(getch(), HeadlessOutOfKeys);
}

TEST_F(ConsoleScreen, ScanfReadsTypedLinesWithEcho) {
  gotoxy(5, 5);
  console.Type("ab");
  console.Press(kw::Backspace);
  console.Type("xy z  42");
  console.Press(kw::Enter);
  // The %s has no width of its own, so the buffer has room for the longest line plus the
  // terminator.
  char word[StdinLineMax + 1];
  ASSERT_EQ(qw::scanf(" %s", word), 1);
  EXPECT_STREQ(word, "axy");
  EXPECT_EQ(TextAt(5, 5, 10), "axy z  42 ") << "echoed at the cursor, Backspace erased";
  EXPECT_EQ(wherey(), 6) << "Enter ended the line";
  char c = 0;
  ASSERT_EQ(qw::scanf(" %c", &c), 1);
  EXPECT_EQ(c, 'z');
  int n = 0;
  ASSERT_EQ(qw::scanf(" %d", &n), 1);
  EXPECT_EQ(n, 42);
  // Two letters, Backspace, eight characters and Enter make 12 keys. The first scanf took them
  // all, and the reads of z and 42 were served from the rest of that line.
  EXPECT_EQ(console.keysRead, 12);
  // Nothing left but the line's end: the next read types a new line.
  console.Line("-17");
  ASSERT_EQ(qw::scanf(" %d", &n), 1);
  EXPECT_EQ(n, -17);
}

TEST_F(ConsoleScreen, DateDelayAndExitGoToTheBackEnd) {
  console.year = 2024;
  console.month = 2;
  console.day = 29;
  date d{};
  getdate(&d);
  EXPECT_EQ(d.da_year, 2024);
  EXPECT_EQ(d.da_mon, 2);
  EXPECT_EQ(d.da_day, 29);
  delay(250);
  ASSERT_EQ(console.delays.size(), 1u);
  EXPECT_EQ(console.delays[0], 250u);
  // On this back end exit throws with the status, so the test program survives. FAIL covers the
  // case where the call comes back without throwing.
  try {
    qw::exit(3);
    FAIL() << "exit returned";
  } catch (const HeadlessExit& e) {
    EXPECT_EQ(e.status, 3);
  }
}

}  // namespace
