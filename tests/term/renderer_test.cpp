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

namespace {

using qwtest::SgrParams;

// A terminal that understands exactly what the renderer may send; anything
// else is recorded as an error.
struct TermModel {
  int cols, rows;
  struct Cell {
    char32_t cp = ' ';
    int fg = 7, bg = 0;  // ANSI indexes; -1 default colours
    bool blink = false, bold = false;
    bool reverse = false;
  };
  std::vector<Cell> cells;
  int x = 1, y = 1;
  bool pendingWrap = false;
  qwtest::SgrPen pen;  // 24-bit colours in it; the cells hold them as ANSI indexes
  bool cursorVisible = true;
  int bells = 0;
  int cursorShape = 0;
  std::string errors;
  int sgrCount = 0;
  int uselessSgr = 0;  // SGR sequences that changed nothing
  // ESC 7 / ESC 8: the cursor and the rendition saved and restored.
  struct Saved {
    int x, y;
    qwtest::SgrPen pen;
  };
  bool haveSaved = false;
  Saved saved{};
  int saves = 0, restores = 0;

  TermModel(int c, int r) : cols(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}
  Cell& At(int cx, int cy) { return cells[static_cast<std::size_t>((cy - 1) * cols + (cx - 1))]; }

  // The ANSI index of a pen's colour: a 24-bit one as the PC colour of
  // that RGB, -1 for any other.
  static int Shown(int colour) {
    if (!qwtest::IsRgb(colour)) return colour;
    int idx = -1;
    for (int pc = 0; pc < 16; ++pc)
      if (qw::PcColourRgb(pc) == qwtest::RgbOf(colour)) idx = qw::PcColourToAnsi(pc);
    return idx;
  }

  void Sgr(const std::vector<int>& ps) {
    using namespace qwtest::sgr;
    for (int p : pen.Apply(ps, Bold | Blink | Reverse | Rgb))
      errors += "sgr " + std::to_string(p) + ";";
  }

  void Put(char32_t cp) {
    if (pendingWrap) {
      errors += "write past the last column;";
      return;
    }
    Cell& c = At(x, y);
    c.cp = cp;
    c.fg = Shown(pen.fg);
    c.bg = Shown(pen.bg);
    c.blink = pen.blink;
    c.bold = pen.bold;
    c.reverse = pen.reverse;
    if (x < cols)
      ++x;
    else
      pendingWrap = true;
  }

