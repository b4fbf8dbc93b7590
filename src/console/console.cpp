#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/keys.h"
#include "rescue/rescue.h"

namespace qw {

ConsoleState Con;

namespace {

ConsoleBackend* backend = nullptr;
// Standard input: characters of typed lines not yet taken by a read.
std::string pending;

unsigned char* CellAt(int x, int y) { return Con.cells[y - 1][x - 1]; }

// Every write to the cells marks its row.
void Mark(int y) { Con.changedAt[y - 1] = ++Con.writes; }

void BlankRow(int y, int left, int right, unsigned char attr) {
  Mark(y);
  for (int x = left; x <= right; ++x) {
    CellAt(x, y)[0] = ' ';
    CellAt(x, y)[1] = attr;
  }
}

// Scroll the rectangle up by one row; the bottom row becomes blanks.
void ScrollUp(int left, int top, int right, int bottom, unsigned char attr) {
  for (int y = top; y < bottom; ++y) {
    Mark(y);
    std::memmove(CellAt(left, y), CellAt(left, y + 1),
                 static_cast<std::size_t>(right - left + 1) * 2);
  }
  BlankRow(bottom, left, right, attr);
}

// Down one row inside the rectangle; past its bottom row the rectangle
// scrolls up one. The new bottom row takes attribute attr, or with attr < 0
// the colours of the row it replaces.
void LineFeed(int left, int top, int right, int bottom, int attr) {
  if (Con.curY < bottom) {
    ++Con.curY;
    return;
  }
  ScrollUp(left, top, right, bottom,
           static_cast<unsigned char>(attr < 0 ? CellAt(left, bottom)[1] : attr));
}

// On to the next cell after a character; past the right edge, the start of
// the next row.
void Advance(int left, int top, int right, int bottom, int attr) {
  if (++Con.curX > right) {
    Con.curX = left;
    LineFeed(left, top, right, bottom, attr);
  }
}

// Format into a string (no fixed-size truncation).
std::string Format(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (n < static_cast<int>(sizeof small)) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, args);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// Format fmt as the C library would and hand the text to put in one run;
// the number of characters. The plain conversions, %d, %s, %c and %% (no
// flags, width or precision: the forms the program's texts use), are done
// here, since the screen's counters are written on every key; a format with
// anything else, or a text longer than the buffer, goes to vsnprintf.
template <class Put>
int Emit(const char* fmt, va_list args, Put put) {
  va_list again;
  va_copy(again, args);
  unsigned char out[256];
  std::size_t len = 0;
  bool plain = true;
  for (const char* f = fmt; *f; ++f) {
    if (*f != '%') {
      if (len == sizeof out) {
        plain = false;
        break;
      }
      out[len++] = static_cast<unsigned char>(*f);
      continue;
    }
    char digits[12];
    const char* s = digits;
    std::size_t n = 1;
    switch (*++f) {
      case 'd': {
        int v = va_arg(args, int);
        char* start = digits + sizeof digits;
        unsigned u = v < 0 ? 0U - static_cast<unsigned>(v) : static_cast<unsigned>(v);
        do {
          *--start = static_cast<char>('0' + u % 10);
          u /= 10;
        } while (u != 0);
        if (v < 0) *--start = '-';
        s = start;
        n = static_cast<std::size_t>(digits + sizeof digits - start);
        break;
      }
      case 's':
        s = va_arg(args, const char*);
        if (s == nullptr) s = "(null)";
        n = std::strlen(s);
        break;
      case 'c':
        digits[0] = static_cast<char>(va_arg(args, int));
        break;
      case '%':
        digits[0] = '%';
        break;
      default:
        plain = false;
        break;
    }
    if (!plain || n > sizeof out - len) {
      plain = false;
      break;
    }
    for (std::size_t at = 0; at < n; ++at) out[len + at] = static_cast<unsigned char>(s[at]);
    len += n;
  }
  if (plain) {
    va_end(again);
    if (len > 0) put(out, len);
    return static_cast<int>(len);
  }
  std::string formatted = Format(fmt, again);
  va_end(again);
  put(reinterpret_cast<const unsigned char*>(formatted.data()), formatted.size());
  return static_cast<int>(formatted.size());
}

// The characters that standard output and putch take as controls rather
// than write into a cell: bell, backspace, line feed, carriage return.
bool IsControl(unsigned char c) { return c == '\a' || c == '\b' || c == '\n' || c == '\r'; }

// One control character of standard output.
void StdoutControl(unsigned char c) {
  switch (c) {
    case '\a':
      backend->Beep();
      return;
    case '\r':
      Con.curX = 1;
      return;
    case '\n':
      Con.curX = 1;
      LineFeed(1, 1, ScreenCols, ScreenRows, -1);
      return;
    default:  // '\b'
      if (Con.curX > 1) --Con.curX;
      return;
  }
}

// Standard output at the cursor, keeping the cells' colours, whatever the
// window: the characters up to the screen's right edge or the next control
// are written in one go, then the cursor goes on as it would after each.
void StdoutRun(const unsigned char* s, std::size_t n) {
  while (n > 0) {
    if (IsControl(*s)) {
      StdoutControl(*s);
      ++s;
      --n;
      continue;
    }
    if (Con.curX > ScreenCols) {  // set past the edge from outside: the next row
      Con.curX = 1;
      LineFeed(1, 1, ScreenCols, ScreenRows, -1);
    }
    std::size_t room = static_cast<std::size_t>(ScreenCols - Con.curX + 1);
    std::size_t last = n < room ? n : room;
    unsigned char* cell = CellAt(Con.curX, Con.curY);
    Mark(Con.curY);
    std::size_t k = 0;
    for (; k < last && !IsControl(s[k]); ++k) cell[2 * k] = s[k];
    s += k;
    n -= k;
    Con.curX += static_cast<int>(k);
    if (Con.curX > ScreenCols) {
      Con.curX = 1;
      LineFeed(1, 1, ScreenCols, ScreenRows, -1);
    }
  }
}

// A cursor left outside the current window (by standard output) comes back
// to the window's top left before a character is written inside it.
void IntoWindow() {
  if (Con.curX < Con.winLeft || Con.curX > Con.winRight || Con.curY < Con.winTop ||
      Con.curY > Con.winBottom) {
    Con.curX = Con.winLeft;
    Con.curY = Con.winTop;
  }
}

// The echo of a typed line: like standard output it keeps the colours in the
// cells, but it stays inside the current window (wrapping at its right edge,
// scrolling it at its bottom), so a long answer cannot spill over the frame.
void EchoChar(unsigned char c) {
  IntoWindow();
  Mark(Con.curY);
  CellAt(Con.curX, Con.curY)[0] = c;
  Advance(Con.winLeft, Con.winTop, Con.winRight, Con.winBottom, -1);
}

// Take back the last echoed character.
void EchoRubOut() {
  if (Con.curX > Con.winLeft) {
    --Con.curX;
  } else if (Con.curY > Con.winTop) {
    Con.curX = Con.winRight;
    --Con.curY;
  } else {
    return;
  }
  Mark(Con.curY);
  CellAt(Con.curX, Con.curY)[0] = ' ';
}

// Type one line at the cursor into standard input.
void ReadLine() {
  std::string line;
  for (;;) {
    int key = bioskey(0);
    unsigned char c = static_cast<unsigned char>(key & 0xFF);
    if (c == '\r') {
      // The line ends: the cursor goes to the start of the next row.
      Con.curX = Con.winLeft;
      if (Con.curY < Con.winBottom) ++Con.curY;
      break;
    }
    if (c == '\b') {
      if (!line.empty()) {
        line.pop_back();
        EchoRubOut();
      }
      continue;
    }
    if (c == 0x1B) {  // Esc abandons what was typed on the line
      while (!line.empty()) {
        line.pop_back();
        EchoRubOut();
      }
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;  // extended and control keys
    if (static_cast<int>(line.size()) >= StdinLineMax) {
      backend->Beep();
      continue;
    }
    line.push_back(static_cast<char>(c));
    EchoChar(c);
  }
  pending += line;
  pending.push_back('\n');
}

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skip blanks and line ends, typing more lines while nothing else is left.
void SkipSpace() {
  for (;;) {
    std::size_t n = 0;
    while (n < pending.size() && IsSpace(static_cast<unsigned char>(pending[n]))) ++n;
    pending.erase(0, n);
    if (!pending.empty()) return;
    ReadLine();
  }
}

// The next character of standard input, typing a line when none is left.
unsigned char PeekChar() {
  if (pending.empty()) ReadLine();
  return static_cast<unsigned char>(pending[0]);
}

}  // namespace

void MarkRows(int top, int bottom) {
  if (top < 1) top = 1;
  if (bottom > ScreenRows) bottom = ScreenRows;
  for (int y = top; y <= bottom; ++y) Mark(y);
}

void ConsoleStart(ConsoleBackend* b) {
  backend = b;
  rescue::Reset();
  for (int y = 1; y <= ScreenRows; ++y) BlankRow(y, 1, ScreenCols, 0x07);
  Con.winLeft = 1;
  Con.winTop = 1;
  Con.winRight = ScreenCols;
  Con.winBottom = ScreenRows;
  Con.curX = 1;
  Con.curY = 1;
  Con.attr = static_cast<unsigned char>(CellAt(1, 1)[1] & 0x7F);
  Con.cursorType = 2;
  Con.kbFlags = 0;
  pending.clear();
}

void window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > ScreenCols || bottom > ScreenRows || left > right ||
      top > bottom)
    return;
  Con.winLeft = left;
  Con.winTop = top;
  Con.winRight = right;
  Con.winBottom = bottom;
  Con.curX = left;
  Con.curY = top;
}

