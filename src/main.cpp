// The editor's entry point: the terminal back end, then the editor.
#include "console/terminal.h"
#include "editor/editor.h"

int main(int argc, char** argv) {
  qw::StartTerminal(argc, argv);
  qw::main();
}
