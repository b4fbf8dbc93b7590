// The entry point of the web page's program: the browser's store as the
// working directory, the page as the console, the recovery copies' directory
// in the store (where work a closed tab left unsaved becomes a copy), then
// the editor. The page passes one argument, a file of the store, to start on
// it as `quillwright FILE` does (a recovery copy under the name of the page
// it was made of).
#include <string>

#include "app/loop.h"
#include "console/console.h"
#include "editor/state.h"
#include "files/files.h"
#include "files/startfile.h"
#include "files/statedir.h"
#include "web/webconsole.h"

int main(int argc, char** argv) {
  qw::StartWeb();
  std::string copies;
  if (qw::RecoveryDirectory(copies)) qw::WebCopies(copies);
  if (argc == 2) {
    qw::StartFileFd = qw::OpenStartFile(argv[1]);
    // The reason is on standard error, which the page shows with the end.
    if (qw::StartFileFd < 0) qw::exit(1);
    // A recovery copy goes by the name of the page it was made of.
    static std::string name = qw::WebStartName(argv[1]);
    qw::StartFilePath = name.c_str();
  }
  qw::main();
}
