// The editor's entry point: the command line, the terminal back end, then
// the editor.
#include <unistd.h>

#include "app/commandline.h"
#include "app/loop.h"
#include "console/console.h"
#include "files/recovery.h"
#include "files/startfile.h"
#include "term/terminal.h"

int main(int argc, char** argv) {
  if (const char* file = qw::CommandLine(argc, argv)) {
    // A file that cannot be loaded is reported before the terminal is touched.
    qw::StartFileFd = qw::OpenStartFile(file);
    if (qw::StartFileFd < 0) qw::exit(1);
    qw::StartFilePath = file;
  }
  // Said before the terminal is taken, so that it stays readable.
  qw::NameLeftCopies(STDERR_FILENO);
  qw::StartTerminal();
  qw::main();
}