SavedWindow SaveWindow() { return {Con.winLeft, Con.winTop, Con.winRight, Con.winBottom}; }

void RestoreWindow(const SavedWindow& w) {
  int x = Con.curX, y = Con.curY;
  window(w.left, w.top, w.right, w.bottom);
  Con.curX = x;
  Con.curY = y;
}

void gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > Con.winRight - Con.winLeft + 1 || y > Con.winBottom - Con.winTop + 1)
    return;
  Con.curX = Con.winLeft + x - 1;
  Con.curY = Con.winTop + y - 1;
}

int wherex() { return Con.curX - Con.winLeft + 1; }
int wherey() { return Con.curY - Con.winTop + 1; }

namespace {

// One control character for putch, inside the current window.
void PutControl(unsigned char c) {
  switch (c) {
    case '\a':
      backend->Beep();
      return;
    case '\r':
      Con.curX = Con.winLeft;
      return;
    case '\b':
      if (Con.curX > Con.winLeft) --Con.curX;
      return;
    default:  // '\n'
      LineFeed(Con.winLeft, Con.winTop, Con.winRight, Con.winBottom, Con.attr);
      return;
  }
}

// putch's characters in the current attribute, inside the current window:
// the characters up to the window's right edge or the next control are
// written in one go, then the cursor goes on as it would after each.
void PutRun(const unsigned char* s, std::size_t n) {
  while (n > 0) {
    if (IsControl(*s)) {
      PutControl(*s);
      ++s;
      --n;
      continue;
    }
    IntoWindow();
    std::size_t room = static_cast<std::size_t>(Con.winRight - Con.curX + 1);
    std::size_t last = n < room ? n : room;
    unsigned char* cell = CellAt(Con.curX, Con.curY);
    Mark(Con.curY);
    std::size_t k = 0;
    for (; k < last && !IsControl(s[k]); ++k) {
      cell[2 * k] = s[k];
      cell[2 * k + 1] = Con.attr;
    }
    s += k;
    n -= k;
    Con.curX += static_cast<int>(k);
    if (Con.curX > Con.winRight) {
      Con.curX = Con.winLeft;
      LineFeed(Con.winLeft, Con.winTop, Con.winRight, Con.winBottom, Con.attr);
    }
  }
}

}  // namespace

