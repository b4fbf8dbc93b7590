// The renderer's bytes, played through a small terminal model: the model must
// end up showing the console's screen, with few bytes for small changes and
// never a control character from a cell.
#include "term/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "headless/headless.h"
#include "support/sgr.h"
#include "support/termmodel.h"
#include "term/termcaps.h"

namespace {

using qwtest::SgrParams;
using qwtest::TermModel;

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override { qw::ConsoleStart(&console); }
  qw::HeadlessConsole console;
};

void Fill(std::mt19937& rng, int n) {
  for (int k = 0; k < n; ++k) {
    int x = static_cast<int>(rng() % 80), y = static_cast<int>(rng() % 25);
    qw::Con.cells[y][x][0] = static_cast<unsigned char>(rng());
    qw::Con.cells[y][x][1] = static_cast<unsigned char>(rng());
    qw::MarkRows(y + 1, y + 1);
  }
}

// A stretch of one glyph (a blank, a box line, a letter, or any byte) in
// one attribute, as boxes and cleared areas make them: what the terminal's
// erase and repeat are for.
void Stretch(std::mt19937& rng) {
  static const unsigned char Glyphs[] = {' ', ' ', ' ', ' ', 0, 0xCD, 0xC4, 'a', 0xB0};
  int y = static_cast<int>(rng() % 25), x0 = static_cast<int>(rng() % 80);
  int len = 1 + static_cast<int>(rng() % static_cast<unsigned>(80 - x0));
  unsigned char g = rng() % 4 ? Glyphs[rng() % sizeof Glyphs] : static_cast<unsigned char>(rng());
  // Mostly attributes an erase can give (no blink, no bright colour that
  // eight colours show in bold).
  unsigned char a = static_cast<unsigned char>(rng() % 3 ? rng() & 0x77 : rng());
  for (int x = x0; x < x0 + len; ++x) {
    qw::Con.cells[y][x][0] = g;
    qw::Con.cells[y][x][1] = a;
  }
  qw::MarkRows(y + 1, y + 1);
}

// The capability sets the renderer's full frames are tried over: none,
// each alone, all.
struct CapSet {
  const char* name;
  bool bce, ech, rep;
};
const CapSet CapSets[] = {{"none", false, false, false},  {"bce", true, false, false},
                          {"ech", false, true, false},    {"rep", false, false, true},
                          {"bce+ech", true, true, false}, {"all", true, true, true}};
void SetCaps(qw::RenderCaps& caps, const CapSet& set) {
  caps.bce = set.bce;
  caps.ech = set.ech;
  caps.rep = set.rep;
}

TEST_F(RendererTest, FirstFrameShowsTheWholeScreen) {
  qw::gotoxy(5, 3);
  qw::textattr(0x1E);
  qw::cprintf("Hello \xC9\xCD\xBB");
  TermModel t(80, 25);
  qw::Renderer r;
  std::string out;
  r.Render(qw::Con, out);
  t.Play(out);
  EXPECT_EQ(t.errors, "");
  EXPECT_EQ(t.Diff(qw::Con, 25), "");
  EXPECT_EQ(t.x, qw::Con.curX);
  EXPECT_EQ(t.y, qw::Con.curY);
  EXPECT_TRUE(t.cursorVisible);
  EXPECT_EQ(t.cursorShape, 3);  // underline
}

