// A whole recorded session: over a thousand mixed keys (typing, cursor keys,
// insert mode, the clipboard, the menus, every dialog, the help viewer and
// terminal resizes) played through the editor on the headless console, with
// the renderer bringing a terminal up to date before every key, as the
// terminal back end does. The bytes it writes, in three colour modes, must
// be those recorded in fixtures/session.out: any change to what a terminal
// receives shows here, byte for byte.
//
// After a change that is meant to change the terminal's bytes, record the
// session again with QW_RECORD_SESSION=<path> and look at the difference
// before it replaces the fixture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/harness.h"
#include "support/termmodel.h"
#include "support/typed.h"
#include "term/renderer.h"

namespace {

namespace kw = qw::kw;

// The headless console with the renderer in front of every key read; at the
// given key counts the terminal takes another size first.
// The bytes also go through a terminal model, which must show the screen
// after every update (a terminal that does not keep its cells on a resize
// loses them all).
class SessionConsole : public qw::HeadlessConsole {
 public:
  explicit SessionConsole(qw::RenderCaps caps) : renderer(caps), caps(caps), model(80, 25, caps) {}
  qw::Renderer renderer;
  qw::RenderCaps caps;
  qwtest::TermModel model;
  std::string mismatch;                        // the first update the model shows wrong
  std::map<int, std::pair<int, int>> resizes;  // key count -> cols, rows
  std::string all;
  std::uint16_t ReadKey() override {
    auto r = resizes.find(keysRead);
    if (r != resizes.end()) {
      auto [cols, rows] = r->second;
      renderer.SetSize(cols, rows);
      if (cols != model.cols || rows != model.rows) {
        model.Resize(cols, rows);
        if (!caps.keepsCells)
          for (auto& cell : model.cells) cell = qwtest::TermModel::Cell{'?', 2, 5};
      }
    }
    Show();
    return HeadlessConsole::ReadKey();
  }
  void Delay(unsigned ms) override {
    Show();
    HeadlessConsole::Delay(ms);
  }
  void Show() {
    std::size_t from = all.size();
    renderer.Render(qw::Con, all);
    model.Play(all.substr(from));
    int rows = renderer.ShownRows();
    std::string wrong = model.errors;
    if (wrong.empty() && rows > 0)
      wrong = caps.colours == 0 ? model.DiffMono(qw::Con, rows)
                                : model.Diff(qw::Con, rows, caps.colours == 8);
    bool cursor = qw::Con.cursorType != 0 && qw::Con.curY <= rows;
    if (wrong.empty() && cursor && (model.x != qw::Con.curX || model.y != qw::Con.curY))
      wrong = "the cursor";
    if (wrong.empty() && rows > 0 && model.cursorVisible != cursor)
      wrong = "the cursor's visibility";
    if (mismatch.empty() && !wrong.empty())
      mismatch = "after " + std::to_string(keysRead) + " keys: " + wrong;
    model.haveSaved = false;  // a save is never relied on from one update to the next
  }
};

// A fixed sequence of pseudo-random numbers (xorshift32), the same on every
// compiler and library.
struct Xorshift {
  std::uint32_t s = 0x2545F491u;
  std::uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

using qwtest::Typed;

void Script(SessionConsole& c) {
  auto press = [&](std::initializer_list<std::uint16_t> keys) {
    for (auto k : keys) c.Press(k);
  };
  // Ten rows of text, each ended by Enter.
  for (int row = 0; row < 10; ++row) {
    std::string line;
    for (int n = 0; n < 45; ++n)
      line.push_back(static_cast<char>(
          "The quick brown fox jumps over a lazy dog 0123456789.,;"[(row * 7 + n) % 55]));
    c.Type(line);
    press({kw::Enter});
  }
  // The cursor keys, Tab, insert mode with Backspace and Delete.
  press({kw::PgUp, kw::Home, kw::Right, kw::Right, kw::Down, kw::Down, kw::End, kw::Tab, kw::Tab,
         kw::Left, kw::Up, kw::PgDn, kw::Home});
  press({kw::Insert});
  c.Type("inserted ");
  press({kw::Backspace, kw::Backspace, kw::Del, kw::Del, kw::Insert});
  c.Type("over");
  // The clipboard and the snapshot keys.
  press({kw::PgUp, kw::CtrlC, kw::Down, kw::CtrlP, kw::Down, kw::CtrlX, kw::CtrlP, kw::CtrlD,
         kw::CtrlE, kw::CtrlR, kw::CtrlI, kw::CtrlR});
  // The menu bar and its submenus, by cursor keys and by hot letters.
  press({kw::F10, kw::Down, kw::Down, kw::Down, kw::Up, kw::Esc});
  press({kw::AltF, kw::Down, kw::Down, kw::Up, kw::Esc, kw::Esc});
  press({kw::AltE, kw::Down, kw::Down, kw::Down, kw::Up, kw::Esc, kw::Esc});
  press({kw::AltT, Typed('x')});
  // The help viewer, through all five pages and past both ends.
  press({kw::AltH, kw::Left, kw::Right, kw::Right, kw::Right, kw::Right, kw::Right, kw::Left,
         kw::Esc, kw::Esc});
  // Save, Load (found and not), a name too long, Print and New answered no.
  press({kw::CtrlS});
  c.Line("session.pg");
  press({kw::CtrlS});
  c.Line("abcdefghijklmnop");
  c.Line("second.pg");
  press({kw::CtrlL});
  c.Line("nothere.pg");
  press({kw::CtrlL});
  c.Line("session.pg");
  press({kw::CtrlV});
  press({kw::AltF});
  c.Type("n");
  c.Line("n");
  press({kw::Esc});
  press({kw::AltE});
  c.Type("c");
  press({kw::Esc});
  // Pseudo-random keys of the editing loop and its dialogs (none that ends
  // the program or opens a menu, which the scripted parts cover).
  static const std::uint16_t Keys[] = {
      kw::Backspace, kw::Tab,   kw::CtrlE,  kw::CtrlR, kw::CtrlI, kw::CtrlP, kw::Enter, kw::CtrlD,
      kw::CtrlX,     kw::CtrlC, kw::Home,   kw::Up,    kw::PgUp,  kw::Left,  kw::Right, kw::End,
      kw::Down,      kw::PgDn,  kw::Insert, kw::Del,   kw::F1,    kw::CtrlS, kw::CtrlL, kw::CtrlV,
  };
  constexpr std::uint32_t KeyCount = sizeof Keys / sizeof Keys[0];
  Xorshift rng;
  for (int n = 0; n < 500; ++n) {
    std::uint32_t r = rng.Next() % 64;
    if (r < KeyCount && (Keys[r] != kw::CtrlS || n % 5 == 0) &&
        (Keys[r] != kw::CtrlL || n % 7 == 0))
      c.Press(Keys[r]);
    else
      c.Press(Typed(static_cast<char>(' ' + rng.Next() % 95)));
  }
  // The menus again after the random keys, then the end by Alt+X.
  press({kw::Enter, kw::F10, kw::Down, kw::Enter, kw::Esc, kw::AltH, kw::Right, kw::Esc});
  c.Type("the end");
  press({kw::AltX});
}

std::string Record(qw::RenderCaps caps) {
  SessionConsole c(caps);
  c.year = 2024;
  c.month = 2;
  c.day = 29;
  Script(c);
  // Resized while typing, inside the help viewer, too small and back.
  c.resizes = {{120, {100, 30}}, {160, {80, 25}},   {700, {80, 24}}, {760, {60, 20}},
               {770, {80, 25}},  {1000, {132, 43}}, {1010, {80, 25}}};
  qwtest::ResetAll(c);
  qwtest::RunEnd end = qwtest::Play([] { qw::main(); });
  EXPECT_TRUE(end.exited) << "after " << c.keysRead << " keys, status " << end.status;
  EXPECT_GE(c.keysRead, 1000);
  EXPECT_TRUE(c.keys.empty()) << "the session ended after " << c.keysRead << " keys, "
                              << c.keys.size() << " left";
  c.Show();
  EXPECT_EQ(c.mismatch, "") << caps.colours << " colours";
  return c.all;
}

TEST(RecordedSession, TerminalBytesAreAsRecorded) {
  // The session saves and prints into a directory of its own.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string dir = std::filesystem::temp_directory_path() / "qw-session-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  setenv("QUILLWRIGHT_PRINTER", (dir + "/printer.out").c_str(), 1);

  std::string recorded;
  for (int colours : {16, 8, 0}) {
    // 16 colours as xterm-256color once xterm has answered (the erase in
    // colour, the erase of blanks, the repeat, the cells kept on a resize),
    // 8 with the erases alone.
    qw::RenderCaps caps;
    caps.colours = colours;
    caps.saveRestore = colours == 16;
    caps.bce = caps.ech = colours != 0;
    caps.rep = caps.keepsCells = colours == 16;
    std::string bytes = Record(caps);
    recorded += "== " + std::to_string(colours) + " colours, " + std::to_string(bytes.size()) +
                " bytes\n" + bytes + "\n";
  }
  std::string printed = qwtest::ReadFile(dir + "/printer.out");

  unsetenv("QUILLWRIGHT_PRINTER");
  ASSERT_EQ(chdir(cwd), 0);
  std::filesystem::remove_all(dir);

  EXPECT_FALSE(printed.empty()) << "the session printed nothing";
  if (const char* to = std::getenv("QW_RECORD_SESSION")) qwtest::WriteFile(to, recorded);
  std::string expected = qwtest::ReadFile(QW_SOURCE_DIR "/tests/app/fixtures/session.out");
  ASSERT_FALSE(expected.empty()) << "the recording is missing";
  ASSERT_EQ(recorded.size(), expected.size());
  std::size_t at = 0;
  while (at < recorded.size() && recorded[at] == expected[at]) ++at;
  EXPECT_EQ(at, recorded.size()) << "first difference at byte " << at;
}

}  // namespace
