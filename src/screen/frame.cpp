#include <initializer_list>

#include "console/console.h"
#include "screen/frame.h"

namespace qw {

namespace {

// Code page 437 border characters.
constexpr char TopLeft = '\xC9', TopRight = '\xBB', BottomLeft = '\xC8', BottomRight = '\xBC',
               Horizontal = '\xCD', Vertical = '\xBA', TeeDown = '\xCB', TeeUp = '\xCA',
               TeeRight = '\xCC', TeeLeft = '\xB9';

// The boxes draw at absolute screen places whatever window the caller has
// selected, and hand the caller's window back with the cursor where the
// drawing left it.
SavedWindow callersWindow;

void BeginFullScreen() {
  callersWindow = SaveWindow();
  window(1, 1, ScreenCols, ScreenRows);
}

void EndFullScreen() { RestoreWindow(callersWindow); }

// Text written from (x, y) in the current attribute, built up piece by piece.
void MoveTo(int x, int y) { gotoxy(x, y); }
void Put(char c, int count = 1) {
  for (int n = 0; n < count; n++) putch(static_cast<unsigned char>(c));
}
void Put(const char* s) { cprintf("%s", s); }

// first, count times middle, last
void Bar(int x, int y, char first, int count, char middle, char last) {
  MoveTo(x, y);
  Put(first);
  Put(middle, count);
  Put(last);
}

}  // namespace

void DrawBox() {
  BeginFullScreen();
  textattr(0x06);
  MoveTo(3, 3);
  Put(TopLeft);
  Put(Horizontal, 19);
  Put(" NONAME.TXT ");
  Put(Horizontal, 29);
  Put(TeeDown);
  Put(Horizontal, 15);
  Put(TopRight);
  for (int row = 4; row <= 23; row++) {
    for (int col : {3, 64, 80}) {
      MoveTo(col, row);
      Put(Vertical);
    }
  }
  MoveTo(3, 24);
  Put(BottomLeft);
  Put(Horizontal, 60);
  Put(TeeUp);
  Put(Horizontal, 15);
  Put(BottomRight);
  for (int row : {5, 11, 19, 22}) Bar(64, row, TeeRight, 15, Horizontal, TeeLeft);
  textattr(0x03);
  MoveTo(25, 1);
  Put("    ----- THE -----    ");
  MoveTo(25, 2);
  Put("  **** QUILLWRIGHT ****  ");
  EndFullScreen();
}

void DrawBox2() {
  BeginFullScreen();
  textattr(0);
  textbackground(2);
  Bar(18, 9, TopLeft, 35, Horizontal, TopRight);
  Bar(18, 14, BottomLeft, 35, Horizontal, BottomRight);
  for (int row = 10; row <= 13; row++) {
    for (int col : {18, 54}) {
      MoveTo(col, row);
      Put(Vertical);
    }
  }
  EndFullScreen();
}

void OpenDialog() {
  DrawBox2();
  window(DialogLeft, DialogTop, DialogRight, DialogBottom);
  clrscr();
  textcolor(15);
  textbackground(2);
}

void DrawBox1() {
  BeginFullScreen();
  textattr(0);
  textbackground(2);
  Bar(18, 9, TopLeft, 30, Horizontal, TopRight);
  Bar(18, 19, BottomLeft, 30, Horizontal, BottomRight);
  MoveTo(30, 9);
  Put(" HELP ");
  for (int row = 10; row <= 18; row++) {
    for (int col : {18, 49}) {
      MoveTo(col, row);
      Put(Vertical);
    }
  }
  EndFullScreen();
}

}  // namespace qw
