// Cut, Copy, Delete and Paste by a count of characters from the cursor.
#pragma once

namespace qw {

void Cut();
void Copy();
void Delete();
void Paste();

}  // namespace qw
