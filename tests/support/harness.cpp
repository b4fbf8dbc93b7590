#include "support/harness.h"

#include <cstring>

namespace qwtest {

void ResetAll(qw::HeadlessConsole& console) {
  qw::ConsoleStart(&console);
  qw::ResetEditorState();
}

Editor::Editor() { ResetAll(console); }

RunEnd Editor::Run() {
  return Call([] { qw::main(); });
}

std::string ScreenImage() {
  return std::string(reinterpret_cast<const char*>(qw::Con.cells), sizeof qw::Con.cells);
}

std::string TextAreaImage() {
  std::string out(qw::PageBytes, '\0');
  qw::gettext(qw::TextLeft, qw::TextTop, qw::TextRight, qw::TextBottom, out.data());
  return out;
}

}  // namespace qwtest
