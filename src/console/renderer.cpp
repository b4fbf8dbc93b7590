#include "console/renderer.h"

#include <algorithm>
#include <cstring>

#include "console/cp437.h"

namespace qw {

namespace {

void AppendInt(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(buf[--len]);
}

// CSI n <final>, with n left out when it is 1 (the default).
void AppendCsiN(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) AppendInt(out, n);
  out.push_back(final);
}

void AppendCup(std::string& out, int x, int y) {
  out += "\x1b[";
  if (y != 1 || x != 1) AppendInt(out, y);
  if (x != 1) {
    out.push_back(';');
    AppendInt(out, x);
  }
  out.push_back('H');
}

int Digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// The lengths of the two forms above.
int CsiNLen(int n) { return 3 + (n != 1 ? Digits(n) : 0); }
int CupLen(int x, int y) {
  return 3 + (y != 1 || x != 1 ? Digits(y) : 0) + (x != 1 ? 1 + Digits(x) : 0);
}

// The glyph bytes of a cell, never a control character.
void AppendGlyph(std::string& out, unsigned char c) {
  if (c >= 0x20 && c < 0x7F)
    out.push_back(static_cast<char>(c));
  else
    AppendUtf8(out, Cp437ToUnicode(c));
}

int GlyphLen(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  char32_t cp = Cp437ToUnicode(c);
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

}  // namespace

void Renderer::SetSize(int cols, int rows) {
  if (cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
  Invalidate();
}

void Renderer::Invalidate() {
  valid_ = false;
  tooSmall_ = false;
  termX_ = termY_ = -1;
  sgr_ = -1;
  visible_ = -1;
  shape_ = -1;
}

int Renderer::ShownRows() const {
  if (cols_ < ScreenCols || rows_ < ScreenRows - 1) return 0;
  return rows_ >= ScreenRows ? ScreenRows : ScreenRows - 1;
}

// How a monochrome screen shows an attribute: bold (bright foreground),
// reverse video (a background that is not black), blink.
constexpr int MonoBold = 1, MonoReverse = 2, MonoBlink = 4;
static int MonoLook(int attr) {
  return ((attr & 0x08) ? MonoBold : 0) | ((attr & 0x70) ? MonoReverse : 0) |
         ((attr & 0x80) ? MonoBlink : 0);
}

void Renderer::AttrBytes(int from, unsigned char attr, std::string& out) const {
  if (from == attr) return;
  if (caps_.colours == 0) {
    // No colour sequence at all: only the attributes every terminal has.
    int to = MonoLook(attr), was = from >= 0 ? MonoLook(from) : -1;
    if (to == was) return;
    out += "\x1b[";
    bool first = true;
    auto put = [&](const char* p) {
      if (!first) out.push_back(';');
      first = false;
      out += p;
    };
    if (was < 0) {
      put("0");
      was = 0;
    }
    if ((to ^ was) & MonoBold) put(to & MonoBold ? "1" : "22");
    if ((to ^ was) & MonoBlink) put(to & MonoBlink ? "5" : "25");
    if ((to ^ was) & MonoReverse) put(to & MonoReverse ? "7" : "27");
    out.push_back('m');
    return;
  }
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  bool blink = (attr & 0x80) != 0;
  bool known = from >= 0;
  int oldFg = from & 0x0F, oldBg = (from >> 4) & 0x07;
  bool oldBlink = (from & 0x80) != 0;
  bool eight = caps_.colours < 16 && !caps_.truecolor;
  bool bold = eight && fg >= 8;
  bool oldBold = eight && oldFg >= 8;

  out += "\x1b[";
  bool first = true;
  auto sep = [&] {
    if (!first) out.push_back(';');
    first = false;
  };
  if (!known) {
    out.push_back('0');
    first = false;
  }
  if ((!known && blink) || (known && blink != oldBlink)) {
    sep();
    out += blink ? "5" : "25";
  }
  if ((!known && bold) || (known && bold != oldBold)) {
    sep();
    out += bold ? "1" : "22";
  }
  // On eight colours a bright colour is its dark form in bold: only the
  // colour number the terminal sees counts.
  auto fgCode = [&](int c) {
    return caps_.truecolor ? c : eight ? (PcColourToAnsi(c) & 7) : PcColourToAnsi(c);
  };
  auto rgb = [&out](const char* lead, int c) {
    std::uint32_t v = PcColourRgb(c);
    out += lead;
    AppendInt(out, static_cast<int>(v >> 16));
    out.push_back(';');
    AppendInt(out, static_cast<int>((v >> 8) & 0xFF));
    out.push_back(';');
    AppendInt(out, static_cast<int>(v & 0xFF));
  };
  if (!known || fgCode(fg) != fgCode(oldFg)) {
    sep();
    int ansi = PcColourToAnsi(fg);
    if (caps_.truecolor)
      rgb("38;2;", fg);
    else if (ansi < 8 || eight)
      AppendInt(out, 30 + (ansi & 7));
    else
      AppendInt(out, 90 + ansi - 8);
  }
  if (!known || bg != oldBg) {
    sep();
    if (caps_.truecolor)
      rgb("48;2;", bg);
    else
      AppendInt(out, 40 + PcColourToAnsi(bg));
  }
  out.push_back('m');
}

void Renderer::SetAttr(unsigned char attr, std::string& out) {
  AttrBytes(sgr_, attr, out);
  sgr_ = attr;
}

// Bytes to reach column toX of row y from column fromX by writing the cells
// in between again (they already show right, in the attribute the terminal
// writes in), or -1 when that is not possible.
int Renderer::RewriteCost(int fromX, int toX, int y, int attr) const {
  int cost = 0;
  for (int x = fromX; x < toX; ++x) {
    const unsigned char* c = shown_[y - 1][x - 1];
    if (c[1] != attr) return -1;
    cost += GlyphLen(c[0]);
    if (cost > 8) return -1;
  }
  return cost;
}

Renderer::Move Renderer::PlanMove(int fromX, int fromY, int x, int y, bool rewrite) const {
  Move m;
  if (fromX == x && fromY == y) return m;
  m.kind = Move::Cup;
  m.len = CupLen(x, y);
  if (fromX > 0 && fromY > 0) {
    // Relative moves: vertical part (line feeds: down, same column, as
    // there is no output processing), then horizontal part.
    int dy = y - fromY;
    int vert = dy > 0 && dy <= 2 ? dy : dy != 0 ? CsiNLen(dy > 0 ? dy : -dy) : 0;
    auto horiz = [&](int from, bool& again) {
      int dx = x - from;
      again = false;
      if (dx > 0) {
        int cuf = CsiNLen(dx);
        int rw = rewrite ? RewriteCost(from, x, y, sgr_) : -1;
        if (rw >= 0 && rw < cuf) {
          again = true;
          return rw;
        }
        return cuf;
      }
      if (dx < 0) return -dx <= 3 ? -dx : CsiNLen(-dx);
      return 0;
    };
    bool again = false;
    int rel = vert + horiz(fromX, again);
    if (rel < m.len) {
      m.kind = Move::Relative;
      m.len = rel;
      m.again = again;
    }
    if (x < fromX) {  // carriage return first, then right
      int cr = vert + 1 + horiz(1, again);
      if (cr < m.len) {
        m.kind = Move::Return;
        m.len = cr;
        m.again = again;
      }
    }
  }
  return m;
}

void Renderer::MoveBytes(int fromX, int fromY, int x, int y, bool rewrite, std::string& out) const {
  Move m = PlanMove(fromX, fromY, x, y, rewrite);
  if (m.kind == Move::None) return;
  if (m.kind == Move::Cup) {
    AppendCup(out, x, y);
    return;
  }
  int dy = y - fromY;
  if (dy > 0 && dy <= 2)
    out.append(static_cast<std::size_t>(dy), '\n');
  else if (dy > 0)
    AppendCsiN(out, dy, 'B');
  else if (dy < 0)
    AppendCsiN(out, -dy, 'A');
  int from = fromX;
  if (m.kind == Move::Return) {
    out.push_back('\r');
    from = 1;
  }
  int dx = x - from;
  if (dx > 0 && m.again) {
    for (int cx = from; cx < x; ++cx) AppendGlyph(out, shown_[y - 1][cx - 1][0]);
  } else if (dx > 0) {
    AppendCsiN(out, dx, 'C');
  } else if (dx < 0) {
    if (-dx <= 3)
      out.append(static_cast<std::size_t>(-dx), '\b');
    else
      AppendCsiN(out, -dx, 'D');
  }
}

void Renderer::MoveTo(int x, int y, std::string& out) {
  MoveBytes(termX_, termY_, x, y, true, out);
  termX_ = x;
  termY_ = y;
}

// The terminal's save and restore of its cursor and rendition.
constexpr const char* SaveCursor =
    "\x1b"
    "7";
constexpr const char* RestoreCursor =
    "\x1b"
    "8";
constexpr std::size_t SaveRestoreLen = 4;

std::size_t Renderer::AttrLen(int from, unsigned char to) const {
  if (from == to) return 0;
  scratch_.clear();
  AttrBytes(from, to, scratch_);
  return scratch_.size();
}

std::size_t Renderer::OrderCost(const int* order, int n, int cursorX, int cursorY,
                                int& savePoint) const {
  std::size_t runs = 0;
  int x = termX_, y = termY_, attr = sgr_;
  // Where the cursor stood before each run (a save there comes back to it).
  int beforeX[MaxOrdered], beforeY[MaxOrdered];
  for (int k = 0; k < n; ++k) {
    const Run& r = runs_[static_cast<std::size_t>(order[k])];
    beforeX[k] = x;
    beforeY[k] = y;
    runs += static_cast<std::size_t>(PlanMove(x, y, r.x0, r.y, false).len);
    runs += AttrLen(attr, r.attr);
    attr = r.attr;
    y = r.y;
    x = r.x1 < ScreenCols ? r.x1 + 1 : -1;
    if (x < 0) y = -1;
  }
  std::size_t best = runs;
  if (cursorX > 0) best += static_cast<std::size_t>(PlanMove(x, y, cursorX, cursorY, false).len);
  savePoint = -1;
  // Saved before run k and restored after the last: the moves and colour
  // changes up to the last run are the same, the way to the cursor starts
  // from where run k began, in its rendition. A position the terminal may
  // hold in its pending wrap is not saved.
  if (caps_.saveRestore && cursorX > 0) {
    for (int k = 0; k < n; ++k) {
      if (beforeX[k] <= 0 || beforeY[k] <= 0) continue;
      std::size_t c =
          runs + SaveRestoreLen +
          static_cast<std::size_t>(PlanMove(beforeX[k], beforeY[k], cursorX, cursorY, false).len);
      if (c < best) {
        best = c;
        savePoint = k;
      }
    }
  }
  return best;
}

void Renderer::CollectRuns(const ConsoleState& s, int rows) {
  runs_.clear();
  // Rows not written since the last frame are as shown (a count below the
  // one seen is another screen: every row is compared then).
  bool marks = valid_ && s.writes >= seen_;
  for (int y = 1; y <= rows; ++y) {
    if (marks && s.changedAt[y - 1] <= seen_) continue;
    // Most rows written are as shown: one comparison passes each of them.
    if (valid_ && std::memcmp(s.cells[y - 1], shown_[y - 1], sizeof shown_[0]) == 0) continue;
    // The cells before the first change and after the last are as shown.
    int first = 1, last = ScreenCols;
    if (valid_) {
      auto same = [&](int x) {
        return std::memcmp(s.cells[y - 1][x - 1], shown_[y - 1][x - 1], 2) == 0;
      };
      while (same(first)) ++first;
      while (same(last)) --last;
    }
    for (int x = first; x <= last; ++x) {
      const unsigned char* want = s.cells[y - 1][x - 1];
      const unsigned char* have = shown_[y - 1][x - 1];
      if (valid_ && have[0] == want[0] && have[1] == want[1]) continue;
      if (!runs_.empty() && runs_.back().y == y && runs_.back().x1 == x - 1 &&
          runs_.back().attr == want[1])
        runs_.back().x1 = x;
      else
        runs_.push_back(Run{y, x, x, want[1]});
    }
  }
}

Renderer::Plan Renderer::OrderRuns(int cursorX, int cursorY) const {
  Plan plan;
  int n = static_cast<int>(runs_.size());
  for (int k = 0; k < MaxOrdered; ++k) plan.order[k] = k;
  // One run has one order; it may still come back by the terminal's restore.
  if (n < 1 || n > MaxOrdered || (n == 1 && !caps_.saveRestore)) return plan;
  int order[MaxOrdered];
  std::copy(plan.order, plan.order + MaxOrdered, order);
  int save = -1;
  std::size_t bestCost = OrderCost(order, n, cursorX, cursorY, save);
  plan.savePoint = save;
  while (std::next_permutation(order, order + n)) {
    std::size_t c = OrderCost(order, n, cursorX, cursorY, save);
    if (c < bestCost) {
      bestCost = c;
      std::copy(order, order + n, plan.order);
      plan.savePoint = save;
    }
  }
  return plan;
}

void Renderer::EmitRuns(const ConsoleState& s, const Plan& plan, std::string& out) {
  int n = static_cast<int>(runs_.size());
  int savedX = -1, savedY = -1, savedSgr = -1;
  for (int k = 0; k < n; ++k) {
    if (k == plan.savePoint) {
      out += SaveCursor;
      savedX = termX_;
      savedY = termY_;
      savedSgr = sgr_;
    }
    const Run& r = runs_[static_cast<std::size_t>(n <= MaxOrdered ? plan.order[k] : k)];
    MoveTo(r.x0, r.y, out);
    SetAttr(r.attr, out);
    for (int x = r.x0; x <= r.x1; ++x) {
      const unsigned char* want = s.cells[r.y - 1][x - 1];
      AppendGlyph(out, want[0]);
      shown_[r.y - 1][x - 1][0] = want[0];
      shown_[r.y - 1][x - 1][1] = want[1];
    }
    // The last column leaves the cursor in the terminal's pending-wrap
    // state: its position is then best not assumed.
    if (r.x1 < ScreenCols) {
      termX_ = r.x1 + 1;
    } else {
      termX_ = termY_ = -1;
    }
  }
  if (plan.savePoint >= 0 && plan.savePoint < n) {
    out += RestoreCursor;
    termX_ = savedX;
    termY_ = savedY;
    sgr_ = savedSgr;
  }
}

void Renderer::PlaceCursor(const ConsoleState& s, bool show, std::string& out) {
  if (show) MoveTo(s.curX, s.curY, out);
  if (show && shape_ != s.cursorType) {
    if (caps_.linuxCursor)
      out += s.cursorType == 1 ? "\x1b[?6c" : "\x1b[?2c";  // full block, underline
    else if (caps_.cursorShape)
      out += s.cursorType == 1 ? "\x1b[1 q" : "\x1b[3 q";  // blinking block, blinking underline
    shape_ = s.cursorType;
  }
  if (visible_ != static_cast<int>(show)) {
    out += show ? "\x1b[?25h" : "\x1b[?25l";
    visible_ = show;
  }
}

void Renderer::Render(const ConsoleState& s, std::string& out) {
  if (bell_) {
    out.push_back('\a');
    bell_ = false;
  }
  int rows = ShownRows();
  if (rows == 0) {
    if (!tooSmall_) {
      out += "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
      std::size_t len = std::strlen(TooSmallMessage);
      if (cols_ > 0 && static_cast<std::size_t>(cols_) < len) len = static_cast<std::size_t>(cols_);
      out.append(TooSmallMessage, len);
      Invalidate();
      tooSmall_ = true;
      visible_ = 0;
    }
    return;
  }
  if (tooSmall_ || !valid_) {
    // Start clean: the terminal may be bigger than the screen, and may show
    // anything outside it.
    out += "\x1b[0m\x1b[H\x1b[2J";
    sgr_ = -1;
    termX_ = termY_ = 1;
    tooSmall_ = false;
  }
  bool show =
      s.cursorType != 0 && s.curY >= 1 && s.curY <= rows && s.curX >= 1 && s.curX <= ScreenCols;
  CollectRuns(s, rows);
  Plan plan = OrderRuns(show ? s.curX : -1, s.curY);
  EmitRuns(s, plan, out);
  valid_ = true;
  seen_ = s.writes;
  PlaceCursor(s, show, out);
}

}  // namespace qw
