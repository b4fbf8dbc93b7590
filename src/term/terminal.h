// The real terminal back end.
#pragma once

namespace qw {

// Put the terminal into the editor's modes and make it the console's back
// end. Exits with a message when standard input or output is not a terminal.
void StartTerminal();

}  // namespace qw
