#include "app/commandline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "files/names.h"

#ifndef QW_VERSION
#define QW_VERSION "1.0.0"
#endif

namespace qw {

namespace {

void Usage(std::FILE* f) {
  std::fputs(
      "usage: quillwright [FILE | --help | --version]\n"
      "A full-screen editor for one page of text (60x20) in a terminal of at least 80x24.\n"
      "FILE, a page file, is loaded at start-up (any path, such as a recovery copy).\n"
      "Esc ends it without saving; F10 or Alt+F, Alt+E, Alt+T, Alt+H open the menus; Alt+X exits.\n"
      "Unsaved work is kept in $XDG_STATE_HOME/quillwright (~/.local/state/quillwright) when it "
      "ends.\n",
      f);
}

// Standard output, flushed; a write that failed (a full disk, a closed
// pipe) is status 1 with a message, not a silent success.
[[noreturn]] void FinishOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    int e = errno;
    std::fprintf(stderr, "quillwright: cannot write the output: %s\n",
                 std::strerror(e != 0 ? e : EIO));
    qw::exit(1);
  }
  qw::exit(0);
}

}  // namespace

const char* CommandLine(int argc, char** argv) {
  if (argc <= 1) return nullptr;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    Usage(stdout);
    FinishOutput();
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("quillwright " QW_VERSION "\n", stdout);
    FinishOutput();
  }
  if (argc == 2 && argv[1][0] != '-') return argv[1];
  // The argument's control characters as '?': it cannot drive the terminal.
  if (argc == 2)
    std::fprintf(stderr, "quillwright: unknown argument '%s'\n", PrintableName(argv[1]).c_str());
  else
    std::fputs("quillwright: too many arguments\n", stderr);
  Usage(stderr);
  qw::exit(2);
}

}  // namespace qw
