// The console's marks of what changed: every row an operation writes is
// marked, so that a renderer comparing only marked rows misses nothing; and
// the console's own formatting of cprintf/printf gives what the C library's
// would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "headless/headless.h"

namespace {

using namespace qw;

// What changed since the last look, and whether it was marked: the screen
// is drawn at every key wait, so a key wait looks too.
struct Watch {
  unsigned char before[ScreenRows][ScreenCols][2];
  // The value of Con.writes at the last look; a row changed since then must carry a mark greater
  // than this.
  unsigned long long seen = 0;
  // Counts changed rows whether marked or not, so that a test can tell that its operation did
  // something.
  int changedRows = 0;
  std::string failures;
  void Begin() {
    std::memcpy(before, Con.cells, sizeof before);
    seen = Con.writes;
  }
  void Look(const std::string& what) {
    for (int y = 1; y <= ScreenRows; ++y) {
      // Only a missing mark is a failure: a row that is marked but unchanged passes unnoticed.
      if (std::memcmp(before[y - 1], Con.cells[y - 1], sizeof before[0]) == 0) continue;
      ++changedRows;
      // The length limit keeps a broken operation from building a huge message; changedRows goes
      // on counting.
      if (Con.changedAt[y - 1] <= seen && failures.size() < 2000)
        failures += what + ": row " + std::to_string(y) + " changed without a mark\n";
    }
    // Each look starts the next interval, so a mark made before a key wait cannot excuse a change
    // made after it.
    Begin();
  }
};

class WatchedConsole : public HeadlessConsole {
 public:
  Watch* watch = nullptr;
  std::string what;
  // The look comes before the key is taken, at the moment when a renderer would draw. With watch
  // null, this is the plain headless console.
  std::uint16_t ReadKey() override {
    if (watch) watch->Look(what + ", at a key wait");
    return HeadlessConsole::ReadKey();
  }
};

class ConsoleMarks : public ::testing::Test {
 protected:
  // Con outlives the fixture, so each test starts it again on a console of its own.
  void SetUp() override { ConsoleStart(&console); }
  WatchedConsole console;
};

// A screen of random cells, a random window, cursor and attribute; the
// cursor sometimes on the window's last cell or last row, or outside it.
void Scramble(std::mt19937& rng) {
  // The letters are capitals, so the lower-case text of the operations below shows up as a change.
  for (int y = 0; y < ScreenRows; ++y)
    for (int x = 0; x < ScreenCols; ++x) {
      Con.cells[y][x][0] = static_cast<unsigned char>('A' + rng() % 26);
      Con.cells[y][x][1] = static_cast<unsigned char>(rng());
    }
  // The cells were written directly, past the functions that mark rows, so the marks have to be
  // made by hand.
  MarkRows(1, ScreenRows);
  // Window edges are 1-based and inclusive. With l = 80 the remainder is taken by 1, so r can only
  // be 80; with l = 1, r runs from 1 to 80.
  int l = 1 + static_cast<int>(rng() % 80), t = 1 + static_cast<int>(rng() % 25);
  int r = l + static_cast<int>(rng() % static_cast<unsigned>(81 - l));
  int b = t + static_cast<int>(rng() % static_cast<unsigned>(26 - t));
  if (rng() % 4 == 0) l = 1, t = 1, r = 80, b = 25;
  window(l, t, r, b);
  switch (rng() % 4) {
    // On the window's last cell, a single written character already wraps and scrolls.
    case 0:
      Con.curX = r;
      Con.curY = b;
      break;
    case 1:
      Con.curX = l + static_cast<int>(rng() % static_cast<unsigned>(r - l + 1));
      Con.curY = b;
      break;
    case 2:  // anywhere on the screen (standard output leaves it so)
      Con.curX = 1 + static_cast<int>(rng() % 80);
      Con.curY = 1 + static_cast<int>(rng() % 25);
      break;
    default:
      Con.curX = l + static_cast<int>(rng() % static_cast<unsigned>(r - l + 1));
      Con.curY = t + static_cast<int>(rng() % static_cast<unsigned>(b - t + 1));
  }
  textattr(static_cast<int>(rng() % 256));
}

TEST_F(ConsoleMarks, EveryOperationMarksTheRowsItChanges) {
  // Large enough for the whole screen at two bytes a cell, so puttext can take any rectangle from
  // it.
  unsigned char block[25 * 80 * 2];
  for (std::size_t n = 0; n < sizeof block; ++n) block[n] = static_cast<unsigned char>(n * 7 + 3);
  // A generator of its own for the puttext rectangles, which leaves the sequence of scrambled
  // screens the same for every operation.
  std::mt19937 pick(99);
  // The same write twice at one place, a key wait between (where the screen
  // is looked at), the second in another colour.
  auto AgainInAnotherColour = [this](const std::function<void()>& write) {
    // Starting at the window's left edge keeps one character from wrapping, unless the window is a
    // single column wide.
    putch('\r');
    SavedWindow w = SaveWindow();
    int x = Con.curX, y = Con.curY;
    write();
    // The key is queued first so that getch finds it. The look inside that wait settles the first
    // write, and the second then needs a new mark.
    console.Press(kw::Enter);
    getch();
    // Window, cursor and colour are put back in this order so that RestoreWindow cannot undo the
    // later two. The XOR flips one foreground and one background bit, so the second write differs
    // in its attributes alone.
    RestoreWindow(w);
    Con.curX = x;
    Con.curY = y;
    textattr(Con.attr ^ 0x11);
    write();
  };
  struct Op {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Op> ops = {
      {"putch", [] { putch('x'); }},
      {"putch newline", [] { putch('\n'); }},
      {"putch the same character in another colour",
       [&] { AgainInAnotherColour([] { putch('x'); }); }},
      {"cprintf the same text in another colour",
       [&] { AgainInAnotherColour([] { cprintf("xy"); }); }},
      {"putch CR BS BEL",
       [] {
         putch('\r');
         putch('\b');
         putch('\a');
         putch('y');
       }},
      {"cprintf text that wraps and scrolls", [] { cprintf("%s", std::string(300, 'w').c_str()); }},
      {"cprintf %d %c %s", [] { cprintf("n=%d c=%c s=%s\n", -42, 'q', "text"); }},
      {"cprintf through the C library", [] { cprintf("%04X|%5d", 0xBEEF, 7); }},
      {"clrscr", [] { clrscr(); }},
      {"clreol", [] { clreol(); }},
      {"insline", [] { insline(); }},
      {"puttext",
       [&] {
         int l = 1 + static_cast<int>(pick() % 80), t = 1 + static_cast<int>(pick() % 25);
         int r = l + static_cast<int>(pick() % static_cast<unsigned>(81 - l));
         int b = t + static_cast<int>(pick() % static_cast<unsigned>(26 - t));
         puttext(l, t, r, b, block);
       }},
      {"printf with line ends", [] { qw::printf("Line : %d \n\n%s\r\b", 12, "ab"); }},
      {"printf at the bottom scrolls the screen",
       [] {
         // From the last row, 170 characters pass the 80-column edge at least twice, whatever the
         // starting column, and each passing scrolls the screen.
         Con.curY = ScreenRows;
         qw::printf("%s", std::string(170, 'p').c_str());
       }},
      {"window, then writing",
       [] {
         // The window has 11 columns and 3 rows, 33 cells, so 36 characters overrun it and make it
         // scroll.
         window(10, 12, 20, 14);
         cprintf("%s", "abcdefghijklmnopqrstuvwxyz0123456789");
       }},
      {"RestoreWindow, then writing",
       [] {
         // The newline on row 25 scrolls the full screen while the saved window is set aside; the
         // last character is then written under the restored one.
         SavedWindow w = SaveWindow();
         window(1, 1, 80, 25);
         gotoxy(5, 25);
         putch('\n');
         RestoreWindow(w);
         putch('z');
       }},
      {"typed line echo, rub-out and Esc",
       [this] {
         // All keys are queued before scanf asks for any. The text is long enough for its echo to
         // run over row ends, which the rub-outs and Esc then have to clear across rows.
         console.Type("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz");
         console.Press(kw::Backspace);
         console.Press(kw::Backspace);
         console.Type("xy");
         console.Press(kw::Esc);
         console.Type("0123456789012345678901234567890123456789");
         console.Press(kw::Backspace);
         console.Press(kw::Enter);
         char word[StdinLineMax + 1];
         qw::scanf(" %s", word);
         // Clears what scanf left of the line, so that one round's input does not reach the next.
         DropInputLine();
       }},
  };
  for (const Op& op : ops) {
    // Seeded afresh for each operation, so a round number in a failure names the same screen
    // whichever operations ran before.
    std::mt19937 rng(7);
    Watch watch;
    for (int round = 0; round < 300; ++round) {
      Scramble(rng);
      // Taken after Scramble, whose own changes and marks must not count for the operation.
      watch.Begin();
      console.watch = &watch;
      console.what = std::string(op.name) + ", round " + std::to_string(round);
      op.run();
      console.watch = nullptr;
      // Covers what was written after the last key wait, or the whole operation when it had none.
      watch.Look(console.what);
    }
    EXPECT_EQ(watch.failures, "") << op.name;
    EXPECT_GT(watch.changedRows, 100)
        << op.name << " hardly changed anything: the case tests nothing";
  }
}

// The console writes a text in runs of characters; each run must leave the
// screen, the cursor and the bell as writing it a character at a time does.
// This is that, written out one character at a time, on a copy.
struct OneByOne {
  unsigned char cells[ScreenRows][ScreenCols][2];
  int x, y, beeps = 0;
  // These initialisers copy Con at construction, so the object must be made after the screen is
  // set up and before the console writes.
  int left = Con.winLeft, top = Con.winTop, right = Con.winRight, bottom = Con.winBottom;
  int attr = Con.attr;
  OneByOne() : x(Con.curX), y(Con.curY) { std::memcpy(cells, Con.cells, sizeof cells); }
  unsigned char* Cell(int cx, int cy) { return cells[cy - 1][cx - 1]; }
  // Moves down a row, or scrolls the rectangle l,t to r,b when y is at or below its bottom. The
  // column is the caller's business. A negative a means that the new row takes its attribute from
  // the bottom row's first cell.
  void LineFeed(int l, int t, int r, int b, int a) {
    if (y < b) {
      ++y;
      return;
    }
    unsigned char fill = static_cast<unsigned char>(a < 0 ? Cell(l, b)[1] : a);
    // Going from the top down, each row is copied before it is overwritten. A rectangle one row
    // high copies nothing and is only blanked.
    for (int row = t; row < b; ++row)
      std::memmove(Cell(l, row), Cell(l, row + 1), static_cast<std::size_t>(r - l + 1) * 2);
    for (int cx = l; cx <= r; ++cx) {
      Cell(cx, b)[0] = ' ';
      Cell(cx, b)[1] = fill;
    }
  }
  // The wrap happens at once, not at the next character: 80 characters from column 1 leave the
  // cursor in column 1 of the next row, where a following CR stays.
  void Advance(int l, int t, int r, int b, int a) {
    if (++x > r) {
      x = l;
      LineFeed(l, t, r, b, a);
    }
  }
  // Standard output ignores the window and uses the full screen. Its newline also returns to
  // column 1, and a written character keeps the attribute already in the cell.
  void Stdout(unsigned char c) {
    switch (c) {
      case '\a':
        ++beeps;
        return;
      case '\r':
        x = 1;
        return;
      case '\n':
        x = 1;
        LineFeed(1, 1, ScreenCols, ScreenRows, -1);
        return;
      case '\b':
        if (x > 1) --x;
        return;
      default:
        break;
    }
    Cell(x, y)[0] = c;
    Advance(1, 1, ScreenCols, ScreenRows, -1);
  }
  // Writes inside the window with the current attribute. Unlike in Stdout, a newline keeps the
  // column.
  void Putch(unsigned char c) {
    switch (c) {
      case '\a':
        ++beeps;
        return;
      case '\r':
        x = left;
        return;
      case '\b':
        if (x > left) --x;
        return;
      case '\n':
        LineFeed(left, top, right, bottom, attr);
        return;
      default:
        break;
    }
    // Only a character to be written brings a stray cursor back, to the window's top left; the
    // control characters above act on the cursor where it stands.
    if (x < left || x > right || y < top || y > bottom) {
      x = left;
      y = top;
    }
    Cell(x, y)[0] = c;
    Cell(x, y)[1] = static_cast<unsigned char>(attr);
    Advance(left, top, right, bottom, attr);
  }
  // Takes the beeps of this one write, not the console's running total. An empty result means that
  // everything agrees.
  std::string Differences(int beepsSeen) const {
    std::string out;
    if (std::memcmp(cells, Con.cells, sizeof cells) != 0) out += "cells differ; ";
    if (x != Con.curX || y != Con.curY)
      out += "cursor at " + std::to_string(Con.curX) + "," + std::to_string(Con.curY) + ", not " +
             std::to_string(x) + "," + std::to_string(y) + "; ";
    if (beeps != beepsSeen) out += "beeps differ; ";
    return out;
  }
};

TEST_F(ConsoleMarks, RunsWriteAsOneCharacterAtATime) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a short word", "Line : 7 "},
      {"a row and a half", std::string(120, 'r')},
      {"exactly to the edge", std::string(80, 'e')},
      {"controls between", "ab\acd\be\rf\ngh\n\n\bi\a"},
      {"a tab and other control bytes, written", "x\ty\x01z\x1B\x0C\x0E"},
      {"backspaces at the start", "\b\b\b\bq"},
      {"line ends at the bottom", std::string(30, '\n') + "end"},
      {"longer than the formatting buffer", std::string(700, 'L') + "\n" + std::string(90, 'M')},
      {"a CR after a full row", std::string(80, 'c') + "\r!"},
  };
  std::mt19937 rng(3);
  // The last array element is the terminating NUL, which the draw below leaves out: it would end a
  // %s argument early.
  const char alphabet[] = "abcXYZ  \a\b\n\r\t\xCD\xFF";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (int n = 0; n < 40; ++n) {
    std::string text;
    for (unsigned len = rng() % 200; len > 0; --len)
      text.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
    all.push_back({"random text", text});
  }
  for (const Case& c : all) {
    for (int round = 0; round < 30; ++round) {
      for (const char* how : {"printf", "cprintf", "putch"}) {
        // The second letter tells printf from putch, as both start with p.
        bool standard = how[0] == 'p' && how[1] == 'r';
        // Seeding by round gives all three ways of writing the same starting screen for a text.
        std::mt19937 scramble(static_cast<unsigned>(round));
        Scramble(scramble);
        OneByOne want;
        for (char ch : c.text) {
          if (standard) {
            want.Stdout(static_cast<unsigned char>(ch));
          } else {
            want.Putch(static_cast<unsigned char>(ch));
          }
        }
        int beeps = console.beeps;
        // Preset for putch, which is called once per character and yields no total; the two
        // formatting calls replace it with their own count, control characters included.
        int n = static_cast<int>(c.text.size());
        if (standard) {
          n = qw::printf("%s", c.text.c_str());
        } else if (how[0] == 'c') {
          n = cprintf("%s", c.text.c_str());
        } else {
          // The cast keeps bytes such as 0xFF from reaching putch as negative numbers where char
          // is signed.
          for (char ch : c.text) putch(static_cast<unsigned char>(ch));
        }
        EXPECT_EQ(n, static_cast<int>(c.text.size())) << c.what;
        EXPECT_EQ(want.Differences(console.beeps - beeps), "")
            << c.what << ", " << how << ", round " << round;
      }
    }
  }
  // The format's own text goes the same way as its arguments.
  Scramble(rng);
  OneByOne want;
  for (char ch : std::string("12\nab\tc\b-34x")) want.Stdout(static_cast<unsigned char>(ch));
  qw::printf("%d\n%s\tc\b%d%c", 12, "ab", -34, 'x');
  EXPECT_EQ(want.Differences(0), "");
}