TEST_F(RendererTest, RandomChangesStayInStep) {
  // Frames of random changes, on 16 colours, 8 colours, truecolor and
  // monochrome, on a terminal bigger than the screen, one of 80x25 (a glyph
  // in column 80 leaves the cursor in the pending wrap) and one of 80x24
  // (row 25 left out), with and without the terminal's save and restore;
  // after each, the model must show exactly the screen.
  struct Size {
    int cols, rows;
  };
  // The terminal without its erase in colour, erase of blanks and repeat of
  // a glyph (bce, ech, rep), with all three, and with the erases alone (the
  // repeat is the shorter for blanks but at a row's end); with them,
  // stretches of one glyph in the changes and every 60th frame a full one.
  const Size sizes[] = {{100, 30}, {80, 25}, {80, 24}};
  for (const Size& size : sizes)
    for (int saveRestore = 0; saveRestore < 2; ++saveRestore)
      for (int mode = 0; mode < 4; ++mode)
        for (int erase = 0; erase < 3; ++erase) {
          std::string what = std::to_string(size.cols) + "x" + std::to_string(size.rows) +
                             (saveRestore ? " save/restore" : "") + " mode " +
                             std::to_string(mode) +
                             (erase == 1 ? " bce/ech/rep"
                              : erase    ? " bce/ech"
                                         : "");
          qw::RenderCaps caps;
          if (mode == 1) caps.colours = 8;
          if (mode == 2) caps.truecolor = true;
          if (mode == 3) caps.colours = 0;
          caps.saveRestore = saveRestore != 0;
          caps.bce = caps.ech = erase != 0;
          caps.rep = erase == 1;
          qw::ConsoleStart(&console);
          qw::Renderer r(caps);
          TermModel t(size.cols, size.rows, caps);
          r.SetSize(size.cols, size.rows);
          int shown = size.rows >= 25 ? 25 : 24;
          std::mt19937 rng(1234u + static_cast<unsigned>(mode));
          for (int frame = 0; frame < 300; ++frame) {
            Fill(rng, frame % 10 == 0 ? 500 : static_cast<int>(rng() % 12));
            if (erase) {
              for (int k = static_cast<int>(rng() % 4); k > 0; --k) Stretch(rng);
              if (frame % 60 == 59) r.Invalidate();
            }
            switch (rng() % 4) {
              case 0: {
                // As typing does: a glyph under the cursor, the cursor on by one
                // (into the next row from column 80).
                int x = qw::Con.curX, y = qw::Con.curY;
                qw::Con.cells[y - 1][x - 1][0] = static_cast<unsigned char>(rng());
                qw::Con.cells[y - 1][x - 1][1] =
                    static_cast<unsigned char>(rng() % 2 ? 0x0F : rng());
                qw::MarkRows(y, y);
                if (x < 80)
                  ++qw::Con.curX;
                else if (y < 25) {
                  qw::Con.curX = 1;
                  ++qw::Con.curY;
                }
                break;
              }
              case 1:  // the cursor stays
                break;
              default:
                qw::Con.curX = 1 + static_cast<int>(rng() % 80);
                qw::Con.curY = 1 + static_cast<int>(rng() % 25);
            }
            if (rng() % 4 == 0) qw::Con.cursorType = static_cast<int>(rng() % 3);
            std::string out;
            r.Render(qw::Con, out);
            // A save is never relied on from one frame to the next.
            t.haveSaved = false;
            t.Play(out);
            ASSERT_EQ(t.errors, "") << what << " frame " << frame;
            ASSERT_EQ(t.uselessSgr, 0) << what << " frame " << frame;
            if (mode == 3)
              ASSERT_EQ(t.DiffMono(qw::Con, shown), "") << what << " frame " << frame;
            else
              ASSERT_EQ(t.Diff(qw::Con, shown, mode == 1), "") << what << " frame " << frame;
            bool visible = qw::Con.cursorType != 0 && qw::Con.curY <= shown;
            ASSERT_EQ(t.cursorVisible, visible) << what << " frame " << frame;
            if (visible) {
              ASSERT_EQ(t.x, qw::Con.curX) << what << " frame " << frame;
              ASSERT_EQ(t.y, qw::Con.curY) << what << " frame " << frame;
              ASSERT_EQ(t.cursorShape, qw::Con.cursorType == 1 ? 1 : 3);
            }
          }
          if (saveRestore)
            EXPECT_GT(t.restores, erase ? 10 : 20)
                << what << ": the save and restore were hardly used";
          else
            EXPECT_EQ(t.saves + t.restores, 0) << what;
          if (erase) {
            if (caps.rep) {
              EXPECT_GT(t.repeats, 50) << what << ": the repeat was hardly used";
            }
            if (mode != 3) {
              EXPECT_GT(t.erases, caps.rep ? 2 : 50) << what << ": the erase was hardly used";
            }
          }
        }
}

TEST_F(RendererTest, ConsoleOperationsStayInStep) {
  // Frames drawn only through the console's operations (which mark the rows
  // they write, and the renderer compares only those): after each, the
  // model must show exactly the screen, on 80x25 and 80x24, with and
  // without save and restore.
  unsigned char block[25 * 80 * 2];
  for (int size = 0; size < 2; ++size)
    for (int saveRestore = 0; saveRestore < 2; ++saveRestore)
      for (const CapSet& set : {CapSets[0], CapSets[5]}) {
        std::string what = std::string(size ? "80x24" : "80x25") +
                           (saveRestore ? " save/restore " : " ") + set.name;
        qw::ConsoleStart(&console);
        qw::RenderCaps caps;
        caps.saveRestore = saveRestore != 0;
        SetCaps(caps, set);
        qw::Renderer r(caps);
        int rows = size ? 24 : 25;
        TermModel t(80, rows, caps);
        r.SetSize(80, rows);
        std::mt19937 rng(77u + static_cast<unsigned>(size * 2 + saveRestore));
        auto any = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        for (int frame = 0; frame < 400; ++frame) {
          int ops = 1 + any(4);
          for (int k = 0; k < ops; ++k) {
            switch (any(12)) {
              case 0: {
                int l = 1 + any(80), tp = 1 + any(25);
                qw::window(l, tp, l + any(81 - l), tp + any(26 - tp));
                break;
              }
              case 1:
                qw::window(1, 1, 80, 25);
                break;
              case 2:
                qw::gotoxy(1 + any(80), 1 + any(25));
                break;
              case 3:
                qw::textattr(any(256));
                break;
              case 4:
                qw::putch(any(3) == 0 ? '\n' : 0x20 + any(200));
                break;
              case 5:
                qw::cprintf("Char : %d ", any(61));
                break;
              case 6:
                qw::clreol();
                break;
              case 7:
                if (any(8) == 0)
                  qw::clrscr();
                else
                  qw::insline();
                break;
              case 8: {
                for (unsigned char& b : block) b = static_cast<unsigned char>(rng());
                int l = 1 + any(80), tp = 1 + any(25);
                qw::puttext(l, tp, l + any(std::min(81 - l, 10)), tp + any(26 - tp), block);
                break;
              }
              case 9:
                qw::printf(any(2) ? "Line : %d " : "%d\n", any(30));
                break;
              case 10:
                qw::cprintf("%s",
                            std::string(static_cast<std::size_t>(any(200)), 'a' + any(26)).c_str());
                break;
              default:
                qw::_setcursortype(any(3));
            }
          }
          std::string out;
          r.Render(qw::Con, out);
          t.haveSaved = false;
          t.Play(out);
          ASSERT_EQ(t.errors, "") << what << " frame " << frame;
          ASSERT_EQ(t.Diff(qw::Con, rows), "") << what << " frame " << frame;
          bool visible = qw::Con.cursorType != 0 && qw::Con.curY <= rows;
          ASSERT_EQ(t.cursorVisible, visible) << what << " frame " << frame;
          if (visible) {
            ASSERT_EQ(t.x, qw::Con.curX) << what << " frame " << frame;
            ASSERT_EQ(t.y, qw::Con.curY) << what << " frame " << frame;
          }
        }
      }
}

