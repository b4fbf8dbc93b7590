#include "term/renderer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/cp437.h"

namespace qw {

namespace {

// Decimal digits of n >= 0.
inline int Digits(int n) {
  if (n < 10) return 1;
  if (n < 100) return 2;
  int d = 3;
  for (n /= 1000; n > 0; n /= 10) ++d;
  return d;
}

// Every place and distance on the screen has one or two digits.
static_assert(ScreenCols < 100 && ScreenRows < 100);
inline int ScreenDigits(int n) { return 1 + (n >= 10); }

// n >= 0 in decimal at p; the end.
inline char* PutInt(char* p, int n) {
  int d = Digits(n);
  for (int k = d - 1; k >= 0; --k) {
    p[k] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return p + d;
}

inline char* PutCsi(char* p) {
  p[0] = '\x1b';
  p[1] = '[';
  return p + 2;
}

// CSI n <final>, with n left out when it is 1 (the default).
inline char* PutCsiN(char* p, int n, char final) {
  p = PutCsi(p);
  if (n != 1) p = PutInt(p, n);
  *p = final;
  return p + 1;
}

inline char* PutCup(char* p, int x, int y) {
  p = PutCsi(p);
  if (y != 1 || x != 1) p = PutInt(p, y);
  if (x != 1) {
    *p++ = ';';
    p = PutInt(p, x);
  }
  *p = 'H';
  return p + 1;
}

// The lengths of the two forms above, for places and distances on the
// screen.
constexpr int CsiNLen(int n) { return n == 1 ? 3 : n < 10 ? 4 : 5; }
inline int CupLen(int x, int y) {
  return 3 + (x != 1 ? 1 + ScreenDigits(x) + ScreenDigits(y) : y != 1 ? ScreenDigits(y) : 0);
}

// The parts of a relative move by a distance on the screen: vertical, line
// feeds (down, same column, as there is no output processing) or CUU/CUD;
// horizontal, CUF, backspaces or CUB.
int VertLen(int dy) {
  if (dy > 0 && dy <= 2) return dy;
  return dy == 0 ? 0 : CsiNLen(dy < 0 ? -dy : dy);
}
int HorizLen(int dx) {
  if (dx < 0 && dx >= -3) return -dx;
  return dx == 0 ? 0 : CsiNLen(dx < 0 ? -dx : dx);
}

inline bool Ascii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// The glyph of a cell at p, in UTF-8; the end.
char* PutGlyph(char* p, unsigned char c) {
  if (Ascii(c)) {
    *p = static_cast<char>(c);
    return p + 1;
  }
  std::string s;
  AppendUtf8(s, Cp437ToUnicode(c));
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

int GlyphLen(unsigned char c) {
  if (Ascii(c)) return 1;
  char32_t cp = Cp437ToUnicode(c);
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

inline std::uint16_t Load16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr int RowBytes = ScreenCols * 2;

// Whether two rows of cells differ; if they do, the first and the last
// cell (from 0) in which they do.
bool ChangedSpan(const unsigned char* want, const unsigned char* have, int& first, int& last) {
#if defined(__SSE2__)
  // Thirty-two bytes (sixteen cells) at a time: a mask of the bytes that
  // differ.
  static_assert(RowBytes % 32 == 0);
  constexpr int Chunks = RowBytes / 32;
  auto load = [](const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  auto differ = [&](int k) {
    __m128i lo = _mm_cmpeq_epi8(load(want + 32 * k), load(have + 32 * k));
    __m128i hi = _mm_cmpeq_epi8(load(want + 32 * k + 16), load(have + 32 * k + 16));
    return ~(static_cast<unsigned>(_mm_movemask_epi8(lo)) |
             static_cast<unsigned>(_mm_movemask_epi8(hi)) << 16);
  };
  auto same = [&](int k) {
    __m128i lo = _mm_cmpeq_epi8(load(want + 32 * k), load(have + 32 * k));
    __m128i hi = _mm_cmpeq_epi8(load(want + 32 * k + 16), load(have + 32 * k + 16));
    return _mm_movemask_epi8(_mm_and_si128(lo, hi)) == 0xFFFF;
  };
  int k = 0;
  while (k < Chunks && same(k)) ++k;
  if (k == Chunks) return false;
  first = 16 * k + std::countr_zero(differ(k)) / 2;
  k = Chunks - 1;
  while (same(k)) --k;
  last = 16 * k + (31 - std::countl_zero(differ(k))) / 2;
  return true;
#else
  if (std::memcmp(want, have, RowBytes) == 0) return false;
  first = 0;
  while (Load16(want + 2 * first) == Load16(have + 2 * first)) ++first;
  last = ScreenCols - 1;
  while (Load16(want + 2 * last) == Load16(have + 2 * last)) --last;
  return true;
#endif
}

// The fewest of one glyph that the erase or the repeat can write in fewer
// bytes: five blanks erased at a row's end ("CSI 5 X"), three box lines
// repeated (3 + "CSI 2 b" against 9 bytes).
inline int StretchMin(unsigned char c) { return Ascii(c) || c == 0 ? 5 : 3; }

// The terminal's save and restore of its cursor and rendition.
constexpr int SaveRestoreLen = 4;

// A cost no order reaches.
constexpr int Never = INT_MAX / 4;

// How a monochrome screen shows an attribute: bold (bright foreground),
// reverse video (a background that is not black), blink.
constexpr int MonoBold = 1, MonoReverse = 2, MonoBlink = 4;
inline int MonoLook(int attr) {
  return ((attr & 0x08) ? MonoBold : 0) | ((attr & 0x70) ? MonoReverse : 0) |
         ((attr & 0x80) ? MonoBlink : 0);
}

// An SGR sequence being written: parameters separated by ';'.
struct SgrWriter {
  char* p;
  bool first = true;
  void Code(int n) {
    if (!first) *p++ = ';';
    first = false;
    p = PutInt(p, n);
  }
  // 38;2;R;G;B or 48;2;R;G;B
  void Rgb(int lead, int c) {
    std::uint32_t v = PcColourRgb(c);
    Code(lead);
    p[0] = ';';
    p[1] = '2';
    p[2] = ';';
    p = PutInt(p + 3, static_cast<int>(v >> 16));
    *p++ = ';';
    p = PutInt(p, static_cast<int>((v >> 8) & 0xFF));
    *p++ = ';';
    p = PutInt(p, static_cast<int>(v & 0xFF));
  }
};

// Bytes of "38;2;R;G;B" for a PC colour.
int RgbLen(int c) {
  std::uint32_t v = PcColourRgb(c);
  return 7 + Digits(static_cast<int>(v >> 16)) + Digits(static_cast<int>((v >> 8) & 0xFF)) +
         Digits(static_cast<int>(v & 0xFF));
}

}  // namespace

void Renderer::SetSize(int cols, int rows) {
  if (cols == cols_ && rows == rows_) return;
  bool whole = ShownRows() == ScreenRows;
  cols_ = cols;
  rows_ = rows;
  // A terminal that keeps its cells still shows the whole screen where it
  // was, when it showed it before and shows it now: nothing of it was lost.
  // (A terminal that loses its bottom row scrolls the rest up to keep the
  // cursor on the screen: from 25 rows to 24 it is drawn again.) The cursor
  // may have been moved.
  if (caps_.keepsCells && valid_ && !tooSmall_ && whole && ShownRows() == ScreenRows) {
    termX_ = termY_ = -1;
    return;
  }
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

char* Renderer::AttrBytes(int from, unsigned char attr, char* p) const {
  if (from == attr) return p;
  if (caps_.colours == 0) {
    // No colour sequence at all: only the attributes every terminal has.
    int to = MonoLook(attr), was = from >= 0 ? MonoLook(from) : -1;
    if (to == was) return p;
    SgrWriter w{PutCsi(p)};
    if (was < 0) {
      w.Code(0);
      was = 0;
    }
    if ((to ^ was) & MonoBold) w.Code(to & MonoBold ? 1 : 22);
    if ((to ^ was) & MonoBlink) w.Code(to & MonoBlink ? 5 : 25);
    if ((to ^ was) & MonoReverse) w.Code(to & MonoReverse ? 7 : 27);
    *w.p = 'm';
    return w.p + 1;
  }
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  bool blink = (attr & 0x80) != 0;
  bool known = from >= 0;
  int oldFg = from & 0x0F, oldBg = (from >> 4) & 0x07;
  bool oldBlink = (from & 0x80) != 0;
  bool eight = caps_.colours < 16 && !caps_.truecolor;
  bool bold = eight && fg >= 8;
  bool oldBold = eight && oldFg >= 8;
  // On eight colours a bright colour is its dark form in bold: only the
  // colour number the terminal sees counts (the PC colour's low three bits
  // make the terminal's).
  bool fgChanged = eight ? ((fg ^ oldFg) & 7) != 0 : fg != oldFg;

  SgrWriter w{PutCsi(p)};
  if (!known) w.Code(0);
  if ((!known && blink) || (known && blink != oldBlink)) w.Code(blink ? 5 : 25);
  if ((!known && bold) || (known && bold != oldBold)) w.Code(bold ? 1 : 22);
  if (!known || fgChanged) {
    int ansi = PcColourToAnsi(fg);
    if (caps_.truecolor)
      w.Rgb(38, fg);
    else if (ansi < 8 || eight)
      w.Code(30 + (ansi & 7));
    else
      w.Code(90 + ansi - 8);
  }
  if (!known || bg != oldBg) {
    if (caps_.truecolor)
      w.Rgb(48, bg);
    else
      w.Code(40 + PcColourToAnsi(bg));
  }
  *w.p = 'm';
  return w.p + 1;
}

// What AttrBytes writes, counted: CSI and 'm', and each parameter with a
// ';' (one fewer than there are parameters, and there is always one).
int Renderer::AttrLen(int from, unsigned char attr) const {
  if (from == attr) return 0;
  int len = 2;
  if (caps_.colours == 0) {
    int to = MonoLook(attr), was = from >= 0 ? MonoLook(from) : -1;
    if (to == was) return 0;
    if (was < 0) {
      len += 2;  // 0
      was = 0;
    }
    int d = to ^ was;
    if (d & MonoBold) len += to & MonoBold ? 2 : 3;        // 1 or 22
    if (d & MonoBlink) len += to & MonoBlink ? 2 : 3;      // 5 or 25
    if (d & MonoReverse) len += to & MonoReverse ? 2 : 3;  // 7 or 27
    return len;
  }
  bool eight = caps_.colours < 16 && !caps_.truecolor;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (from < 0) {
    len += 2;                              // 0
    if (attr & 0x80) len += 2;             // 5
    if (eight && (attr & 0x08)) len += 2;  // 1
    if (caps_.truecolor) return len + RgbLen(fg) + 1 + RgbLen(bg) + 1;
    return len + 6;  // 3x and 4x (or 9x)
  }
  int d = from ^ attr;
  if (d & 0x80) len += attr & 0x80 ? 2 : 3;  // 5 or 25
  if (eight) {
    if (d & 0x08) len += attr & 0x08 ? 2 : 3;  // 1 or 22
    if (d & 0x07) len += 3;                    // 3x
  } else if (d & 0x0F) {
    len += caps_.truecolor ? RgbLen(fg) + 1 : 3;  // 3x or 9x
  }
  if (d & 0x70) len += caps_.truecolor ? RgbLen(bg) + 1 : 3;  // 4x
  return len;
}

char* Renderer::SetAttr(unsigned char attr, char* p) {
  if (sgr_ == attr) return p;
  p = AttrBytes(sgr_, attr, p);
  sgr_ = attr;
  return p;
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
    int vert = VertLen(y - fromY);
    auto horiz = [&](int from, bool& again) {
      int dx = x - from;
      again = false;
      int cuf = HorizLen(dx);
      // Each cell written again is a byte at least.
      if (dx > 0 && dx < cuf && rewrite) {
        int rw = RewriteCost(from, x, y, sgr_);
        if (rw >= 0 && rw < cuf) {
          again = true;
          return rw;
        }
      }
      return cuf;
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

char* Renderer::MoveBytes(int fromX, int fromY, int x, int y, bool rewrite, char* p) const {
  Move m = PlanMove(fromX, fromY, x, y, rewrite);
  if (m.kind == Move::None) return p;
  if (m.kind == Move::Cup) return PutCup(p, x, y);
  int dy = y - fromY;
  if (dy > 0 && dy <= 2) {
    for (int k = 0; k < dy; ++k) *p++ = '\n';
  } else if (dy > 0) {
    p = PutCsiN(p, dy, 'B');
  } else if (dy < 0) {
    p = PutCsiN(p, -dy, 'A');
  }
  int from = fromX;
  if (m.kind == Move::Return) {
    *p++ = '\r';
    from = 1;
  }
  int dx = x - from;
  if (dx > 0 && m.again) {
    for (int cx = from; cx < x; ++cx) p = PutGlyph(p, shown_[y - 1][cx - 1][0]);
  } else if (dx > 0) {
    p = PutCsiN(p, dx, 'C');
  } else if (dx < 0) {
    if (-dx <= 3)
      for (int k = 0; k < -dx; ++k) *p++ = '\b';
    else
      p = PutCsiN(p, -dx, 'D');
  }
  return p;
}

char* Renderer::MoveTo(int x, int y, char* p) {
  if (termX_ == x && termY_ == y) return p;
  p = MoveBytes(termX_, termY_, x, y, true, p);
  termX_ = x;
  termY_ = y;
  return p;
}

Renderer::Plan Renderer::OrderRuns(int cursorX, int cursorY) const {
  int n = static_cast<int>(runs_.size());
  if (n < 1 || n > MaxOrdered) return Plan{};
  return CheapestOrder(CountCosts(cursorX, cursorY));
}

Renderer::Costs Renderer::CountCosts(int cursorX, int cursorY) const {
  Costs c;
  c.runs = static_cast<int>(runs_.size());
  // The terminal's cursor (-1: unknown, in the pending wrap after the last
  // column) and rendition in each state.
  struct Term {
    int x, y, attr;
  } state[MaxOrdered + 1];
  state[0] = {termX_, termY_, sgr_};
  for (int i = 0; i < c.runs; ++i) {
    const Run& r = runs_[static_cast<std::size_t>(i)];
    bool known = r.x1 < ScreenCols;
    state[i + 1] = {known ? r.x1 + 1 : -1, known ? r.y : -1, r.attr};
  }
  // A position the terminal may hold in its pending wrap is not saved.
  bool saves = caps_.saveRestore && cursorX > 0;
  for (int s = 0; s <= c.runs; ++s) {
    const Term& t = state[s];
    c.end[s] = cursorX > 0 ? PlanMove(t.x, t.y, cursorX, cursorY, false).len : 0;
    c.back[s] = saves && t.x > 0 && t.y > 0 ? SaveRestoreLen + c.end[s] : Never;
    for (int j = 0; j < c.runs; ++j) {
      const Run& r = runs_[static_cast<std::size_t>(j)];
      if (s != j + 1)
        c.step[s][j] = PlanMove(t.x, t.y, r.x0, r.y, false).len + AttrLen(t.attr, r.attr);
    }
  }
  return c;
}

Renderer::Plan Renderer::CheapestOrder(const Costs& costs) {
  // Every order, in lexicographic order, keeping the first of the cheapest.
  struct Search {
    explicit Search(const Costs& costs) : c(costs) {}
    const Costs& c;
    Plan plan;
    int best = Never;
    int order[MaxOrdered] = {};
    bool used[MaxOrdered] = {};
    // depth: runs placed; state: the terminal's after them; cost: their
    // moves and colour changes; save, saveAt: the cheapest way back by a
    // restore from a save before one of them or before the next, and where.
    void Visit(int depth, int state, int cost, int save, int saveAt) {
      if (depth >= MaxOrdered) return;  // (never: depth < runs)
      if (c.back[state] < save) {
        save = c.back[state];
        saveAt = depth;
      }
      for (int j = 0; j < c.runs; ++j) {
        if (used[j]) continue;
        int sum = cost + c.step[state][j];
        order[depth] = j;
        if (depth + 1 < c.runs) {
          used[j] = true;
          Visit(depth + 1, j + 1, sum, save, saveAt);
          used[j] = false;
          continue;
        }
        int tail = c.end[j + 1], at = -1;
        if (save < tail) {
          tail = save;
          at = saveAt;
        }
        if (sum + tail < best) {
          best = sum + tail;
          std::copy(order, order + c.runs, plan.order);
          plan.savePoint = at;
        }
      }
    }
  } search(costs);
  search.Visit(0, 0, 0, Never, -1);
  return search.plan;
}

void Renderer::CollectRuns(const ConsoleState& s, int rows) {
  runs_.clear();
  // Rows not written since the last frame are as shown (a count below the
  // one seen is another screen: every row is compared then).
  int todo[ScreenRows], count = 0;
  if (valid_ && s.writes >= seen_) {
    const unsigned long long seen = seen_;
    for (int y = 0; y < ScreenRows; ++y) {
      todo[count] = y;
      count += s.changedAt[y] > seen;
    }
    if (count > 0 && todo[count - 1] >= rows) --count;  // row 25 on 24 rows
  } else {
    for (int y = 0; y < rows; ++y) todo[count++] = y;
  }
  for (int k = 0; k < count; ++k) {
    int y = todo[k];
    const unsigned char* want = s.cells[y][0];
    if (!valid_) {
      // Every cell, in runs of one attribute.
      for (int x = 0; x < ScreenCols;) {
        unsigned char attr = want[2 * x + 1];
        int x0 = x++;
        while (x < ScreenCols && want[2 * x + 1] == attr) ++x;
        runs_.push_back(Run{y + 1, x0 + 1, x, attr});
      }
      continue;
    }
    // Most rows written are as shown; in the others, the cells before the
    // first change and after the last are.
    const unsigned char* have = shown_[y][0];
    int first, last;
    if (!ChangedSpan(want, have, first, last)) continue;
    auto same = [&](int x) { return Load16(want + 2 * x) == Load16(have + 2 * x); };
    for (int x = first; x <= last;) {
      // A run: the changed cells from here in this cell's attribute, then
      // the unchanged cells up to the next change.
      unsigned char attr = want[2 * x + 1];
      int x0 = x++;
      while (x <= last && want[2 * x + 1] == attr && !same(x)) ++x;
      runs_.push_back(Run{y + 1, x0 + 1, x, attr});
      while (x <= last && same(x)) ++x;
    }
  }
}

void Renderer::EmitRuns(const ConsoleState& s, const Plan& plan, std::string& out) {
  int n = static_cast<int>(runs_.size());
  // The k-th run to write: in the planned order where the runs were few
  // enough to plan, else as collected.
  auto at = [&](int k) { return n <= MaxOrdered ? plan.order[k] : k; };
  int savedX = -1, savedY = -1, savedSgr = -1;
  // The runs' bytes are gathered (a keystroke's few runs go out in one
  // append) and appended whenever another run might not fit.
  constexpr int RunMax = 2 + MaxMoveBytes + MaxAttrBytes + 3 * ScreenCols;
  char buf[MaxOrdered * RunMax + 2];
  char* p = buf;
  for (int k = 0; k < n; ++k) {
    if (p - buf > (MaxOrdered - 1) * RunMax) {
      out.append(buf, static_cast<std::size_t>(p - buf));
      p = buf;
    }
    // A run's bytes: the save, the move, the colour change, the glyphs.
    if (k == plan.savePoint) {
      p[0] = '\x1b';
      p[1] = '7';
      p += 2;
      savedX = termX_;
      savedY = termY_;
      savedSgr = sgr_;
    }
    const Run& r = runs_[static_cast<std::size_t>(at(k))];
    p = MoveTo(r.x0, r.y, p);
    p = SetAttr(r.attr, p);
    // The erase and the repeat pay for three of one glyph at the least (a
    // typed key's run is one cell, written here).
    if (r.x1 - r.x0 >= 2 && (caps_.ech || caps_.rep) && HasStretch(s, r)) [[unlikely]] {
      bool moveOn = k + 1 < n && runs_[static_cast<std::size_t>(at(k + 1))].y == r.y;
      p = RunGlyphs(s, r, moveOn, p);
      continue;
    }
    const unsigned char* want = s.cells[r.y - 1][r.x0 - 1];
    unsigned char* shown = shown_[r.y - 1][r.x0 - 1];
    for (int c = 0; c <= r.x1 - r.x0; ++c) {
      p = PutGlyph(p, want[2 * c]);
      std::memcpy(shown + 2 * c, want + 2 * c, 2);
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
    p[0] = '\x1b';
    p[1] = '8';
    p += 2;
    termX_ = savedX;
    termY_ = savedY;
    sgr_ = savedSgr;
  }
  out.append(buf, static_cast<std::size_t>(p - buf));
}

bool Renderer::HasStretch(const ConsoleState& s, const Run& r) {
  const unsigned char* cells = s.cells[r.y - 1][r.x0 - 1];
  for (int c = 1, same = 0; c <= r.x1 - r.x0; ++c) {
    if (cells[2 * c] != cells[2 * c - 2])
      same = 0;
    else if (++same >= StretchMin(cells[2 * c]) - 1)
      return true;
  }
  return false;
}

bool Renderer::Erasable(unsigned char attr) const {
  if (caps_.colours == 0 || (attr & 0x80)) return false;
  bool eight = caps_.colours < 16 && !caps_.truecolor;
  return !(eight && (attr & 0x08));
}

[[gnu::noinline]] char* Renderer::RunGlyphs(const ConsoleState& s, const Run& r, bool moveOn,
                                            char* p) {
  const unsigned char* want = s.cells[r.y - 1][r.x0 - 1];
  std::memcpy(shown_[r.y - 1][r.x0 - 1], want, static_cast<std::size_t>(2 * (r.x1 - r.x0 + 1)));
  int n = r.x1 - r.x0 + 1;
  int endX = r.x1 + 1;  // where the cursor is left
  bool erase = caps_.ech && caps_.bce && Erasable(r.attr);
  for (int c = 0; c < n;) {
    // A stretch of one glyph: written out, erased (blanks: the cursor
    // stays, and is moved on if more follows), or written once and
    // repeated, the repeat never reaching the terminal's last column
    // (where terminals differ on the pending wrap); one too short to pay
    // is written out.
    unsigned char g = want[2 * c];
    int k = 1;
    while (c + k < n && want[2 * (c + k)] == g) ++k;
    // An erase that ends the run leaves the cursor at its start, which
    // the next move starts from as well (the next run is on another row,
    // or the cursor goes where it shows); before more of this row the
    // cursor is moved on.
    bool rowEnd = c + k == n && !moveOn;
    int len = GlyphLen(g), best = k * len;
    int reach = r.x0 + c + k - 1 >= cols_ ? k - 1 : k;  // cells the repeat may cover
    enum { Write, Erase, Repeat } how = Write;
    if (k >= StretchMin(g)) {
      if (erase && (g == ' ' || g == 0)) {
        int cost = CsiNLen(k) + (rowEnd ? 0 : CsiNLen(k));
        if (cost < best) {
          best = cost;
          how = Erase;
        }
      }
      if (caps_.rep && reach >= 2 && len + CsiNLen(reach - 1) + (k - reach) * len < best)
        how = Repeat;
    }
    if (how == Erase) {
      p = PutCsiN(p, k, 'X');
      if (rowEnd)
        endX = r.x0 + c;
      else
        p = PutCsiN(p, k, 'C');
    } else if (how == Repeat) {
      p = PutGlyph(p, g);
      p = PutCsiN(p, reach - 1, 'b');
      for (int m = reach; m < k; ++m) p = PutGlyph(p, g);
    } else {
      for (int m = 0; m < k; ++m) p = PutGlyph(p, g);
    }
    c += k;
  }
  // The last column leaves the cursor in the terminal's pending-wrap
  // state: its position is then best not assumed.
  if (endX <= ScreenCols) {
    termX_ = endX;
  } else {
    termX_ = termY_ = -1;
  }
  return p;
}

bool Renderer::EraseInColour(const ConsoleState& s, int rows, std::string& out) {
  if (!caps_.bce) return false;
  bool wider = cols_ > ScreenCols, taller = rows_ > rows;
  int count[256] = {};
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < ScreenCols; ++x)
      if (s.cells[y][x][0] == ' ' || s.cells[y][x][0] == 0) ++count[s.cells[y][x][1]];
  int best = -1;
  for (int a = 0; a < 256; ++a)
    if (Erasable(static_cast<unsigned char>(a)) && (best < 0 || count[a] > count[best])) best = a;
  // The erase costs a colour change and six bytes more than the default
  // one; on a bigger terminal, the rest is erased again in the default
  // colours (four bytes a row).
  if (best < 0 || count[best] < (wider || taller ? 160 : 16)) return false;
  auto attr = static_cast<unsigned char>(best);
  char buf[MaxAttrBytes + 7];
  char* p = AttrBytes(-1, attr, buf);
  std::memcpy(p, "\x1b[H\x1b[2J", 7);
  out.append(buf, static_cast<std::size_t>(p + 7 - buf));
  sgr_ = attr;
  termX_ = termY_ = 1;
  if (wider || taller) {
    // Right of the screen, row by row (a line feed keeps the column), then
    // below it; the cursor is then left wherever that ended.
    out += "\x1b[0m";
    if (wider) {
      out += "\x1b[1;81H\x1b[K";
      for (int y = 2; y <= rows; ++y) out += "\n\x1b[K";
      if (taller) out += "\n\r\x1b[J";
    } else {
      char cup[MaxMoveBytes];
      out.append(cup, static_cast<std::size_t>(PutCup(cup, 1, rows + 1) - cup));
      out += "\x1b[J";
    }
    sgr_ = -1;
    termX_ = termY_ = -1;
  }
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < ScreenCols; ++x) {
      shown_[y][x][0] = ' ';
      shown_[y][x][1] = attr;
    }
  valid_ = true;
  seen_ = ~0ULL;  // every row compared with the erased screen
  return true;
}

void Renderer::PlaceCursor(const ConsoleState& s, bool show, std::string& out) {
  char move[MaxMoveBytes];
  if (show) out.append(move, static_cast<std::size_t>(MoveTo(s.curX, s.curY, move) - move));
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
    // anything outside it. Where it is the screen's size and has bce, the
    // erase gives most blanks already.
    tooSmall_ = false;
    valid_ = false;
    if (!EraseInColour(s, rows, out)) {
      out += "\x1b[0m\x1b[H\x1b[2J";
      sgr_ = -1;
      termX_ = termY_ = 1;
    }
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
