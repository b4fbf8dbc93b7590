// Placeholder terminal back end until the real one lands.
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/terminal.h"

namespace qw {

void StartTerminal(int, char**) {
  std::fputs("quillwright: needs a terminal\n", stderr);
  std::exit(2);
}

}  // namespace qw
