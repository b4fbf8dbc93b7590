#include "support/harness.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "clipboard/clipboard.h"

namespace qwtest {

namespace {

// Recovery copies the tests make go to a scratch directory of their own,
// never into the user's.
const std::string& ScratchStateHome() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qw-state-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("XDG_STATE_HOME", pattern.c_str(), 1);
    // Removed when the test program ends (the string outlives the statics).
    static const std::string* made = new std::string(pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*made, ec);
      // The unprivileged parts' own (tests/support/unprivileged.h).
      std::filesystem::remove_all(*made + ".65534", ec);
    });
    return pattern;
  }();
  return dir;
}
const bool stateHomeSet = !ScratchStateHome().empty();

}  // namespace

std::string StateHome() { return ScratchStateHome(); }

void ResetAll(qw::HeadlessConsole& console) {
  qw::ConsoleStart(&console);
  qw::ResetProgramState();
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
