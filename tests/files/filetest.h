// Shared pieces of the file-operation tests: a private working directory per
// test, a console that records the screen at every wait, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "support/files.h"
#include "support/harness.h"

namespace filetest {

using qw::AttrAt;
using qw::CharAt;
using qw::TextAt;

// The screen as it stood when the program waited (a dialog's message is
// only on the screen during its wait).
struct Shot {
  unsigned ms;
  std::string cells;  // qwtest::ScreenImage()
  int cursorType;
};

class RecordingConsole : public qw::HeadlessConsole {
 public:
  std::vector<Shot> shots;
  using HeadlessConsole::Press;
  void Press(std::initializer_list<std::uint16_t> keyWords) {
    for (auto k : keyWords) HeadlessConsole::Press(k);
  }
  void Delay(unsigned ms) override {
    shots.push_back({ms, qwtest::ScreenImage(), qw::Con.cursorType});
    HeadlessConsole::Delay(ms);
  }
};

// Character and attribute of (x, y) in a recorded screen.
inline unsigned char ShotChar(const Shot& s, int x, int y) {
  return static_cast<unsigned char>(s.cells[((y - 1) * 80 + (x - 1)) * 2]);
}
inline unsigned char ShotAttr(const Shot& s, int x, int y) {
  return static_cast<unsigned char>(s.cells[((y - 1) * 80 + (x - 1)) * 2 + 1]);
}
inline std::string ShotText(const Shot& s, int x, int y, int n) {
  std::string out;
  for (int c = 0; c < n; c++) out.push_back(static_cast<char>(ShotChar(s, x + c, y)));
  return out;
}

using qwtest::ReadFile;
using qwtest::WriteFile;

// The name slot's expected text: name, a blank, ten double lines.
inline std::string Slot(const std::string& name) { return name + " " + std::string(10, '\xCD'); }

// Each test runs in its own fresh directory (the editor's names are short,
// so they are typed relative to it) and the editor on a recording console.
class FilesTest : public ::testing::Test {
 protected:
  RecordingConsole con;
  std::string dir;
  std::string home;

  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    home = cwd;
    std::string tmpl = (std::filesystem::temp_directory_path() / "qw-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    qwtest::ResetAll(con);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(home.c_str()), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Play the queued keys through f.
  qwtest::RunEnd Play(const std::function<void()>& f) { return qwtest::Play(f); }
  qwtest::RunEnd RunEditor() {
    return Play([] { qw::main(); });
  }

  // The first recorded wait of ms milliseconds at or after index from.
  const Shot* ShotOf(unsigned ms, std::size_t from = 0) const {
    for (std::size_t n = from; n < con.shots.size(); n++)
      if (con.shots[n].ms == ms) return &con.shots[n];
    return nullptr;
  }

  // Names in the test's directory (to find stray temporary files).
  std::vector<std::string> Entries(const std::string& sub = ".") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sub))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Run f with writes limited to `bytes` per file (and SIGXFSZ ignored, as the
// editor ignores it), then lift the limit.
inline void WithFileSizeLimit(rlim_t bytes, const std::function<void()>& f) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit small = saved;
  small.rlim_cur = bytes;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  f();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
}

using qw::kw::CtrlS, qw::kw::CtrlL, qw::kw::CtrlV;

// Text-area cell (row, col) on the screen.
inline unsigned char TextChar(int row, int col) { return qw::CharAt(col + 3, row + 3); }
inline unsigned char TextAttr(int row, int col) { return qw::AttrAt(col + 3, row + 3); }

}  // namespace filetest