// Page `page` of all 256 characters in all 256 attributes (every frame of
// 25 rows shows the next 2000 pairs).
void ShowEveryCell(int page) {
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) {
      int n = (page * 25 + y) * 80 + x;
      qw::Con.cells[y][x][0] = static_cast<unsigned char>(n);
      qw::Con.cells[y][x][1] = static_cast<unsigned char>(n / 256 + n);
    }
  qw::MarkRows(1, 25);
}

TEST_F(RendererTest, EveryByteAndAttributeWithoutAControlByte) {
  // All 256 characters in all 256 attributes, over several frames.
  qw::Renderer r;
  TermModel t(80, 25);
  for (int page = 0; page < 256 / 25 + 1; ++page) {
    ShowEveryCell(page);
    std::string out;
    r.Render(qw::Con, out);
    // Every control byte in the output begins an escape sequence or moves the cursor.
    for (unsigned char b : out)
      EXPECT_TRUE(b >= 0x20 || b == 0x1B || b == '\r' || b == '\n' || b == '\b') << int(b);
    t.Play(out);
    ASSERT_EQ(t.errors, "");
    ASSERT_EQ(t.Diff(qw::Con, 25), "") << "page " << page;
  }
}

TEST_F(RendererTest, MonochromeFrameHoldsNoColourSequence) {
  // Every character in every attribute, over several frames.
  qw::Renderer r(qw::RenderCaps{0, false, true, false});
  TermModel t(80, 25);
  std::string all;
  for (int page = 0; page < 256 / 25 + 1; ++page) {
    ShowEveryCell(page);
    std::string out;
    r.Render(qw::Con, out);
    t.Play(out);
    ASSERT_EQ(t.errors, "");
    ASSERT_EQ(t.DiffMono(qw::Con, 25), "") << "page " << page;
    all += out;
  }
  std::vector<int> ps = SgrParams(all);
  ASSERT_FALSE(ps.empty());
  for (int p : ps)
    EXPECT_TRUE(p == 0 || p == 1 || p == 22 || p == 5 || p == 25 || p == 7 || p == 27) << p;
  EXPECT_EQ(all.find("\x1b]"), std::string::npos);
}

TEST_F(RendererTest, MonochromeShowsTheMenuMarkInReverseVideo) {
  qw::Renderer r(qw::RenderCaps{0, false, true, false});
  std::string out;
  r.Render(qw::Con, out);
  out.clear();
  struct A {
    unsigned char attr;
    const char* sgr;  // from attribute 0x07
  } table[] = {
      {0x75, "\x1b[7m"},    // the menu mark: magenta on light grey
      {0x20, "\x1b[7m"},    // the help footer: black on green
      {0x0F, "\x1b[1m"},    // typed text: bright white
      {0x06, ""},           // the title: brown, plain text here
      {0x8F, "\x1b[1;5m"},  // bright, blinking
      {0x1E, "\x1b[1;7m"},  // yellow on blue
      {0x00, ""},           // black on black: plain blanks
  };
  for (const A& a : table) {
    qw::gotoxy(1, 1);
    qw::textattr(0x07);
    qw::cprintf("x");
    qw::gotoxy(1, 1);
    r.Render(qw::Con, out);
    out.clear();
    qw::textattr(a.attr);
    qw::cprintf("M");
    qw::gotoxy(1, 1);
    r.Render(qw::Con, out);
    EXPECT_EQ(out, std::string(a.sgr) + "M\b") << std::hex << int(a.attr);
    out.clear();
  }
}

