/*
 * Queues keys on an Editor, plays them through the editing loop, and then checks the screen cells,
 * the cursor, the row and column counters and page 0. Press and Type come first, and Run then
 * consumes the keys up to the Esc that ends each script. The results sit in globals of qw that the
 * runs share, so they describe the latest Run and must be read before another one starts. Rows and
 * columns count from 1, and each new Editor begins at row 1, column 1.
 */
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

using namespace qwtest;
namespace kw = qw::kw;

using kw::CtrlE, kw::CtrlR, kw::CtrlI;

// Screen cell of text-area cell (row, col).
unsigned char TextChar(int row, int col) { return CharAt(col + 3, row + 3); }
// The harness takes the screen column first, so the arguments swap: text cell (1, 1) is screen
// cell (4, 4), and (20, 60) is (63, 23).
unsigned char TextAttr(int row, int col) { return AttrAt(col + 3, row + 3); }

TEST(EditingLoop, StartUpShowsDateAndStatusAndEscEndsWithZero) {
  Editor ed;
  ed.console.year = 2026;
  ed.console.month = 12;
  ed.console.day = 2;
  ed.Press(kw::Esc);
  RunEnd end = ed.Run();
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  // Each doubled backslash is one character on screen, and the day gets no leading zero, which
  // makes exactly 14 characters.
  EXPECT_EQ(TextAt(65, 23, 14), "Date:2026\\12\\2");
  EXPECT_EQ(TextAt(67, 20, 9), "Line : 1 ");
  EXPECT_EQ(TextAt(67, 21, 9), "Char : 1 ");
  // Standard output keeps the colours already in the cells.
  EXPECT_EQ(AttrAt(67, 20), 0x07);
  EXPECT_EQ(qw::Con.cursorType, 2);
  // The cursor waits on the text area's first cell.
  EXPECT_EQ(qw::Con.curX, 4);
  EXPECT_EQ(qw::Con.curY, 4);
}

TEST(EditingLoop, StatusLinesShowThePositionAfterThePreviousKey) {
  Editor ed;
  ed.Press({kw::Enter, kw::Enter, kw::Right, kw::Right, kw::Right});
  // Three Rights lead to column 4, and nine Tabs of four add 36, giving column 40.
  for (int n = 0; n < 9; ++n) ed.Press(kw::Tab);
  ed.Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(TextAt(67, 20, 9), "Line : 3 ");
  EXPECT_EQ(TextAt(67, 21, 10), "Char : 40 ");
  {
    Editor ed;
    // Three Tabs reach column 13. The shorter "1 " then overwrites both digits, and the tenth cell
    // still holds the blank written after "13".
    ed.Press({kw::Tab, kw::Tab, kw::Tab, kw::Home, kw::Esc});
    ed.Run();
    // The trailing blank of the format wipes the second digit.
    EXPECT_EQ(TextAt(67, 21, 10), "Char : 1  ");
  }
}

// One script and the position it must end in; keys leaves out the closing Esc, which the loop
// below adds.
struct MoveCase {
  const char* name;
  std::vector<std::uint16_t> keys;
  int row, col, rowMax;
};

TEST(EditingLoop, CursorKeys) {
  // rowMax grows with each Enter, even one pressed above the lowest row: two Enters make it 3, and
  // after PgUp a third makes it 4 while the cursor is only on row 2.
  const MoveCase cases[] = {
      {"down does nothing until enter", {kw::Down, kw::Down}, 1, 1, 1},
      {"enter moves to column 1 of the next row", {kw::Tab, kw::Enter}, 2, 1, 2},
      {"three enters, pgup, down down down",
       {kw::Enter, kw::Enter, kw::Enter, kw::PgUp, kw::Down, kw::Down, kw::Down, kw::Down},
       4,
       1,
       4},
      {"pgdn goes to rowmax", {kw::Enter, kw::Enter, kw::Enter, kw::PgUp, kw::PgDn}, 4, 1, 4},
      {"enter on row 1 still counts", {kw::Enter, kw::Enter, kw::PgUp, kw::Enter}, 2, 1, 4},
      {"up stops at row 1", {kw::Up}, 1, 1, 1},
      {"left stops at column 1", {kw::Left}, 1, 1, 1},
      {"right", {kw::Right, kw::Right}, 1, 3, 1},
      {"tab adds four", {kw::Tab, kw::Tab}, 1, 9, 1},
      {"home", {kw::Tab, kw::Home}, 1, 1, 1},
      {"backspace at column 1 does nothing", {kw::Backspace}, 1, 1, 1},
      {"end on an untouched row goes to 1", {kw::Tab, kw::End}, 1, 1, 1},
      {"f1 and keypad plus do nothing", {kw::F1, kw::KeypadPlus, kw::KeypadMinus}, 1, 1, 1},
  };
  for (const MoveCase& c : cases) {
    Editor ed;
    for (auto key : c.keys) ed.Press(key);
    ed.Press(kw::Esc);
    ed.Run();
    EXPECT_EQ(qw::CurRow, c.row) << c.name;
    EXPECT_EQ(qw::CurCol, c.col) << c.name;
    EXPECT_EQ(qw::RowMax, c.rowMax) << c.name;
  }
}