int putch(int ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  PutRun(&c, 1);
  return ch;
}

int cprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = Emit(fmt, args, PutRun);
  va_end(args);
  return n;
}

void clrscr() {
  for (int y = Con.winTop; y <= Con.winBottom; ++y)
    BlankRow(y, Con.winLeft, Con.winRight, Con.attr);
  Con.curX = Con.winLeft;
  Con.curY = Con.winTop;
}

void clreol() {
  if (Con.curY < Con.winTop || Con.curY > Con.winBottom || Con.curX < Con.winLeft ||
      Con.curX > Con.winRight)
    return;
  BlankRow(Con.curY, Con.curX, Con.winRight, Con.attr);
}

void insline() {
  if (Con.curY < Con.winTop || Con.curY > Con.winBottom) return;
  std::size_t width = static_cast<std::size_t>(Con.winRight - Con.winLeft + 1) * 2;
  for (int y = Con.winBottom; y > Con.curY; --y) {
    Mark(y);
    std::memmove(CellAt(Con.winLeft, y), CellAt(Con.winLeft, y - 1), width);
  }
  BlankRow(Con.curY, Con.winLeft, Con.winRight, Con.attr);
}

void textattr(int attribute) { Con.attr = static_cast<unsigned char>(attribute); }

void textcolor(int colour) {
  Con.attr = static_cast<unsigned char>((Con.attr & 0x70) | (colour & 0x8F));
}

