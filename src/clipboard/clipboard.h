// Cut, Copy, Delete and Paste by a count of characters from the cursor.
#pragma once

namespace qw {

// The clipboard: (character, attribute) pairs up to the first NUL byte.
extern unsigned char CutBuf[60];

void Cut();
void Copy();
void Delete();
void Paste();

}  // namespace qw
