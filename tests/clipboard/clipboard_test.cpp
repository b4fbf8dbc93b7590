// Cut, Copy, Delete and Paste, driven through the editing loop's Ctrl keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clipboard/clipboard.h"
#include "support/harness.h"
#include "support/screen.h"

namespace {

using namespace qwtest;
namespace kw = qw::kw;

using kw::CtrlX, kw::CtrlC, kw::CtrlD, kw::CtrlP, kw::CtrlE;

// The bytes of the clip as they stand.
std::string ClipBytes() { return std::string(reinterpret_cast<const char*>(qw::CutBuf), 60); }

// Characters of text-area row `row` on the screen.
std::string ScreenRow(int row, int from = 1, int n = 60) { return TextAt(from + 3, row + 3, n); }

std::string PageImage(int page) {
  return std::string(reinterpret_cast<const char*>(qw::Page(page)), qw::PageBytes);
}

// The text area as start-up leaves it (blanks in 0x07), with text typed
// in overwrite mode (attribute 0x0F) written into it.
struct Area {
  std::string bytes = [] {
    std::string s;
    for (int n = 0; n < 1200; ++n) s += std::string{' ', '\x07'};
    return s;
  }();
  Area& Write(int row, int col, const std::string& text, unsigned char attr = 0x0F) {
    for (std::size_t n = 0; n < text.size(); ++n) {
      std::size_t at = static_cast<std::size_t>(((row - 1) * 60 + col - 1) * 2) + n * 2;
      bytes[at] = text[n];
      bytes[at + 1] = static_cast<char>(attr);
    }
    return *this;
  }
};

void Rights(Editor& ed, int n) {
  for (int c = 0; c < n; ++c) ed.Press(kw::Right);
}

TEST(ClipboardCopy, ThreeOfFiveThenPasteElsewhere) {
  Editor ed;
  ed.Type("ABCDE").Press({kw::Home, CtrlC}).Line("3");
  ed.Press({kw::Enter, kw::Right, CtrlP});
  EXPECT_TRUE(ed.Run().outOfKeys);
  // The clip: A, B, C with their attributes, then the terminator.
  EXPECT_EQ(ClipBytes().substr(0, 7), std::string("A\x0F"
                                                  "B\x0F"
                                                  "C\x0F",
                                                  6) +
                                          '\0');
  // The screen after the Copy (taken by Ctrl+P as its snapshot) was the
  // text as before, the dialog box gone.
  EXPECT_EQ(PageImage(qw::SnapshotPage), Area().Write(1, 1, "ABCDE").bytes);
  // Pasted on row 2 from column 2; the cursor right after the three.
  EXPECT_EQ(ScreenRow(2, 1, 5), " ABC ");
  EXPECT_EQ(AttrAt(5, 5), 0x0F);
  EXPECT_EQ(AttrAt(7, 5), 0x0F);
  EXPECT_EQ(qw::CurRow, 2);
  EXPECT_EQ(qw::CurCol, 5);
  EXPECT_EQ(TextAreaImage(), PageImage(qw::WorkPage));
  EXPECT_EQ(ScreenRow(1, 1, 6), "ABCDE ");
}

TEST(ClipboardCopy, ZeroEmptiesTheClipboard) {
  Editor ed;
  ed.Type("ABCDE").Press({kw::Home, CtrlC}).Line("3");
  ed.Press(CtrlC).Line("0");
  ed.Press({kw::Enter, CtrlP});
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(qw::CutBuf[0], 0);
  EXPECT_EQ(ScreenRow(2, 1, 5), "     ");
  EXPECT_EQ(qw::CurRow, 2);
  EXPECT_EQ(qw::CurCol, 1);
}

TEST(ClipboardCut, ThreeMidRowClosesTheRowAndPasteRestoresIt) {
  Editor ed;
  ed.Type("ABCDEFGH").Press({kw::Home, kw::Right, kw::Right, CtrlX}).Line("3");
  ed.Press(CtrlP);
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(ClipChars(), "CDE");
  // What the Cut left on screen, as Ctrl+P's snapshot took it: the row
  // closed up, three green blanks at its end, no dialog box.
  Area cut;
  cut.Write(1, 1, "ABFGH").Write(1, 58, "   ", 0x02);
  EXPECT_EQ(PageImage(qw::SnapshotPage), cut.bytes);
  // The Paste at the unmoved cursor brings the text back.
  EXPECT_EQ(ScreenRow(1, 1, 9), "ABCDEFGH ");
  EXPECT_EQ(qw::CurCol, 6);
  EXPECT_EQ(TextAreaImage(), PageImage(qw::WorkPage));
}

TEST(ClipboardCut, LeavesTheCursorAndShowsTheWorkingPage) {
  Editor ed;
  ed.Type("ABCDEFGH").Press({kw::Home, kw::Right, kw::Right, CtrlX}).Line("3");
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(qw::CurRow, 1);
  EXPECT_EQ(qw::CurCol, 3);
  EXPECT_FALSE(DialogBoxShown());
  EXPECT_EQ(TextAreaImage(), PageImage(qw::WorkPage));
  EXPECT_EQ(ScreenRow(1, 1, 6), "ABFGH ");
  EXPECT_EQ(AttrAt(63, 4), 0x02);
}

TEST(ClipboardCut, AfterALongerCopyPasteGivesTheCutThenTheRestOfTheCopy) {
  Editor ed;
  ed.Type("ABCDEFGHIJKL").Press({kw::Home, CtrlC}).Line("10");
  ed.Press(kw::Enter).Type("xyz").Press({kw::Home, CtrlX}).Line("3");
  ed.Press({kw::Enter, CtrlP});
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(ClipChars(), "xyzDEFGHIJ");
  EXPECT_EQ(ScreenRow(3, 1, 11), "xyzDEFGHIJ ");
  EXPECT_EQ(qw::CurRow, 3);
  EXPECT_EQ(qw::CurCol, 11);
}

// A count reaching past column 60 takes the first cells of the next row.
TEST(ClipboardCutAndCopy, CountSpanningIntoTheNextRow) {
  for (std::uint16_t op : {CtrlX, CtrlC}) {
    SCOPED_TRACE(op == CtrlX ? "Cut" : "Copy");
    Editor ed;
    Rights(ed, 57);
    ed.Type("XYZ").Type("PQRS").Press({kw::Up, kw::Home});
    Rights(ed, 57);
    ed.Press(op).Line("5");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(ClipBytes().substr(0, 10), "X\x0FY\x0FZ\x0FP\x0FQ\x0F");
    EXPECT_EQ(qw::CurRow, 1);
    EXPECT_EQ(qw::CurCol, 58);
    EXPECT_EQ(ScreenRow(2, 1, 5), "PQRS ");
    EXPECT_EQ(PageRow(qw::WorkPage, 2, 1, 5), "PQRS ");
    if (op == CtrlX) {
      EXPECT_EQ(ScreenRow(1, 58, 3), "   ");
      for (int col = 58; col <= 60; ++col) EXPECT_EQ(AttrAt(col + 3, 4), 0x02);
    } else {
      EXPECT_EQ(ScreenRow(1, 58, 3), "XYZ");
      EXPECT_EQ(qw::CutBuf[10], 0);
    }
  }
}

TEST(ClipboardDelete, ShowsTheTextUntilTheNextRedraw) {
  {
    Editor ed;
    ed.Type("ABCDEF").Press({kw::Home, CtrlD}).Line("2");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(ClipChars(), "AB");
    EXPECT_EQ(ScreenRow(1, 1, 7), "ABCDEF ");
    EXPECT_FALSE(DialogBoxShown());
    EXPECT_EQ(PageRow(qw::WorkPage, 1, 1, 5), "CDEF ");
    EXPECT_EQ(PageRow(qw::WorkPage, 1, 59, 2), "  ");
    EXPECT_EQ(qw::CurCol, 1);
  }
  {
    Editor ed;
    ed.Type("ABCDEF").Press({kw::Home, CtrlD}).Line("2");
    ed.Press(kw::Del);
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(ScreenRow(1, 1, 4), "DEF ");
    EXPECT_EQ(ScreenRow(1, 58, 3), "   ");
    for (int col = 58; col <= 60; ++col) EXPECT_EQ(AttrAt(col + 3, 4), 0x02);
  }
}

TEST(ClipboardPaste, AtColumnSixtyGoesOnIntoTheNextRow) {
  Editor ed;
  ed.Type("ABC").Press({kw::Home, CtrlC}).Line("3");
  ed.Press(kw::Enter);
  Rights(ed, 59);
  ed.Press(CtrlP);
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(ScreenRow(2, 60, 1), "A");
  EXPECT_EQ(ScreenRow(3, 1, 3), "BC ");
  EXPECT_EQ(qw::CurRow, 3);
  EXPECT_EQ(qw::CurCol, 3);
}

TEST(ClipboardPaste, IntoTheMiddleOfARowPushesItsTailOut) {
  Editor ed;
  std::string row;
  for (int n = 0; n < 60; ++n) row.push_back(static_cast<char>('a' + n % 26));
  ed.Type(row).Press(kw::Up).Type("XY");  // row 1 full; the clip source on row 1
  ed.Press({kw::Home, CtrlC}).Line("2");
  Rights(ed, 9);
  ed.Press(CtrlP);
  EXPECT_TRUE(ed.Run().outOfKeys);
  std::string want = "XY" + row.substr(2, 7) + "XY" + row.substr(9, 49);
  EXPECT_EQ(ScreenRow(1), want);
  EXPECT_EQ(ScreenRow(2, 1, 1), " ");
}

TEST(ClipboardPaste, EmptyClipTakesTheScreenIntoTheWorkingPage) {
  Editor ed;
  ed.Type("ABC").Press({kw::Home, CtrlE, CtrlP});
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(PageChar(qw::WorkPage, 1, 1), ' ');
  EXPECT_EQ(TextAreaImage(), PageImage(qw::WorkPage));
  EXPECT_EQ(qw::CurCol, 1);
}

// A NUL in a cell ends the clip: after the cell's character when it is the
// attribute, before it when it is the character.
TEST(ClipboardPaste, ANulInTheClipEndsIt) {
  struct Case {
    int byteOfCell3;  // 0 = character, 1 = attribute
    const char* pasted;
  };
  for (Case c : {Case{1, "ABC"}, Case{0, "AB"}}) {
    SCOPED_TRACE(c.byteOfCell3);
    Editor ed;
    ed.Type("ABCDE").Press(kw::Home);
    EXPECT_TRUE(ed.Run().outOfKeys);
    qw::Con.cells[3][5][c.byteOfCell3] = 0;  // text-area cell (1, 3)
    ed.Line("5");
    EXPECT_FALSE(ed.Call(qw::Copy).outOfKeys);
    EXPECT_EQ(qw::CutBuf[4 + c.byteOfCell3], 0);
    EXPECT_EQ(qw::CutBuf[10], 0);
    ed.Call(qw::Paste);
    std::string want = std::string(c.pasted) + "ABCDE";
    EXPECT_EQ(PageRow(qw::WorkPage, 1, 1, static_cast<int>(want.size())), want);
    EXPECT_EQ(qw::CurCol, 1 + static_cast<int>(std::strlen(c.pasted)));
  }
}

TEST(ClipboardCountDialog, ShowsItsPromptAndWaitsForTheCount) {
  struct Case {
    std::uint16_t key;
    const char* prompt;
  };
  for (Case c :
       {Case{CtrlX, "Number of Characters to cut"}, Case{CtrlC, "Number of Characters to copy"},
        Case{CtrlD, "Number of Characters to copy"}}) {
    SCOPED_TRACE(c.prompt);
    Editor ed;
    ed.Type("ABC").Press(c.key).Type("12");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_TRUE(DialogBoxShown());
    int n = static_cast<int>(std::strlen(c.prompt));
    EXPECT_EQ(TextAt(19, 10, 35), std::string(c.prompt) + std::string(35 - n, ' '));
    EXPECT_EQ(TextAt(19, 11, 35),
              std::string(" ") + " from cursor position : " + "12" + std::string(8, ' '));
    EXPECT_EQ(AttrAt(19, 10), 0x2F);
    EXPECT_EQ(AttrAt(20 + 23, 11), 0x2F);
    EXPECT_EQ(AttrAt(53, 13), 0x20);
    EXPECT_EQ(AttrAt(19 + n, 10), 0x20);
    EXPECT_EQ(qw::Con.cursorType, 2);
    EXPECT_EQ(qw::Con.curX, 46);
    EXPECT_EQ(qw::Con.curY, 11);
    EXPECT_EQ(TextAt(4, 4, 3), "ABC");  // the box lies below row 1
  }
}

TEST(ClipboardCountDialog, EveryOperationReturnsOnTheFullScreenWithTheCursorHidden) {
  struct Case {
    const char* name;
    void (*op)();
    const char* line;
  };
  for (Case c :
       {Case{"Cut", qw::Cut, "2"}, Case{"Copy", qw::Copy, "2"}, Case{"Delete", qw::Delete, "2"},
        Case{"Cut 0", qw::Cut, "0"}, Case{"Paste", qw::Paste, nullptr}}) {
    SCOPED_TRACE(c.name);
    Editor ed;
    ed.Type("ABCDE").Press(kw::Home);
    ed.Run();
    if (c.line) ed.Line(c.line);
    EXPECT_FALSE(ed.Call(c.op).outOfKeys);
    EXPECT_EQ(qwtest::CurrentWindow(), (qwtest::Rect{1, 1, 80, 25}));
    EXPECT_EQ(qw::Con.cursorType, 0);
    EXPECT_FALSE(DialogBoxShown());
  }
}

// Counts above the clipboard's 29 cells are cut down to 29.
TEST(ClipboardCountLimits, FiveHundredTakesTwentyNine) {
  std::string text;
  for (int n = 0; n < 40; ++n) text.push_back(static_cast<char>('A' + n % 26));
  {
    Editor ed;
    ed.Type(text).Press({kw::Home, CtrlC}).Line("500");
    ed.Press({kw::Enter, CtrlP});
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(ClipChars(), text.substr(0, 29));
    EXPECT_EQ(qw::CutBuf[58], 0);
    EXPECT_EQ(qw::CutBuf[59], 0);
    EXPECT_EQ(ScreenRow(2, 1, 30), text.substr(0, 29) + " ");
    EXPECT_EQ(qw::CurCol, 30);
  }
  {
    Editor ed;
    ed.Type(text).Press({kw::Home, CtrlX}).Line("500");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(ClipChars(), text.substr(0, 29));
    EXPECT_EQ(qw::CutBuf[58], 0);
    EXPECT_EQ(ScreenRow(1, 1, 12), text.substr(29) + " ");
  }
  {
    Editor ed;  // a count beyond any int
    ed.Type(text).Press({kw::Home, CtrlC}).Line("99999999999999999999");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(ClipChars(), text.substr(0, 29));
  }
}

// Near the page's end a count is cut down to the cells left in the page.
TEST(ClipboardCountLimits, CountPastThePageEndTakesTheCellsLeft) {
  for (std::uint16_t op : {CtrlC, CtrlX, CtrlD}) {
    SCOPED_TRACE(op);
    Editor ed;
    std::memset(qw::Page(qw::LoadPage), 'x', qw::PageBytes);  // what lies beyond page 2
    for (int n = 0; n < 19; ++n) ed.Press(kw::Enter);
    Rights(ed, 57);
    ed.Type("XY").Press({kw::Left, kw::Left, op}).Line("500");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(qw::CurRow, 20);
    EXPECT_EQ(qw::CurCol, 58);
    EXPECT_EQ(ClipBytes().substr(0, 6), "X\x0FY\x0F \x07");
    EXPECT_EQ(qw::CutBuf[6], 0);
    if (op == CtrlX) {
      EXPECT_EQ(ScreenRow(20, 57, 4), "    ");
    }
    EXPECT_EQ(PageRow(qw::LoadPage, 1, 1, 2), "xx");
  }
}

// A count that takes nothing: the clipboard, the working page and the
// screen stay as they were, and no dialog box is left behind.
TEST(ClipboardCountLimits, NoCellsTakenLeaveEverythingAsItWas) {
  struct Case {
    std::uint16_t key;
    const char* answer;
  };
  const Case cases[] = {
      {CtrlX, "-5"}, {CtrlX, "0"},   {CtrlX, "abc"}, {CtrlX, "-99999999999"},
      {CtrlC, "-5"}, {CtrlC, "abc"}, {CtrlC, "-"},   {CtrlD, "-5"},
      {CtrlD, "0"},  {CtrlD, "x1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + c.answer);
    Editor ed;
    ed.Type("ABCDE").Press({kw::Home, CtrlC}).Line("3");
    ed.Press({kw::Right, c.key}).Line(c.answer);
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(ClipBytes().substr(0, 7), std::string("A\x0F"
                                                    "B\x0F"
                                                    "C\x0F",
                                                    6) +
                                            '\0');
    EXPECT_EQ(PageRow(qw::WorkPage, 1, 1, 6), "ABCDE ");
    EXPECT_EQ(TextAreaImage(), PageImage(qw::SnapshotPage));
    EXPECT_FALSE(DialogBoxShown());
    EXPECT_EQ(qw::CurCol, 2);
  }
}

// An answer that is no number is dropped with the rest of its line, so the
// next read does not meet it; after a number the line's rest stays.
TEST(ClipboardCountLimits, NonNumberIsDroppedWithItsLine) {
  {
    Editor ed;
    ed.Type("ABCDE").Press({kw::Home, CtrlC}).Line("zz 4");
    ed.Press(CtrlC).Line("2");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(ClipChars(), "AB");
    EXPECT_EQ(ScreenRow(1, 1, 6), "ABCDE ");
  }
  {
    Editor ed;
    ed.Type("ABCDE").Press({kw::Home, CtrlC}).Line("abc def");
    EXPECT_TRUE(ed.Run().outOfKeys);
    ed.Line("next");
    char word[qw::StdinLineMax + 1] = {};
    ed.Call([&] { qw::scanf(" %s", word); });
    EXPECT_STREQ(word, "next");
  }
  {
    Editor ed;
    // A count takes its whole line: the 3 behind it is dropped, and the
    // next Copy asks for a count of its own.
    ed.Type("ABCDE").Press({kw::Home, CtrlC}).Line("2 3");
    ed.Press(CtrlC).Line("1");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(ClipChars(), "A");
  }
}

TEST(ClipboardSnapshot, CtrlKeysCaptureTheScreenBeforeTheOperation) {
  Editor ed;
  ed.Type("ABCDEF").Press({kw::Home, CtrlX}).Line("2");
  ed.Press(kw::CtrlR);  // Ctrl+R
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(PageImage(qw::SnapshotPage), Area().Write(1, 1, "ABCDEF").bytes);
  EXPECT_EQ(ScreenRow(1, 1, 7), "ABCDEF ");
}

}  // namespace
