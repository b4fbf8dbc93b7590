// Character insert and delete at the cursor, in the cursor's row of the
// working page, which is then put back onto the text area.
#pragma once

namespace qw {

void Ins(char c);
void Del();

}  // namespace qw