TEST_F(RendererTest, BeepsBetweenTwoUpdatesSoundOnce) {
  qw::Renderer r;
  TermModel t(80, 25);
  std::string out;
  r.Render(qw::Con, out);
  for (int i = 0; i < 99230; ++i) r.Bell();
  r.Render(qw::Con, out);
  t.Play(out);
  EXPECT_EQ(t.bells, 1);
  out.clear();
  r.Render(qw::Con, out);
  EXPECT_EQ(out, "") << "a bell sounds once";
  r.Bell();
  r.SetSize(70, 20);  // the message for a small terminal, and the bell with it
  r.Render(qw::Con, out);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
}

TEST_F(RendererTest, NothingChangedSendsNothing) {
  qw::Renderer r;
  std::string out;
  r.Render(qw::Con, out);
  out.clear();
  r.Render(qw::Con, out);
  EXPECT_EQ(out, "");
}

TEST_F(RendererTest, TypedCharacterAndStatusDigitsCostFewBytes) {
  // A character typed at (10,6), the cursor moving on, and the column digits
  // of a side-panel status line going from 9 to 10.
  qw::Renderer r;
  qw::gotoxy(66, 10);
  qw::textattr(0x1F);
  qw::cprintf("Char : 9  ");
  qw::gotoxy(9, 6);
  std::string out;
  r.Render(qw::Con, out);
  out.clear();
  qw::textattr(0x0F);
  qw::putch('x');
  qw::gotoxy(66, 10);
  qw::textattr(0x1F);
  qw::cprintf("Char : 10 ");
  qw::gotoxy(10, 6);
  r.Render(qw::Con, out);
  TermModel t(80, 25);
  // x, CUP to the digits, SGR, "10", CUP back: nothing else.
  EXPECT_EQ(out,
            "\x1b[97m"
            "x"
            "\x1b[10;73H"
            "\x1b[44m"
            "10"
            "\x1b[6;10H");
  t.Play(out);
}

TEST_F(RendererTest, SaveAndRestoreBringBackTheCursorAndColour) {
  // The same keystroke where the terminal saves and restores its cursor and
  // rendition: the glyph, a save, the digits, and a restore, which puts the
  // cursor behind the glyph in the glyph's colour.
  struct Case {
    bool saveRestore;
    const char* first;   // the first keystroke's bytes
    const char* second;  // the next one's, from where the first left the terminal
  } cases[] = {
      {false,
       "\x1b[97m"
       "x"
       "\x1b[10;73H"
       "\x1b[44m"
       "10"
       "\x1b[6;10H",
       // The terminal writes in the digits' colour now: they go first.
       "\x1b[10;74H"
       "1"
       "\x1b[6;10H"
       "\x1b[40m"
       "y"},
      {true,
       "\x1b[97m"
       "x"
       "\x1b"
       "7"
       "\x1b[10;73H"
       "\x1b[44m"
       "10"
       "\x1b"
       "8",
       "y"
       "\x1b"
       "7"
       "\x1b[10;74H"
       "\x1b[44m"
       "1"
       "\x1b"
       "8"},
  };
  for (const Case& c : cases) {
    qw::ConsoleStart(&console);
    qw::RenderCaps caps;
    caps.saveRestore = c.saveRestore;
    qw::Renderer r(caps);
    TermModel t(80, 25);
    qw::gotoxy(66, 10);
    qw::textattr(0x1F);
    qw::cprintf("Char : 9  ");
    qw::gotoxy(9, 6);
    std::string out;
    r.Render(qw::Con, out);
    t.Play(out);
    out.clear();
    qw::textattr(0x0F);
    qw::putch('x');
    qw::gotoxy(66, 10);
    qw::textattr(0x1F);
    qw::cprintf("Char : 10 ");
    qw::gotoxy(10, 6);
    r.Render(qw::Con, out);
    EXPECT_EQ(out, c.first) << c.saveRestore;
    t.Play(out);
    out.clear();
    qw::gotoxy(10, 6);
    qw::textattr(0x0F);
    qw::putch('y');
    qw::gotoxy(66, 10);
    qw::textattr(0x1F);
    qw::cprintf("Char : 11 ");
    qw::gotoxy(11, 6);
    r.Render(qw::Con, out);
    EXPECT_EQ(out, c.second) << c.saveRestore;
    t.Play(out);
    EXPECT_EQ(t.errors, "");
    EXPECT_EQ(t.Diff(qw::Con, 25), "");
    EXPECT_EQ(t.restores, c.saveRestore ? 2 : 0);
    EXPECT_EQ(t.x, 11);
    EXPECT_EQ(t.y, 6);
  }
}