TEST(EditingLoop, TabAndRightStopAtColumn60) {
  // From 56 a Tab lands exactly on 60; from the later starts it would pass 60 and must be cut
  // short.
  for (int start : {56, 57, 58, 59, 60}) {
    Editor ed;
    for (int n = 1; n < start; ++n) ed.Press(kw::Right);
    ed.Press({kw::Tab, kw::Right, kw::Esc});
    ed.Run();
    EXPECT_EQ(qw::CurCol, 60) << start;
  }
}

TEST(EditingLoop, EnterOnRow20BeepsAndRowMaxStopsAt20) {
  Editor ed;
  // Nineteen Enters go from row 1 to row 20, and the other six beep.
  for (int n = 0; n < 25; ++n) ed.Press(kw::Enter);
  ed.Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(qw::CurRow, 20);
  EXPECT_EQ(qw::RowMax, 20);
  EXPECT_EQ(ed.console.beeps, 6);
}

TEST(Typing, OverwriteWritesBrightWhiteAndCapturesThePage) {
  Editor ed;
  ed.Press({kw::Enter, kw::Enter}).Type("Hi, you!").Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(TextAt(4, 6, 8), "Hi, you!");
  for (int col = 1; col <= 8; ++col) EXPECT_EQ(TextAttr(3, col), 0x0F);
  EXPECT_EQ(PageChar(0, 3, 1), 'H');
  EXPECT_EQ(PageAttr(0, 3, 1), 0x0F);
  // The page is the whole text area as captured, frame-side blanks included.
  EXPECT_EQ(TextAreaImage(), std::string(reinterpret_cast<char*>(qw::Page(0)), 2400));
  EXPECT_EQ(qw::CurCol, 9);
  EXPECT_EQ(qw::Con.cursorType, 2);
}

TEST(Typing, ColMaxCountsEveryCharacterWritten) {
  Editor ed;
  ed.Press({kw::Enter, kw::Enter})
      .Type("abcde")
      .Press(kw::Home)
      .Type("xy")
      .Press({kw::Home, kw::End, kw::Esc});
  ed.Run();
  // ColMax is indexed from 0, so [2] is row 3. It starts at 1 and adds 5 + 2 characters, giving 8,
  // although the text is just five long; End follows this count, not the text.
  EXPECT_EQ(qw::ColMax[2], 8);
  EXPECT_EQ(qw::CurCol, 8);
  EXPECT_EQ(TextAt(4, 6, 5), "xycde");
}

TEST(Typing, EndNeverPassesColumn60) {
  Editor ed;
  // 59 characters stop short of wrapping; five more typed over them bring the count to 1 + 59 + 5
  // = 65, past the last column.
  ed.Type(std::string(59, 'a')).Press(kw::Home).Type("bbbbb").Press({kw::PgUp, kw::End, kw::Esc});
  ed.Run();
  EXPECT_GT(qw::ColMax[0], 60);
  EXPECT_EQ(qw::CurCol, 60);
}