void textbackground(int colour) {
  Con.attr = static_cast<unsigned char>((Con.attr & 0x8F) | ((colour & 0x07) << 4));
}

void _setcursortype(int type) {
  if (type >= 0 && type <= 2) Con.cursorType = type;
}

namespace {
bool RectOnScreen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= ScreenCols && bottom <= ScreenRows && left <= right &&
         top <= bottom;
}
}  // namespace

int gettext(int left, int top, int right, int bottom, void* dest) {
  if (!RectOnScreen(left, top, right, bottom)) return 0;
  auto* out = static_cast<unsigned char*>(dest);
  std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y, out += width) std::memcpy(out, CellAt(left, y), width);
  return 1;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
  if (!RectOnScreen(left, top, right, bottom)) return 0;
  auto* in = static_cast<const unsigned char*>(source);
  std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y, in += width) {
    Mark(y);
    std::memcpy(CellAt(left, y), in, width);
  }
  return 1;
}

int bioskey(int cmd) {
  if (cmd == 2) return Con.kbFlags;
  if (cmd != 0) return 0;
  // The page as it stands is what a signal arriving during the wait keeps.
  rescue::Refresh();
  std::uint16_t key = backend->ReadKey();
  if (key == kw::Insert) Con.kbFlags ^= InsertFlag;
  return key;
}

int getch() { return bioskey(0) & 0xFF; }

void getdate(date* d) {
  int y = 0, m = 0, day = 0;
  backend->Today(y, m, day);
  d->da_year = y;
  d->da_mon = static_cast<char>(m);
  d->da_day = static_cast<char>(day);
}

void delay(unsigned milliseconds) { backend->Delay(milliseconds); }

void exit(int status) {
  if (backend != nullptr) {
    // Unsaved work is kept before the program ends.
    rescue::Refresh();
    rescue::KeepNow();
    backend->Exit(status);
  }
  std::exit(status);
}

bool HasOwnPrinter() { return backend->HasPrinter(); }

bool PrintOnOwnPrinter(const char* utf8, std::size_t n) { return backend->Print(utf8, n); }

int printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = Emit(fmt, args, StdoutRun);
  va_end(args);
  return n;
}

int scanf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int stored = 0;
  for (const char* f = fmt; *f; ++f) {
    if (IsSpace(static_cast<unsigned char>(*f))) {
      SkipSpace();
      continue;
    }
    if (*f != '%' || f[1] == '\0') break;
    char conv = *++f;
    if (conv == 's') {
      char* out = va_arg(args, char*);
      if (pending.empty()) ReadLine();
      std::size_t n = 0;
      while (n < pending.size() && !IsSpace(static_cast<unsigned char>(pending[n]))) ++n;
      if (n == 0) break;
      std::memcpy(out, pending.data(), n);  // a word never exceeds one line
      out[n] = '\0';
      pending.erase(0, n);
      ++stored;
    } else if (conv == 'c') {
      char* out = va_arg(args, char*);
      *out = static_cast<char>(PeekChar());
      pending.erase(0, 1);
      ++stored;
    } else if (conv == 'd') {
      int* out = va_arg(args, int*);
      PeekChar();
      std::size_t n = 0;
      bool negative = false;
      if (pending[n] == '-' || pending[n] == '+') negative = pending[n++] == '-';
      std::size_t digits = n;
      long long value = 0;
      while (n < pending.size() && pending[n] >= '0' && pending[n] <= '9') {
        if (value < 1LL << 40) value = value * 10 + (pending[n] - '0');
        ++n;
      }
      if (n == digits) break;  // no number: nothing read
      if (negative) value = -value;
      if (value > 2147483647LL) value = 2147483647LL;
      if (value < -2147483648LL) value = -2147483648LL;
      *out = static_cast<int>(value);
      pending.erase(0, n);
      ++stored;
    } else {
      break;
    }
  }
  va_end(args);
  return stored;
}

void DropInputLine() {
  std::size_t end = pending.find('\n');
  pending.erase(0, end == std::string::npos ? pending.size() : end + 1);
}

}  // namespace qw