TEST_F(ConsoleMarks, StartMarksEveryRow) {
  // Written directly and therefore unmarked, so the mark on row 5 has to come from ConsoleStart.
  Con.cells[4][4][0] = 'Q';
  unsigned long long seen = Con.writes;
  ConsoleStart(&console);
  for (int y = 1; y <= ScreenRows; ++y) EXPECT_GT(Con.changedAt[y - 1], seen) << "row " << y;
  // If the count started over, new marks could fall below the value a renderer remembers and its
  // rows would be taken as unchanged.
  EXPECT_GE(Con.writes, seen) << "the count of writes never goes back";
}

TEST_F(ConsoleMarks, MarkRowsMarksOnlyThoseRows) {
  unsigned long long seen = Con.writes;
  MarkRows(3, 5);
  // Ranges reaching off the screen are cut to it: -2 to 1 marks row 1, and 25 to 40 marks row 25.
  MarkRows(-2, 1);
  MarkRows(25, 40);
  for (int y = 1; y <= ScreenRows; ++y) {
    bool want = y == 1 || (y >= 3 && y <= 5) || y == 25;
    EXPECT_EQ(Con.changedAt[y - 1] > seen, want) << "row " << y;
  }
}

// What cprintf and printf put on the screen, for the conversions the
// program's texts use (and a few it does not, which go to the C library),
// against snprintf.
std::string Shown(int len) { return TextAt(1, 1, len); }