TEST_F(RendererTest, SaveAndRestoreOnlyWhereCheaper) {
  // A change near the cursor is reached by a short move and back; a save
  // and restore (4 bytes) would cost more.
  qw::RenderCaps caps;
  caps.saveRestore = true;
  qw::Renderer r(caps);
  qw::gotoxy(10, 6);
  std::string out;
  r.Render(qw::Con, out);
  out.clear();
  qw::gotoxy(12, 6);
  qw::putch('z');
  qw::gotoxy(10, 6);
  r.Render(qw::Con, out);
  EXPECT_EQ(out, "  z\b\b\b");  // the blanks written again: shorter than CUF
  // Nor is a position in the pending wrap saved: after column 80, the way
  // back to the cursor is an absolute move.
  out.clear();
  qw::gotoxy(80, 3);
  qw::putch('e');
  qw::gotoxy(10, 6);
  r.Render(qw::Con, out);
  TermModel t(80, 25);
  t.Play("\x1b[6;10H");
  t.Play(out);
  EXPECT_EQ(t.errors, "");
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.y, 6);
}

TEST_F(RendererTest, TruecolorSendsThePcColoursExactly) {
  // With 24-bit colour, each attribute's colours are the VGA palette's RGB.
  qw::RenderCaps caps;
  caps.truecolor = true;
  qw::Renderer r(caps);
  std::string out;
  r.Render(qw::Con, out);
  struct Case {
    unsigned char attr;
    const char* sgr;  // from the attribute before it
  } cases[] = {
      {0x06, "\x1b[38;2;170;85;0m"},                     // brown on black: the foreground only
      {0x1E, "\x1b[38;2;255;255;85;48;2;0;0;170m"},      // yellow on blue
      {0x9E, "\x1b[5m"},                                 // the same, blinking
      {0x47, "\x1b[25;38;2;170;170;170;48;2;170;0;0m"},  // light grey on red, steady
      {0x0F, "\x1b[38;2;255;255;255;48;2;0;0;0m"},       // bright white on black
      {0x08, "\x1b[38;2;85;85;85m"},                     // dark grey
  };
  qw::gotoxy(1, 1);
  qw::textattr(0x07);
  qw::putch('a');
  qw::gotoxy(3, 1);
  out.clear();
  r.Render(qw::Con, out);
  for (const Case& c : cases) {
    out.clear();
    qw::gotoxy(2, 1);
    qw::textattr(c.attr);
    qw::putch('M');
    qw::gotoxy(3, 1);
    r.Render(qw::Con, out);
    EXPECT_EQ(out, std::string("\b") + c.sgr + "M") << std::hex << int(c.attr);
  }
}

// The planning counts a colour change's bytes without writing them: the count
// is what is written, for every change in every colour mode.
TEST(RendererColours, CountedLengthIsTheLengthWritten) {
  struct Mode {
    const char* name;
    int colours;
    bool truecolor;
  };
  const Mode modes[] = {{"16 colours", 16, false},
                        {"8 colours", 8, false},
                        {"monochrome", 0, false},
                        {"truecolor", 16, true}};
  for (const Mode& m : modes) {
    qw::RenderCaps caps;
    caps.colours = m.colours;
    caps.truecolor = m.truecolor;
    const qw::Renderer renderer(caps);
    int wrong = 0;
    for (int from = -1; from < 256; ++from) {
      for (int to = 0; to < 256; ++to) {
        char bytes[qw::Renderer::MaxAttrBytes];
        auto attr = static_cast<unsigned char>(to);
        long written = renderer.AttrBytes(from, attr, bytes) - bytes;
        int counted = renderer.AttrLen(from, attr);
        if (written != counted && ++wrong <= 3)
          ADD_FAILURE() << m.name << ", " << from << " to " << to << ": " << written
                        << " bytes written, " << counted << " counted";
      }
    }
    EXPECT_EQ(wrong, 0) << m.name;
  }
}

TEST_F(RendererTest, SgrOnlyWhenTheAttributeChanges) {
  qw::Renderer r;
  std::string out;
  r.Render(qw::Con, out);
  out.clear();
  qw::textattr(0x4E);  // yellow on red
  qw::cprintf("ab");
  qw::textattr(0xCE);  // blinking
  qw::cprintf("c");
  qw::textattr(0x47);
  qw::cprintf("d");
  qw::gotoxy(1, 1);
  r.Render(qw::Con, out);
  TermModel t(80, 25);
  t.Play(out);  // the model starts from the defaults; only count here
  EXPECT_EQ(t.sgrCount, 3) << "one colour change for each new attribute";
  EXPECT_EQ(t.uselessSgr, 0);
  EXPECT_EQ(out.find("\x1b[0"), std::string::npos) << "no reset: only what changes";
  EXPECT_LE(out.size(), 25u);
}

TEST_F(RendererTest, EightColourTerminalUsesBold) {
  qw::Renderer r(qw::RenderCaps{8, false, true, false});
  std::string out;
  r.Render(qw::Con, out);
  out.clear();
  qw::textattr(0x0E);
  qw::cprintf("a");
  qw::textattr(0x06);
  qw::cprintf("b");
  qw::gotoxy(1, 1);
  r.Render(qw::Con, out);
  EXPECT_EQ(out, "\x1b[1;33ma\x1b[22mb\r");
}

