// The editor's entry point: the command line, the terminal back end, then
// the editor.
#include <fcntl.h>
#include <unistd.h>

#include "app/commandline.h"
#include "app/loop.h"
#include "console/console.h"
#include "files/recovery.h"
#include "files/startfile.h"
#include "term/terminal.h"

namespace {

// Standard input, output and error are open before anything else is: a file
// the program opens must never become descriptor 2 (which the report after
// the end, even a signal handler's, writes to) because the program was
// started with one of them closed. A closed one is /dev/null.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free descriptor: this one, since those below it are open.
    // Without /dev/null the program does not start rather than risk it.
    if (::open("/dev/null", O_RDWR) != fd) qw::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  if (const char* file = qw::CommandLine(argc, argv)) {
    // A file that cannot be loaded is reported before the terminal is touched.
    qw::StartFileFd = qw::OpenStartFile(file);
    if (qw::StartFileFd < 0) qw::exit(1);
    qw::StartFilePath = file;
  }
  // Said before the terminal is taken, so that it stays readable: copies
  // and old contents that an editor which did not end left.
  qw::NameLeftCopies(STDERR_FILENO);
  qw::StartTerminal();
  qw::main();
}
