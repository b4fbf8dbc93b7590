// The real terminal back end.
#pragma once

namespace qw {

// Check the command line: --help and --version are answered and the
// program ends; anything but one FILE argument is an error (status 2).
// Returns FILE, or null when there is none.
const char* CommandLine(int argc, char** argv);
// Put the terminal into the editor's modes and make it the console's back
// end. Exits with a message when standard input or output is not a terminal.
void StartTerminal();

}  // namespace qw
