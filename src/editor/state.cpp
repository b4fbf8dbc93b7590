#include <cstring>

#include "console/console.h"
#include "editor/editor.h"

namespace qw {

unsigned char Buffer[PageCount * PageBytes];
std::int16_t CurRow;
std::int16_t CurCol;
std::int16_t RowMax;
std::int16_t ColMax[20];
std::int16_t Key;
char Chars;
unsigned char CutBuf[60];
std::int16_t i, j, k;
unsigned char* ins = &Con.kbFlags;
unsigned char Reference[PageBytes];
int CoverPage = -1;

void CaptureTextArea(int n) { gettext(TextLeft, TextTop, TextRight, TextBottom, Page(n)); }

void PutBackTextArea(int n) { puttext(TextLeft, TextTop, TextRight, TextBottom, Page(n)); }

void Default() {
  RowMax = 1;
  CurRow = 1;
  CurCol = 1;
  for (i = 0; i < 20; i++) ColMax[i] = 1;
}

void ResetEditorState() {
  std::memset(Buffer, 0, sizeof Buffer);
  CurRow = CurCol = RowMax = 0;
  std::memset(ColMax, 0, sizeof ColMax);
  Key = 0;
  Chars = 0;
  std::memset(CutBuf, 0, sizeof CutBuf);
  i = j = k = 0;
  ins = &Con.kbFlags;
  std::memset(Reference, 0, sizeof Reference);
  CoverPage = -1;
}

}  // namespace qw