TEST(Typing, OverwriteWrapsFromColumn60) {
  Editor ed;
  ed.Type(std::string(60, 'w')).Type("n").Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(TextChar(1, 60), 'w');
  EXPECT_EQ(TextChar(2, 1), 'n');
  EXPECT_EQ(qw::CurRow, 2);
  EXPECT_EQ(qw::CurCol, 2);
  EXPECT_EQ(qw::RowMax, 2);
  EXPECT_EQ(qw::ColMax[1], 3);  // one for the wrap, one for the n
}

TEST(Typing, OverwriteOnTheLastCellBeepsButStillCaptures) {
  Editor ed;
  for (int n = 0; n < 19; ++n) ed.Press(kw::Enter);
  for (int n = 1; n < 60; ++n) ed.Press(kw::Right);
  ed.Type("q").Press(qw::kw::Esc);
  ed.Run();
  EXPECT_EQ(ed.console.beeps, 1);
  EXPECT_EQ(TextChar(20, 60), ' ');
  EXPECT_EQ(qw::CurRow, 20);
  EXPECT_EQ(qw::CurCol, 60);
  // The capture still ran: page 0 holds the text area.
  EXPECT_EQ(PageChar(0, 20, 60), ' ');
  // A page never captured holds attribute 0, so 0x07 here proves that the capture ran.
  EXPECT_EQ(PageAttr(0, 20, 60), 0x07);
}

TEST(Typing, InsertToggleChangesCursorShapeAndMode) {
  Editor ed;
  ed.Type("abc").Press({kw::Home, kw::Insert}).Type("X").Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(qw::Con.cursorType, 1);
  EXPECT_NE(qw::Con.kbFlags & qw::InsertFlag, 0);
  EXPECT_EQ(TextAt(4, 4, 4), "Xabc");
  EXPECT_EQ(TextAttr(1, 1), 0x0F);
  {
    Editor ed;
    ed.Press({kw::Insert, kw::Insert, kw::Esc});
    ed.Run();
    EXPECT_EQ(qw::Con.cursorType, 2);
  }
}

// Inserting redraws the text area from page 0, which is still zero in a fresh run; hence even the
// far corner loses its blank.
TEST(InsDel, InsBeforeAnythingWrotePage0ShowsZeroCells) {
  Editor ed;
  ed.Press(kw::Insert).Type("Z").Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(TextChar(1, 1), 'Z');
  EXPECT_EQ(TextAttr(1, 1), 0x0F);
  EXPECT_EQ(TextChar(1, 2), 0);
  EXPECT_EQ(TextAttr(1, 2), 0);
  EXPECT_EQ(TextChar(20, 60), 0);
  // The frame and side panel are untouched.
  EXPECT_EQ(CharAt(3, 4), 0xBA);
  EXPECT_EQ(CharAt(64, 4), 0xBA);
}

TEST(InsDel, InsOnAFullRowLosesColumn60) {
  Editor ed;
  std::string row;
  for (int n = 0; n < 60; ++n) row.push_back(static_cast<char>('A' + n % 26));
  // The 60th character wraps the cursor to row 2, so PgUp is needed to get back to the full row.
  ed.Type(row).Press({kw::PgUp, kw::Home, kw::Insert}).Type("1").Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(TextChar(1, 1), '1');
  EXPECT_EQ(TextAt(5, 4, 59), row.substr(0, 59));
  EXPECT_EQ(TextChar(2, 1), ' ');  // nothing moved into the next row
}

TEST(InsDel, InsOnTheLastCellReplacesItAndCounts) {
  Editor ed;
  for (int n = 0; n < 19; ++n) ed.Press(kw::Enter);
  for (int n = 1; n < 60; ++n) ed.Press(kw::Right);
  ed.Press(kw::Insert).Type("abc").Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(TextChar(20, 60), 'c');
  EXPECT_EQ(qw::CurRow, 20);
  EXPECT_EQ(qw::CurCol, 60);
  // The cursor can't leave the last cell, yet each of the three characters counts: 1 + 3 = 4.
  EXPECT_EQ(qw::ColMax[19], 4);
  EXPECT_EQ(qw::RowMax, 20);
}

