// Cut, Copy, Delete and Paste by a count of characters from the cursor.
#pragma once

namespace qw {

// The clipboard: (character, attribute) pairs up to the first NUL byte.
extern unsigned char CutBuf[60];
// Empty, as at program load.
void ResetClipboard();

void Cut();
void Copy();
void Delete();
void Paste();

}  // namespace qw