TEST_F(RendererTest, CursorShapeAndVisibilityOnlyWhenChanged) {
  qw::Renderer r;
  std::string out;
  r.Render(qw::Con, out);
  EXPECT_NE(out.find("\x1b[3 q"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  out.clear();
  qw::_setcursortype(1);
  r.Render(qw::Con, out);
  EXPECT_EQ(out, "\x1b[1 q");
  out.clear();
  qw::_setcursortype(0);
  r.Render(qw::Con, out);
  EXPECT_EQ(out, "\x1b[?25l");
  out.clear();
  qw::_setcursortype(1);
  r.Render(qw::Con, out);
  EXPECT_EQ(out, "\x1b[?25h");
  out.clear();
  qw::gotoxy(1, 2);  // moved while hidden
  qw::_setcursortype(0);
  r.Render(qw::Con, out);
  qw::_setcursortype(2);
  r.Render(qw::Con, out);
  EXPECT_EQ(out, "\x1b[?25l\n\x1b[3 q\x1b[?25h");
}

TEST_F(RendererTest, LinuxConsoleCursorShapes) {
  qw::RenderCaps caps;
  caps.cursorShape = false;
  caps.linuxCursor = true;
  qw::Renderer r(caps);
  std::string out;
  r.Render(qw::Con, out);
  EXPECT_NE(out.find("\x1b[?2c"), std::string::npos);
  EXPECT_EQ(out.find(" q"), std::string::npos);
  out.clear();
  qw::_setcursortype(1);
  r.Render(qw::Con, out);
  EXPECT_EQ(out, "\x1b[?6c");
}

TEST_F(RendererTest, NoCursorShapeWhereTheTerminalTakesNone) {
  qw::Renderer r(qw::RenderCaps{16, false, false, false});
  std::string out;
  qw::_setcursortype(1);
  r.Render(qw::Con, out);
  EXPECT_EQ(out.find(" q"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
}

TEST_F(RendererTest, TwentyFourRowsLeaveRowTwentyFiveOut) {
  qw::Renderer r;
  r.SetSize(80, 24);
  qw::gotoxy(1, 25);
  qw::cprintf("bottom");
  qw::gotoxy(1, 24);
  qw::cprintf("row 24");
  TermModel t(80, 24);
  std::string out;
  r.Render(qw::Con, out);
  t.Play(out);
  EXPECT_EQ(t.errors, "");
  EXPECT_EQ(t.Diff(qw::Con, 24), "");
  // A cursor on row 25 is hidden rather than shown in the wrong place.
  qw::gotoxy(3, 25);
  out.clear();
  r.Render(qw::Con, out);
  t.Play(out);
  EXPECT_FALSE(t.cursorVisible);
  EXPECT_EQ(out.find("bottom"), std::string::npos);
}

TEST_F(RendererTest, TooSmallShowsOneLineThenTheScreenComesBack) {
  qw::Renderer r;
  qw::cprintf("content");
  std::string out;
  r.SetSize(60, 20);
  r.Render(qw::Con, out);
  EXPECT_NE(out.find(qw::TooSmallMessage), std::string::npos);
  EXPECT_EQ(out.find("content"), std::string::npos);
  out.clear();
  r.Render(qw::Con, out);  // still small: nothing more
  EXPECT_EQ(out, "");
  r.SetSize(30, 10);
  r.Render(qw::Con, out);
  EXPECT_NE(out.find(std::string(qw::TooSmallMessage).substr(0, 30)), std::string::npos);
  EXPECT_EQ(out.find(qw::TooSmallMessage), std::string::npos);  // cut to the width
  out.clear();
  r.SetSize(80, 25);
  r.Render(qw::Con, out);
  TermModel t(80, 25);
  t.Play(out);
  EXPECT_EQ(t.errors, "");
  EXPECT_EQ(t.Diff(qw::Con, 25), "");
}

TEST_F(RendererTest, InvalidateRedrawsEverything) {
  qw::Renderer r;
  std::string out;
  r.Render(qw::Con, out);
  r.Invalidate();
  out.clear();
  r.Render(qw::Con, out);
  TermModel t(80, 25);
  for (auto& c : t.cells) c.cp = 'Z';  // whatever the terminal showed meanwhile
  t.Play(out);
  EXPECT_EQ(t.Diff(qw::Con, 25), "");
}

// A screen as the editor's are made: a blue page in a double-line frame, a
// side panel in another colour, text, and cleared stretches.
void DrawBoxedScreen() {
  qw::window(1, 1, 80, 25);
  qw::textattr(0x1F);
  qw::clrscr();
  qw::textattr(0x1E);
  qw::gotoxy(1, 1);
  qw::cprintf("\xC9%s\xBB", std::string(60, '\xCD').c_str());
  for (int y = 2; y <= 21; ++y) {
    qw::gotoxy(1, y);
    qw::putch(0xBA);
    qw::gotoxy(62, y);
    qw::putch(0xBA);
  }
  qw::gotoxy(1, 22);
  qw::cprintf("\xC8%s\xBC", std::string(60, '\xCD').c_str());
  qw::textattr(0x1F);
  qw::gotoxy(3, 3);
  qw::cprintf("A line of text,   with   gaps.");
  qw::textattr(0x30);
  for (int y = 2; y <= 20; ++y) {
    qw::gotoxy(64, y);
    qw::cprintf("%-16s", y % 3 ? "" : "Menu item");
  }
  qw::textattr(0x70);
  qw::gotoxy(1, 25);
  qw::cprintf("Date: 01/02/2027%64s", "");
  qw::gotoxy(3, 4);
}

TEST_F(RendererTest, AFrameDrawnWithWhatTheTerminalLacksIsDrawnAgain) {
  // The first frame takes bce, ech and rep from terminfo; when the answers
  // then say the terminal lacks one (tmux under TERM=xterm-256color repeats
  // no UTF-8 glyph), the screen it got wrong is drawn again whole.
  for (const CapSet& lacks : {CapSet{"bce", true, false, false}, CapSet{"ech", false, true, false},
                              CapSet{"rep", false, false, true}}) {
    qw::ConsoleStart(&console);
    DrawBoxedScreen();
    qw::RenderCaps caps;
    SetCaps(caps, CapSets[std::size(CapSets) - 1]);
    qw::Renderer r(caps);
    r.SetSize(80, 25);
    qw::RenderCaps real = caps;
    real.bce = caps.bce && !lacks.bce;
    real.ech = caps.ech && !lacks.ech;
    real.rep = caps.rep && !lacks.rep;
    TermModel t(80, 25, real);
    std::string out;
    r.Render(qw::Con, out);
    t.Play(out);
    ASSERT_NE(t.Diff(qw::Con, 25), "") << lacks.name << ": the first frame shows the fault";
    t.errors.clear();
    r.SetCaps(real);
    out.clear();
    r.Render(qw::Con, out);
    t.Play(out);
    EXPECT_EQ(t.errors, "") << lacks.name;
    EXPECT_EQ(t.Diff(qw::Con, 25), "") << lacks.name;
  }
}

TEST_F(RendererTest, FullFramesOverCapabilitySets) {
  // The full frame of a boxed screen on a terminal of the screen's size
  // and a bigger one, over the capability sets: the model shows the screen
  // in each, nothing outside the screen coloured; the erase pays only with
  // bce (an erase in the default colours is of no use), bce on a bigger
  // terminal too (the rest erased again), the repeat on its own.
  struct Size {
    int cols, rows;
  };
  for (Size size : {Size{80, 25}, Size{100, 30}}) {
    std::size_t bytes[std::size(CapSets)] = {};
    for (std::size_t k = 0; k < std::size(CapSets); ++k) {
      const CapSet& set = CapSets[k];
      std::string what =
          std::to_string(size.cols) + "x" + std::to_string(size.rows) + " " + set.name;
      qw::ConsoleStart(&console);
      DrawBoxedScreen();
      qw::RenderCaps caps;
      caps.saveRestore = true;
      SetCaps(caps, set);
      qw::Renderer r(caps);
      r.SetSize(size.cols, size.rows);
      TermModel t(size.cols, size.rows, caps);
      for (auto& c : t.cells) c.cp = 'Z';  // whatever the terminal showed before
      std::string out;
      r.Render(qw::Con, out);
      t.Play(out);
      EXPECT_EQ(t.errors, "") << what;
      EXPECT_EQ(t.Diff(qw::Con, 25), "") << what;
      for (int y = 1; y <= size.rows; ++y)
        for (int x = 1; x <= size.cols; ++x)
          if (x > 80 || y > 25) {
            const TermModel::Cell& c = t.At(x, y);
            ASSERT_TRUE(c.cp == ' ' && c.fg == -1 && c.bg == -1)
                << what << ": outside the screen at " << x << "," << y;
          }
      EXPECT_EQ(t.x, 3) << what;
      EXPECT_EQ(t.y, 4) << what;
      EXPECT_EQ(t.erases > 0, set.ech && set.bce) << what;
      EXPECT_EQ(t.repeats > 0, set.rep) << what;
      bytes[k] = out.size();
    }
    std::string at = std::to_string(size.cols) + "x" + std::to_string(size.rows);
    EXPECT_EQ(bytes[2], bytes[0]) << at << ": ech without bce is not used";
    EXPECT_LT(bytes[3], bytes[0] * 3 / 4) << at << ": rep";
    EXPECT_LT(bytes[4], bytes[1]) << at << ": ech";
    EXPECT_LT(bytes[5], bytes[3]) << at << ": all";
    EXPECT_LT(bytes[5], bytes[4]) << at << ": all";
    if (size.cols == 80) {
      EXPECT_LT(bytes[1], bytes[0] / 2) << at << ": bce";
      EXPECT_LT(bytes[5], bytes[0] / 3) << at << ": all";
    } else {
      EXPECT_LT(bytes[1], bytes[0] * 2 / 3) << at << ": bce, the rest erased again";
    }
  }
}

// Answers as each measured terminal gives them to the start-up queries.
std::vector<qw::TermReply> AnswersOf(qw::TermKind kind) {
  using K = qw::TermReply::Kind;
  auto da2 = [](int pp) {
    qw::TermReply r;
    r.kind = K::SecondaryDa;
    r.nparams = 3;
    r.params[0] = pp;
    r.params[1] = 100;
    return r;
  };
  auto version = [](const char* text) {
    qw::TermReply r;
    r.kind = K::Version;
    r.text = text;
    return r;
  };
  std::vector<qw::TermReply> a;
  switch (kind) {
    case qw::TermKind::Xterm:
      a = {version("XTerm(379)"), da2(41)};
      break;
    case qw::TermKind::RxvtUnicode:
      a = {da2(85)};
      break;
    case qw::TermKind::Mlterm:
      a = {da2(24)};
      break;
    case qw::TermKind::Kitty:
      a = {version("kitty(0.26.5)"), da2(1)};
      break;
    case qw::TermKind::Alacritty:
      a = {da2(0)};
      break;
    case qw::TermKind::Vte:
      a = {da2(65)};
      break;
    case qw::TermKind::Konsole:
      a = {version("Konsole 22.12.3"), da2(1)};
      break;
    case qw::TermKind::Screen:
      a = {da2(83)};
      break;
    case qw::TermKind::Tmux:
      a = {version("tmux 3.3a"), da2(84)};
      break;
    case qw::TermKind::Unknown:
      a = {da2(1)};
  }
  qw::TermReply da1;
  da1.kind = K::PrimaryDa;
  a.push_back(da1);
  a.push_back(da1);  // rxvt-unicode's colour queries end with a second one
  return a;
}

TEST_F(RendererTest, ResizesOverTheTerminalKinds) {
  // Each measured terminal (TERM as it sets it, its answers to the queries)
  // and one that no answer identifies, through the resizes a user makes:
  // where the terminal keeps its cells and the whole screen stays shown,
  // nothing is drawn again but the cursor; everywhere else a full frame,
  // over a terminal that lost its cells.
  struct Step {
    int cols, rows;
    bool kept;  // on a terminal that keeps its cells, nothing lost
  };
  const Step steps[] = {{100, 30, true}, {80, 25, true},  {120, 40, true}, {80, 24, false},
                        {80, 25, false}, {70, 20, false}, {80, 25, false}, {81, 26, true}};
  std::vector<qw::MeasuredTerminal> kinds(qw::MeasuredTerminals,
                                          qw::MeasuredTerminals + qw::MeasuredTerminalCount);
  kinds.push_back(
      {"unidentified", qw::TermKind::Unknown, "xterm-256color", false, false, false, false});
  for (const qw::MeasuredTerminal& m : kinds) {
    qw::TermEnv env;
    env.term = m.term;
    qw::TermCaps tc = qw::DecideTerminal(qw::TermEntry{}, env);
    qw::QueryBytes(tc);
    for (const qw::TermReply& a : AnswersOf(m.kind)) {
      bool changed = false;
      qw::OnTermReply(tc, a, changed);
    }
    qw::RenderCaps caps = tc.Render();
    ASSERT_EQ(caps.keepsCells, m.keepsCells) << m.name;
    ASSERT_EQ(caps.bce, m.bce) << m.name;
    qw::ConsoleStart(&console);
    DrawBoxedScreen();
    qw::Renderer r(caps);
    TermModel t(80, 25, caps);
    std::string out;
    r.Render(qw::Con, out);
    t.Play(out);
    std::size_t full = out.size();
    for (const Step& step : steps) {
      std::string what = std::string(m.name) + " to " + std::to_string(step.cols) + "x" +
                         std::to_string(step.rows);
      t.Resize(step.cols, step.rows);
      if (!m.keepsCells)
        for (auto& c : t.cells) c = TermModel::Cell{'?', 2, 5};  // redrawn its own way
      r.SetSize(step.cols, step.rows);
      out.clear();
      r.Render(qw::Con, out);
      t.Play(out);
      ASSERT_EQ(t.errors, "") << what;
      if (r.ShownRows() == 0) {
        EXPECT_NE(out.find(qw::TooSmallMessage), std::string::npos) << what;
        continue;
      }
      ASSERT_EQ(t.Diff(qw::Con, r.ShownRows()), "") << what;
      EXPECT_EQ(t.x, 3) << what;
      EXPECT_EQ(t.y, 4) << what;
      if (m.keepsCells && step.kept)
        EXPECT_LE(out.size(), 8u) << what << ": only the cursor placed";
      else
        EXPECT_GE(out.size(), full * 9 / 10) << what << ": a full frame";
    }
  }
}

}  // namespace
