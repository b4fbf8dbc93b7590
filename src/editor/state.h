// The editor's state: the program-wide variables every procedure works on.
// This header is the bottom of the editor: it includes nothing of the other
// directories, and the rooms above it (clipboard, files, menus, help and
// app/, with the editing loop) include it, not each other's headers, for
// the state.
#pragma once

#include <cstdint>

namespace qw {

// A page is an image of the text area: 20 rows of 60 cells, row after row,
// each cell a character byte followed by its attribute byte.
inline constexpr int PageRows = 20, PageCols = 60;
inline constexpr int RowBytes = PageCols * 2;
inline constexpr int PageBytes = PageRows * RowBytes;
inline constexpr int PageCount = 5;
// Byte offset of cell (row, col) in a page, both from 1; its attribute
// follows at the next byte.
constexpr int CellOffset(int row, int col) { return ((row - 1) * PageCols + (col - 1)) * 2; }
// The character byte of cell (row, col) of a page, both counted from 0.
constexpr unsigned char CharOf(const unsigned char* page, int row, int col) {
  return page[CellOffset(row + 1, col + 1)];
}

// Roles of the five pages of Buffer.
inline constexpr int WorkPage = 0;      // working page
inline constexpr int HelpPage = 1;      // help backing page
inline constexpr int DialogPage = 2;    // dialog page
inline constexpr int LoadPage = 3;      // load page
inline constexpr int SnapshotPage = 4;  // snapshot page

// The text area on the screen (absolute coordinates).
inline constexpr int TextLeft = 4, TextTop = 4, TextRight = 63, TextBottom = 23;

extern unsigned char Buffer[PageCount * PageBytes];
extern std::int16_t CurRow;
extern std::int16_t CurCol;
extern std::int16_t RowMax;
extern std::int16_t ColMax[PageRows];
extern std::int16_t Key;
extern std::int16_t i, j, k;
extern unsigned char* ins;  // the keyboard flag byte

// The page as last saved, last loaded, or as start-up (or New) left it: the
// text area differs from it exactly when the page holds unsaved work.
extern unsigned char Reference[PageBytes];
// While a dialog, the help viewer or the Tool notice covers the text area:
// the page its opener captured the text area into before drawing (-1: none).
// The page "as the user made it" is then that page, not the screen.
extern int CoverPage;

// Start of page n of Buffer.
inline unsigned char* Page(int n) { return Buffer + n * PageBytes; }
// Copy the text area into page n / page n onto the text area.
void CaptureTextArea(int n);
void PutBackTextArea(int n);

// Reset the cursor state: row 1, column 1, and every bound to 1.
void Default();

// Zero the state as at program load (ins aside, which points at the
// keyboard flags again).
void ResetEditorState();

}  // namespace qw
