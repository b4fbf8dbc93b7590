// The real terminal back end.
#pragma once

namespace qw {

// Put the terminal into the editor's modes and make it the console's back
// end. Ends the program (status 2) with a message when standard input or
// output is not a terminal, or when the terminal cannot place the cursor.
void StartTerminal();

}  // namespace qw