  void Play(const std::string& bytes) {
    std::size_t i = 0;
    auto clampX = [&] { x = x < 1 ? 1 : x > cols ? cols : x; };
    auto clampY = [&] { y = y < 1 ? 1 : y > rows ? rows : y; };
    while (i < bytes.size()) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '7') {
        // Where terminals differ: the pending wrap is saved by some, not by
        // others, so a save there would come back differently.
        if (pendingWrap) errors += "save in the pending wrap;";
        saved = Saved{x, y, pen};
        haveSaved = true;
        ++saves;
        i += 2;
        continue;
      }
      if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '8') {
        if (!haveSaved) errors += "restore without a save;";
        x = saved.x;
        y = saved.y;
        pen = saved.pen;
        pendingWrap = false;
        ++restores;
        i += 2;
        continue;
      }
      if (b == 0x1B) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
          errors += "bare esc;";
          ++i;
          continue;
        }
        i += 2;
        char priv = 0;
        if (i < bytes.size() && bytes[i] == '?') priv = bytes[i++];
        std::vector<int> ps;
        int cur = -1;
        char inter = 0;
        while (i < bytes.size()) {
          char c = bytes[i];
          if (c >= '0' && c <= '9')
            cur = (cur < 0 ? 0 : cur) * 10 + (c - '0');
          else if (c == ';') {
            ps.push_back(cur < 0 ? 0 : cur);
            cur = -1;
          } else if (c == ' ')
            inter = ' ';
          else
            break;
          ++i;
        }
        if (cur >= 0) ps.push_back(cur);
        char f = i < bytes.size() ? bytes[i++] : 0;
        int n = ps.empty() || ps[0] == 0 ? 1 : ps[0];
        pendingWrap = false;
        if (priv == '?' && (f == 'h' || f == 'l') && ps.size() == 1 && ps[0] == 25)
          cursorVisible = f == 'h';
        else if (priv)
          errors += "private csi;";
        else if (inter == ' ' && f == 'q')
          cursorShape = ps.empty() ? 0 : ps[0];
        else if (f == 'H') {
          y = ps.size() > 0 && ps[0] ? ps[0] : 1;
          x = ps.size() > 1 && ps[1] ? ps[1] : 1;
          clampX();
          clampY();
        } else if (f == 'A') {
          y -= n;
          clampY();
        } else if (f == 'B') {
          y += n;
          clampY();
        } else if (f == 'C') {
          x += n;
          clampX();
        } else if (f == 'D') {
          x -= n;
          clampX();
        } else if (f == 'm') {
          int before[5] = {Shown(pen.fg), Shown(pen.bg), pen.blink, pen.bold, pen.reverse};
          Sgr(ps.empty() ? std::vector<int>{0} : ps);
          int after[5] = {Shown(pen.fg), Shown(pen.bg), pen.blink, pen.bold, pen.reverse};
          ++sgrCount;
          bool reset = ps.empty() || (ps.size() == 1 && ps[0] == 0);
          if (!reset && std::memcmp(before, after, sizeof before) == 0) ++uselessSgr;
        } else if (f == 'J' && ps.size() == 1 && ps[0] == 2) {
          for (Cell& c : cells) c = Cell{' ', Shown(pen.fg), Shown(pen.bg), false, false};
        } else
          errors += std::string("csi ") + f + ";";
        continue;
      }
      if (b == '\a') {
        ++bells;
        ++i;
        continue;
      }
      if (b == '\r') {
        x = 1;
        pendingWrap = false;
        ++i;
        continue;
      }
      if (b == '\n') {
        if (y < rows)
          ++y;
        else
          errors += "scroll;";
        pendingWrap = false;
        ++i;
        continue;
      }
      if (b == '\b') {
        if (x > 1) --x;
        pendingWrap = false;
        ++i;
        continue;
      }
      if (b < 0x20 || b == 0x7F) {
        errors += "control " + std::to_string(b) + ";";
        ++i;
        continue;
      }
      // UTF-8.
      char32_t cp = b;
      int more = 0;
      if (b >= 0xF0) {
        cp = b & 0x07;
        more = 3;
      } else if (b >= 0xE0) {
        cp = b & 0x0F;
        more = 2;
      } else if (b >= 0xC0) {
        cp = b & 0x1F;
        more = 1;
      } else if (b >= 0x80) {
        errors += "bad utf-8;";
        ++i;
        continue;
      }
      ++i;
      for (int k = 0; k < more && i < bytes.size(); ++k, ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
      if ((cp >= 0x80 && cp < 0xA0)) errors += "c1 control;";
      Put(cp);
    }
  }

  // Compare with the console's screen; returns a description of the first difference.
  std::string Diff(const qw::ConsoleState& s, int shownRows, bool eightColours = false) {
    for (int cy = 1; cy <= shownRows; ++cy)
      for (int cx = 1; cx <= qw::ScreenCols; ++cx) {
        const Cell& c = At(cx, cy);
        unsigned char ch = s.cells[cy - 1][cx - 1][0], attr = s.cells[cy - 1][cx - 1][1];
        int wantFg = qw::PcColourToAnsi(attr & 15), wantBg = qw::PcColourToAnsi((attr >> 4) & 7);
        int gotFg = c.fg;
        if (eightColours) {
          if (c.bold) gotFg += 8;
        } else if (c.bold) {
          return "bold on a 16-colour terminal";
        }
        if (c.reverse) return "reverse video on a colour terminal";
        if (c.cp != qw::Cp437ToUnicode(ch) || gotFg != wantFg || c.bg != wantBg ||
            c.blink != ((attr & 0x80) != 0))
          return "cell " + std::to_string(cx) + "," + std::to_string(cy);
      }
    return "";
  }

  // The same for a monochrome terminal: default colours everywhere, bright
  // as bold, a background that is not black as reverse video, blink.
  std::string DiffMono(const qw::ConsoleState& s, int shownRows) {
    for (int cy = 1; cy <= shownRows; ++cy)
      for (int cx = 1; cx <= qw::ScreenCols; ++cx) {
        const Cell& c = At(cx, cy);
        unsigned char ch = s.cells[cy - 1][cx - 1][0], attr = s.cells[cy - 1][cx - 1][1];
        if (c.fg != -1 || c.bg != -1)
          return "a colour at " + std::to_string(cx) + "," + std::to_string(cy);
        if (c.cp != qw::Cp437ToUnicode(ch) || c.bold != ((attr & 0x08) != 0) ||
            c.reverse != ((attr & 0x70) != 0) || c.blink != ((attr & 0x80) != 0))
          return "cell " + std::to_string(cx) + "," + std::to_string(cy);
      }
    return "";
  }
};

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
  const Size sizes[] = {{100, 30}, {80, 25}, {80, 24}};
  for (const Size& size : sizes)
    for (int saveRestore = 0; saveRestore < 2; ++saveRestore)
      for (int mode = 0; mode < 4; ++mode) {
        std::string what = std::to_string(size.cols) + "x" + std::to_string(size.rows) +
                           (saveRestore ? " save/restore" : "") + " mode " + std::to_string(mode);
        qw::RenderCaps caps;
        if (mode == 1) caps.colours = 8;
        if (mode == 2) caps.truecolor = true;
        if (mode == 3) caps.colours = 0;
        caps.saveRestore = saveRestore != 0;
        qw::ConsoleStart(&console);
        qw::Renderer r(caps);
        TermModel t(size.cols, size.rows);
        r.SetSize(size.cols, size.rows);
        int shown = size.rows >= 25 ? 25 : 24;
        std::mt19937 rng(1234u + static_cast<unsigned>(mode));
        for (int frame = 0; frame < 300; ++frame) {
          Fill(rng, frame % 10 == 0 ? 500 : static_cast<int>(rng() % 12));
          switch (rng() % 4) {
            case 0: {
              // As typing does: a glyph under the cursor, the cursor on by one
              // (into the next row from column 80).
              int x = qw::Con.curX, y = qw::Con.curY;
              qw::Con.cells[y - 1][x - 1][0] = static_cast<unsigned char>(rng());
              qw::Con.cells[y - 1][x - 1][1] = static_cast<unsigned char>(rng() % 2 ? 0x0F : rng());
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
          EXPECT_GT(t.restores, 20) << what << ": the save and restore were hardly used";
        else
          EXPECT_EQ(t.saves + t.restores, 0) << what;
      }
}

TEST_F(RendererTest, ConsoleOperationsStayInStep) {
  // Frames drawn only through the console's operations (which mark the rows
  // they write, and the renderer compares only those): after each, the
  // model must show exactly the screen, on 80x25 and 80x24, with and
  // without save and restore.
  unsigned char block[25 * 80 * 2];
  for (int size = 0; size < 2; ++size)
    for (int saveRestore = 0; saveRestore < 2; ++saveRestore) {
      std::string what =
          std::string(size ? "80x24" : "80x25") + (saveRestore ? " save/restore" : "");
      qw::ConsoleStart(&console);
      qw::RenderCaps caps;
      caps.saveRestore = saveRestore != 0;
      qw::Renderer r(caps);
      int rows = size ? 24 : 25;
      TermModel t(80, rows);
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

}  // namespace
