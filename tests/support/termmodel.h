// A small terminal for tests of what the renderer sends: it understands
// exactly what the renderer may send (anything else is recorded as an
// error) and keeps the cells, the cursor and the rendition as a terminal
// does.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "support/sgr.h"
#include "term/renderer.h"

namespace qwtest {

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
  SgrPen pen;  // 24-bit colours in it; the cells hold them as ANSI indexes
  bool cursorVisible = true;
  int bells = 0;
  int cursorShape = 0;
  std::string errors;
  int sgrCount = 0;
  int uselessSgr = 0;  // SGR sequences that changed nothing
  // ESC 7 / ESC 8: the cursor and the rendition saved and restored.
  struct Saved {
    int x, y;
    SgrPen pen;
  };
  bool haveSaved = false;
  Saved saved{};
  int saves = 0, restores = 0;

  // What it does beyond what every terminal does: bce (an erase in the
  // colours in use, else in the default ones), ech (CSI n X) and rep (CSI n
  // b, right after a glyph and never into the last column, where terminals
  // differ).
  bool bce = false, ech = false, rep = false;
  int erases = 0, repeats = 0;  // ech and rep sequences played
  char32_t lastGlyph = 0;       // the glyph just written, 0 after anything else

  TermModel(int c, int r, const qw::RenderCaps& caps = {})
      : cols(c),
        rows(r),
        cells(static_cast<std::size_t>(c * r)),
        bce(caps.bce),
        ech(caps.ech),
        rep(caps.rep) {}
  Cell& At(int cx, int cy) { return cells[static_cast<std::size_t>((cy - 1) * cols + (cx - 1))]; }

  // The ANSI index of a pen's colour: a 24-bit one as the PC colour of
  // that RGB, -1 for any other.
  static int Shown(int colour) {
    if (!IsRgb(colour)) return colour;
    int idx = -1;
    for (int pc = 0; pc < 16; ++pc)
      if (qw::PcColourRgb(pc) == RgbOf(colour)) idx = qw::PcColourToAnsi(pc);
    return idx;
  }

  void Sgr(const std::vector<int>& ps) {
    using namespace sgr;
    for (int p : pen.Apply(ps, Bold | Blink | Reverse | Rgb))
      errors += "sgr " + std::to_string(p) + ";";
  }

  // An erased cell.
  Cell Blank() const {
    return bce ? Cell{' ', Shown(pen.fg), Shown(pen.bg), false, false} : Cell{' ', -1, -1};
  }

  // The terminal's size changed as terminals that keep their cells change
  // it: the cells it keeps where they were, the new ones blank in the
  // default colours, the cursor kept within it.
  void Resize(int c, int r) {
    std::vector<Cell> next(static_cast<std::size_t>(c * r), Cell{' ', -1, -1});
    for (int cy = 1; cy <= std::min(r, rows); ++cy)
      for (int cx = 1; cx <= std::min(c, cols); ++cx)
        next[static_cast<std::size_t>((cy - 1) * c + (cx - 1))] = At(cx, cy);
    cells = std::move(next);
    cols = c;
    rows = r;
    x = std::min(x, cols);
    y = std::min(y, rows);
    pendingWrap = false;
    lastGlyph = 0;
  }

  void Put(char32_t cp) {
    lastGlyph = cp;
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
      char32_t last = lastGlyph;
      lastGlyph = 0;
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
          for (Cell& c : cells) c = Blank();
        } else if (f == 'J' && ps.empty()) {  // from the cursor to the end
          for (int cy = y; cy <= rows; ++cy)
            for (int cx = cy == y ? x : 1; cx <= cols; ++cx) At(cx, cy) = Blank();
        } else if (f == 'K' && ps.empty()) {  // from the cursor to the row's end
          for (int cx = x; cx <= cols; ++cx) At(cx, y) = Blank();
        } else if (f == 'X' && inter == 0) {
          if (!ech) errors += "ech;";  // and ignored, as a terminal without it does
          ++erases;
          for (int k = 0; ech && k < n && x + k <= cols; ++k) At(x + k, y) = Blank();
        } else if (f == 'b' && inter == 0) {
          if (!rep) errors += "rep;";
          ++repeats;
          if (last == 0) errors += "rep not right after a glyph;";
          for (int k = 0; rep && k < n && last != 0; ++k) {
            if (x == cols) errors += "rep into the last column;";
            Put(last);
          }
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

}  // namespace qwtest
