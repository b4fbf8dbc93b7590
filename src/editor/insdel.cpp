/*
 * Shifts the cells of the cursor's row by two bytes, a character and its attribute, inside the
 * working page, then repaints the text area from it.
 */
#include "editor/insdel.h"
#include "console/console.h"
#include "editor/state.h"

namespace qw {

void Ins(char c) {
  unsigned char* page = Page(WorkPage);
  int BufferCol = CellOffset(CurRow, CurCol);
  int xyz = CurRow * RowBytes - 1;
  // Runs down from the row's end so each byte is read before it is overwritten; the row's last
  // cell drops off.
  for (i = static_cast<std::int16_t>(xyz); i >= BufferCol + 2; i--) page[i] = page[i - 2];
  page[BufferCol] = static_cast<unsigned char>(c);
  page[BufferCol + 1] = 0x0F;
  if (CurCol < PageCols) {
    CurCol++;
  } else if (CurRow < PageRows) {
    CurRow++;
    CurCol = 1;
  }
  ColMax[CurRow - 1]++;
  PutBackTextArea(WorkPage);
}

void Del() {
  unsigned char* page = Page(WorkPage);
  int BufferCol = CellOffset(CurRow, CurCol);
  int zyx = CurRow * RowBytes - 1;
  for (i = static_cast<std::int16_t>(BufferCol); i <= zyx - 2; i++) page[i] = page[i + 2];
  page[zyx - 1] = 0x20;
  page[zyx] = 0x02;
  PutBackTextArea(WorkPage);
}

}  // namespace qw
