// The editor's entry point: the command line, the terminal back end, then
// the editor.
#include "app/commandline.h"
#include "app/loop.h"
#include "console/console.h"
#include "files/oldfiles.h"
#include "files/startfile.h"
#include "term/terminal.h"

int main(int argc, char** argv) {
  if (const char* file = qw::CommandLine(argc, argv)) {
    // A file that cannot be loaded is reported before the terminal is touched.
    qw::StartFileFd = qw::OpenStartFile(file);
    if (qw::StartFileFd < 0) qw::exit(1);
    qw::StartFilePath = file;
  }
  // Old contents that a save cut short left aside are named before the
  // terminal is taken.
  qw::NameInterruptedSaves(2);
  qw::StartTerminal();
  qw::main();
}
