#include "clipboard/clipboard.h"

#include <cstring>

#include "console/console.h"
#include "editor/insdel.h"
#include "editor/state.h"
#include "screen/frame.h"

namespace qw {

unsigned char CutBuf[60];

void ResetClipboard() { std::memset(CutBuf, 0, sizeof CutBuf); }

namespace {

// The clip holds at most 29 cells: 58 bytes and the terminator at byte 58.
// Byte 59 of CutBuf is never written, so it ends every length scan.
constexpr int ClipCells = 29;
constexpr int PageCells = PageRows * PageCols;

// The cursor cell's index in a page, counted row by row from 0.
int CursorCell() { return CellOffset(CurRow, CurCol) / 2; }

// The count dialog of Cut, Copy and Delete: captures the text area into the
// dialog page, asks for the count in the dialog box and returns it. A count
// is cut down to the room in CutBuf and to the cells left in the page from
// the cursor. An answer that is no number is no count (-1): nothing is
// taken, and the rest of its line is dropped so that no later read meets it.
std::int16_t AskCount(const char* prompt) {
  window(1, 1, ScreenCols, ScreenRows);
  CaptureTextArea(DialogPage);
  CoverPage = DialogPage;
  OpenDialog();
  gotoxy(1, 1);
  cprintf("%s", prompt);
  gotoxy(2, 2);
  cprintf(" from cursor position : ");
  _setcursortype(2);
  int typed = 0;
  if (scanf(" %d", &typed) != 1) {
    DropInputLine();
    return -1;
  }
  DropInputLine();  // the count takes its whole line
  if (typed < 0) return -1;
  int left = PageCells - CursorCell();
  if (typed > ClipCells) typed = ClipCells;
  if (typed > left) typed = left;
  return static_cast<std::int16_t>(typed);
}

// Take Ch cells from the cursor, as they stand in the dialog page, into
// CutBuf; remove each from the working page too when removing is set.
void TakeCells(std::int16_t Ch, bool removing) {
  const unsigned char* page = Page(DialogPage);
  int c0 = CursorCell();
  k = 0;
  j = 0;
  while (k < Ch) {
    CutBuf[j] = page[2 * (c0 + k)];
    j++;
    CutBuf[j] = page[2 * (c0 + k) + 1];
    j++;
    if (removing) Del();
    k++;
  }
}

void EndDialog() {
  CoverPage = -1;
  window(1, 1, ScreenCols, ScreenRows);
  _setcursortype(0);
}

}  // namespace

void Cut() {
  std::int16_t Ch = AskCount("Number of Characters to cut");
  TakeCells(Ch, true);
  // The last Del has redrawn the text area; with nothing removed the box
  // would stay over the text.
  if (Ch <= 0) PutBackTextArea(DialogPage);
  EndDialog();
}

void Copy() {
  std::int16_t Ch = AskCount("Number of Characters to copy");
  TakeCells(Ch, false);
  // A negative count (or none) leaves the clipboard as it was.
  if (Ch >= 0) CutBuf[2 * Ch] = 0;
  PutBackTextArea(DialogPage);
  EndDialog();
}

void Delete() {
  // Delete asks with Copy's words ("to copy"): intended, it is the text the
  // dialog has always shown.
  std::int16_t Ch = AskCount("Number of Characters to copy");
  TakeCells(Ch, true);
  // The text area shows the text as it stood; the working page has lost the
  // cells, which the next redraw from it brings into view.
  PutBackTextArea(DialogPage);
  EndDialog();
}

void Paste() {
  window(TextLeft, TextTop, TextRight, TextBottom);
  gotoxy(CurCol, CurRow);
  k = 0;
  while (static_cast<std::size_t>(k) < std::strlen(reinterpret_cast<const char*>(CutBuf))) {
    Ins(static_cast<char>(CutBuf[k]));
    k = static_cast<std::int16_t>(k + 2);
  }
  CaptureTextArea(WorkPage);
  window(1, 1, ScreenCols, ScreenRows);
  _setcursortype(0);
}

}  // namespace qw
