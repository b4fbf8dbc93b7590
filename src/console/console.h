// The text console, keyboard, clock and standard streams the editor runs on:
// an 80x25 screen of (CP437 character, attribute) cells with a current
// window, cursor, attribute and cursor shape, plus the BIOS-style keyboard.
// The screen lives in memory; a back end (the terminal's in term/, the
// browser's in web/, or the tests' in headless/) shows it and supplies keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qw {

inline constexpr int ScreenCols = 80;
inline constexpr int ScreenRows = 25;

// Everything the console keeps. Coordinates are absolute and 1-based.
struct ConsoleState {
  unsigned char cells[ScreenRows][ScreenCols][2];  // [row-1][col-1] = {char, attr}
  int winLeft, winTop, winRight, winBottom;        // current window
  int curX, curY;                                  // cursor
  unsigned char attr;                              // current attribute
  int cursorType;                                  // 0 hidden, 1 solid block, 2 underline
  unsigned char kbFlags;                           // BIOS keyboard flag byte; bit 7 = Insert
  // What changed: `writes` counts the writes to the cells (it only grows),
  // and changedAt[row-1] is its value at the row's last write, so that a
  // renderer compares only the rows written since the count it last saw.
  unsigned long long writes;
  unsigned long long changedAt[ScreenRows];
};
extern ConsoleState Con;

// Cells written directly rather than through the operations below must be
// marked here (rows top to bottom, absolute, 1-based), or a renderer may
// not see them.
void MarkRows(int top, int bottom);

// Keyboard flag bit for the Insert state.
inline constexpr unsigned char InsertFlag = 0x80;

// What a back end provides. A back end shows the screen only when the
// program is about to wait: in ReadKey() and Delay().
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Wait for one keystroke and return its key word (scan << 8 | char).
  virtual std::uint16_t ReadKey() = 0;
  // Sound the bell.
  virtual void Beep() = 0;
  // Wait the given number of milliseconds.
  virtual void Delay(unsigned ms) = 0;
  // Today's local date.
  virtual void Today(int& year, int& month, int& day) = 0;
  // The program is ending with the status: put back whatever must be put
  // back (the terminal's modes). On return exit() ends the process; a back
  // end may also end it here itself (the headless one throws, the browser's
  // hands the status to the page).
  virtual void Exit(int status) = 0;
  // A back end with a printer of its own (the browser's print dialog) takes
  // the page's lines as UTF-8 text and says whether they were handed over;
  // the others have none, and the page goes to the system's printer.
  virtual bool HasPrinter() { return false; }
  virtual bool Print(const char* utf8, std::size_t n) {
    (void)utf8;
    (void)n;
    return false;
  }
};

// Install the back end all console calls go to. Resets the console state to
// its power-on form: full-screen window, blanks in attribute 0x07, cursor at
// (1,1) as an underline, Insert off, standard input empty.
void ConsoleStart(ConsoleBackend* backend);

// --- screen ---------------------------------------------------------------
void window(int left, int top, int right, int bottom);
void gotoxy(int x, int y);
int wherex();  // relative to the window
int wherey();
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int putch(int c);
void clrscr();
void clreol();
void insline();
void textattr(int attribute);
void textcolor(int colour);
void textbackground(int colour);
void _setcursortype(int type);
int gettext(int left, int top, int right, int bottom, void* dest);
int puttext(int left, int top, int right, int bottom, const void* source);

// The current window, kept to be selected again after drawing elsewhere.
struct SavedWindow {
  int left, top, right, bottom;
};
SavedWindow SaveWindow();
// Select the saved window again, leaving the cursor where it stands on the
// screen (window() would move it to the window's first cell).
void RestoreWindow(const SavedWindow& w);

// --- keyboard -------------------------------------------------------------
int bioskey(int cmd);  // cmd 0: wait for a key, return its key word
int getch();           // wait for a key, no echo, return its character code

// --- date, clock, end -------------------------------------------------------
struct date {
  int da_year;
  char da_day;
  char da_mon;
};
void getdate(date* d);
void delay(unsigned milliseconds);
// The program's one way out: unsaved work is kept as a recovery copy, the
// back end puts back what it changed, then the process ends with the status.
// Before a back end is installed there is neither work to keep nor a
// terminal to put back: the process just ends.
[[noreturn]] void exit(int status);

// --- the back end's own printer ---------------------------------------------------
// Whether the back end has a printer of its own (the browser's print dialog).
bool HasOwnPrinter();
// Hand the page's lines, as UTF-8 text, to that printer; false when they
// were not taken.
bool PrintOnOwnPrinter(const char* utf8, std::size_t n);

// --- standard streams ---------------------------------------------------------
// printf writes at the cursor keeping the colours already in the cells,
// whatever the window; '\a' beeps, '\n' goes to column 1 of the next row.
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// scanf takes lines typed at the cursor (echoed inside the current window,
// keeping the cells' colours; Backspace edits, Esc clears, Enter ends,
// at most 127 characters a line). Formats understood: " %s" (char*, which
// must hold at least StdinLineMax + 1 bytes), " %c" (char*), " %d" (int*,
// saturating at the int range). Returns the number of items stored. The
// blank before a conversion reads lines until one holds something other than
// blanks, so " %s" and " %c" always store their item; " %d" stores nothing
// when what was typed does not begin with a number.
int scanf(const char* fmt, ...);
inline constexpr int StdinLineMax = 127;
// Drop what is left of the current input line, up to and including its end.
void DropInputLine();

}  // namespace qw