TEST_F(ConsoleMarks, FormattingAsTheCLibrary) {
  struct Case {
    const char* fmt;
    int d;
    const char* s;
    int c;
  };
  // Every case passes its arguments in the same order (an int, a string, a
  // character), used or not by the format.
  const Case cases[] = {
      {"Char : %d ", 0, "", 0},
      {"Line : %d ", 20, "", 0},
      {"%d", -1, "", 0},
      {"%d", 2147483647, "", 0},
      {"%d", -2147483647 - 1, "", 0},
      {"%d%%", 100, "", 0},
      {"Date:%d\\%d\\%d", 1995, "", 0},
      {"%d %s", 5, "File Saved ", 0},
      {"[%d] %s.", 123456, "", 0},
      {"%d%s%c", 9, "mid", 'Z'},
      {"%d: %s%c!", 0, "(none)", '\xC9'},
      {"plain text, nothing to convert", 0, "", 0},
      {"100%% %d", 3, "", 0},
      {"%d%s", 7, "%d %s", 0},
      {"%d%5s|%-4d", 42, "ab", 0},  // widths: the C library's
      {"%04X", 0xBEEF, "", 0},
      {"%d %.2s", 1, "abcdef", 0},
  };
  for (const Case& c : cases) {
    char want[256];
    // The third argument to snprintf is only read when the format takes it.
    int n = std::snprintf(want, sizeof want, c.fmt, c.d, c.s, c.c);
    ASSERT_GT(n, 0);
    // Restarting puts the text at the top left, where Shown reads it; each result must therefore
    // fit in row 1.
    ConsoleStart(&console);
    int got = cprintf(c.fmt, c.d, c.s, c.c);
    EXPECT_EQ(got, n) << c.fmt;
    EXPECT_EQ(Shown(n), std::string(want, static_cast<std::size_t>(n))) << "cprintf " << c.fmt;
    ConsoleStart(&console);
    got = qw::printf(c.fmt, c.d, c.s, c.c);
    EXPECT_EQ(got, n) << c.fmt;
    EXPECT_EQ(Shown(n), std::string(want, static_cast<std::size_t>(n))) << "printf " << c.fmt;
  }
}

TEST_F(ConsoleMarks, CharacterConversionWritesAnyByte) {
  // Byte 0 must fill a cell and count like any other; the '>' in column 3 shows that it did not
  // end the text.
  for (int b : {0, 1, 0x41, 0x7F, 0x80, 0xB0, 0xFF}) {
    ConsoleStart(&console);
    EXPECT_EQ(cprintf("<%c>", b), 3);
    EXPECT_EQ(CharAt(2, 1), static_cast<unsigned char>(b)) << b;
    EXPECT_EQ(CharAt(3, 1), '>') << b;
  }
}

}  // namespace