TEST(InsDel, InsInColumn60MovesToTheNextRowWithoutRowMax) {
  Editor ed;
  for (int n = 1; n < 60; ++n) ed.Press(kw::Right);
  ed.Press(kw::Insert).Type("x").Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(TextChar(1, 60), 'x');
  EXPECT_EQ(qw::CurRow, 2);
  EXPECT_EQ(qw::CurCol, 1);
  // Unlike the wrap in overwrite mode, this one leaves RowMax alone, though row 2's ColMax still
  // gains one.
  EXPECT_EQ(qw::RowMax, 1);
  EXPECT_EQ(qw::ColMax[1], 2);
}

TEST(InsDel, DelShiftsLeftAndFillsGreenBlanks) {
  Editor ed;
  ed.Type("abcdef").Press(kw::Home).Press({kw::Del, kw::Del, kw::Esc});
  ed.Run();
  EXPECT_EQ(TextAt(4, 4, 4), "cdef");
  for (int col : {59, 60}) {
    EXPECT_EQ(TextChar(1, col), 0x20);
    EXPECT_EQ(TextAttr(1, col), 0x02);
  }
  // After two deletions column 58 holds what was in column 60, with its old attribute; the green
  // starts right after it.
  EXPECT_EQ(TextAttr(1, 58), 0x07);
  EXPECT_EQ(qw::CurCol, 1);
}

TEST(InsDel, BackspaceDeletesToTheLeftAndNeverJoinsRows) {
  Editor ed;
  // The first Backspace is at column 1 and changes nothing. End then goes to column 4, and the
  // second removes the "f".
  ed.Type("abc").Press(kw::Enter).Type("def").Press(
      {kw::Home, kw::Backspace, kw::End, kw::Backspace, kw::Esc});
  ed.Run();
  EXPECT_EQ(TextAt(4, 4, 3), "abc");
  EXPECT_EQ(TextAt(4, 5, 3), "de ");
  EXPECT_EQ(qw::CurCol, 3);
}

TEST(Snapshot, CtrlRBeforeAnySnapshotBlanksTheTextAreaToAttribute0) {
  Editor ed;
  ed.Type("text").Press({CtrlR, kw::Esc});
  ed.Run();
  // 20 rows of 60 cells, two bytes each, make 2400.
  EXPECT_EQ(TextAreaImage(), std::string(2400, '\0'));
  EXPECT_EQ(PageChar(0, 1, 1), 't');  // page 0 keeps the text
}

TEST(Snapshot, CtrlEAndCtrlIChangeTheScreenNotPage0AndCtrlRUndoes) {
  Editor ed;
  ed.Type("abcdef").Press(kw::Enter).Type("second").Press(
      {kw::PgUp, kw::Home, kw::Right, kw::Right, CtrlE});
  ed.Press(kw::Esc);
  ed.Run();
  EXPECT_EQ(TextAt(4, 4, 6), "ab    ");
  EXPECT_EQ(TextAttr(1, 3), 0x0F);  // blanks in the current attribute
  EXPECT_EQ(PageChar(0, 1, 3), 'c');
  // Copied, because the next run writes to the same page.
  std::string before = std::string(reinterpret_cast<char*>(qw::Page(0)), 2400);

  {
    Editor ed;
    ed.Type("abcdef").Press(kw::Enter).Type("second").Press({kw::PgUp, CtrlI, kw::Esc});
    ed.Run();
    EXPECT_EQ(TextAt(4, 4, 6), "      ");
    EXPECT_EQ(TextAt(4, 5, 6), "abcdef");
    EXPECT_EQ(TextAt(4, 6, 6), "second");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(qw::Page(0)), 2400), before);

    {
      Editor ed;
      ed.Type("abcdef").Press({CtrlI, CtrlR, kw::Esc});
      ed.Run();
      EXPECT_EQ(TextAt(4, 4, 6), "abcdef");
    }
  }
}

TEST(Snapshot, DelAfterCtrlEPutsPage0Back) {
  Editor ed;
  // Ctrl+E blanks the row on screen but not in page 0. Del works from page 0, and at column 7,
  // behind the text, it removes just a blank, so the whole word reappears.
  ed.Type("abcdef").Press({kw::Home, CtrlE, kw::End, kw::Del, kw::Esc});
  ed.Run();
  EXPECT_EQ(TextAt(4, 4, 6), "abcdef");
}

}  // namespace
