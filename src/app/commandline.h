// The command line.
#pragma once

namespace qw {

// Check the command line: --help and --version are answered and the
// program ends; anything but one FILE argument is an error (status 2).
// Returns FILE, or null when there is none.
const char* CommandLine(int argc, char** argv);

}  // namespace qw
