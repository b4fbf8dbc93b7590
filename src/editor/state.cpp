/*
 * Defines the editor's shared variables and moves the text area to and from pages of Buffer; one
 * reset returns the state to its load values, the other starts the 1-based cursor and bounds at 1.
 */
#include "editor/state.h"

#include <cstring>

#include "console/console.h"

namespace qw {

unsigned char Buffer[PageCount * PageBytes];
std::int16_t CurRow;
std::int16_t CurCol;
std::int16_t RowMax;
std::int16_t ColMax[PageRows];
std::int16_t Key;
std::int16_t i, j, k;
unsigned char* ins = &Con.kbFlags;
unsigned char Reference[PageBytes];
int CoverPage = -1;

void CaptureTextArea(int n) { gettext(TextLeft, TextTop, TextRight, TextBottom, Page(n)); }

void PutBackTextArea(int n) { puttext(TextLeft, TextTop, TextRight, TextBottom, Page(n)); }

void ResetEditorState() {
  std::memset(Buffer, 0, sizeof Buffer);
  CurRow = CurCol = RowMax = 0;
  std::memset(ColMax, 0, sizeof ColMax);
  Key = 0;
  i = j = k = 0;
  ins = &Con.kbFlags;
  std::memset(Reference, 0, sizeof Reference);
  CoverPage = -1;
}

void Default() {
  RowMax = 1;
  CurRow = 1;
  CurCol = 1;
  // Counting in the shared i leaves it at 20, so a caller's own loop over i would be upset.
  for (i = 0; i < PageRows; i++) ColMax[i] = 1;
}

}  // namespace qw
