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

std::string ClipChars() {
  std::string s;
  for (int n = 0; n + 1 < 60 && qw::CutBuf[n] != 0; n += 2) {
    s.push_back(static_cast<char>(qw::CutBuf[n]));
    if (qw::CutBuf[n + 1] == 0) break;
  }
  return s;
}

}  // namespace qwtest
