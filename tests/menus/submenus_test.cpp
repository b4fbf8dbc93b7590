// The File and Edit submenus: their keys, hot letters and what they run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "menus/submenus.h"
#include "support/harness.h"
#include "support/screen.h"
#include "support/typed.h"

namespace {

using namespace qwtest;
namespace kw = qw::kw;

using kw::AltF, kw::AltE, kw::CtrlS, kw::AltS, kw::CtrlR;

// The first 11 columns of the title row: the File title is one shorter
// than the others.
std::string PanelTitle() { return TextAt(66, 4, 11); }
const std::string MainTitle = " MAIN MENU ", FileTitle = " FILE MENU ", EditTitle = " EDIT MENU ";

// Runs the File and Edit items in a directory of their own.
class SubmenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qw-submenus-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char* here = getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    home_ = here;
    std::free(here);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    unsetenv("QUILLWRIGHT_PRINTER");
    ASSERT_EQ(chdir(home_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // Size of a file in the test's directory, -1 if there is none.
  long FileSize(const std::string& name) const {
    struct stat st;
    return stat((dir_ + "/" + name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  std::string dir_, home_;
};

struct NavCase {
  std::vector<std::uint16_t> keys;
  std::string title;  // the panel shown when the next key is awaited
  int marked;
};

// Keys that only move the mark or leave the submenu.
TEST(Submenus, FileKeysThatRunNothing) {
  const NavCase cases[] = {
      {{}, FileTitle, 1},
      {{kw::Down}, FileTitle, 2},
      {{kw::Down, kw::Down, kw::Down, kw::Down}, FileTitle, 5},
      {{kw::Down, kw::Down, kw::Down, kw::Down, kw::Down, kw::Down}, FileTitle, 5},
      {{kw::Up}, FileTitle, 1},
      {{kw::Down, kw::Down, kw::Up}, FileTitle, 2},
      {{kw::Down, Typed('x'), kw::Left, kw::Right, kw::Home, kw::F10, kw::Tab}, FileTitle, 2},
      {{Typed('c'), Typed('o'), Typed('d'), Typed('1'), Typed('5')}, FileTitle, 1},
      {{CtrlS, AltS, AltF, kw::AltN /* Alt+N */, CtrlR}, FileTitle, 1},
      {{kw::Esc}, MainTitle, 1},
      {{kw::Down, kw::Down, kw::Down, kw::Esc}, MainTitle, 1},
      {{Typed('r')}, MainTitle, 1},
      {{Typed('R')}, MainTitle, 1},
      {{kw::Down, kw::Down, kw::Down, kw::Down, kw::Enter}, MainTitle, 1},
  };
  for (const NavCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    Editor ed;
    ed.Press(AltF);
    for (auto key : c.keys) ed.Press(key);
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(PanelTitle(), c.title);
    EXPECT_EQ(MarkedItem(), c.marked);
    EXPECT_FALSE(DialogBoxShown());
    EXPECT_EQ(qw::Con.cursorType, 0);
  }
}

TEST(Submenus, EditKeysThatRunNothing) {
  const NavCase cases[] = {
      {{}, EditTitle, 1},
      {{kw::Down, kw::Down}, EditTitle, 3},
      {{kw::Down, kw::Down, kw::Down, kw::Down, kw::Down, kw::Down}, EditTitle, 5},
      {{kw::Up, kw::Up}, EditTitle, 1},
      {{Typed('o')}, EditTitle, 2},
      {{Typed('O')}, EditTitle, 2},
      {{Typed('p')}, EditTitle, 3},
      {{Typed('P')}, EditTitle, 3},
      {{Typed('d')}, EditTitle, 4},
      {{Typed('D')}, EditTitle, 4},
      {{Typed('r')}, EditTitle, 5},
      {{Typed('R')}, EditTitle, 5},
      {{Typed('d'), kw::Up}, EditTitle, 3},
      {{Typed('r'), kw::Down}, EditTitle, 5},
      {{Typed('o'), Typed('x'), kw::Left, Typed('n'), Typed('s'), Typed('l')}, EditTitle, 2},
      {{kw::CtrlC /* Ctrl+C */, kw::AltC /* Alt+C */, kw::F10, AltE}, EditTitle, 1},
      {{kw::Esc}, MainTitle, 2},
      {{Typed('d'), kw::Esc}, MainTitle, 2},
      {{Typed('r'), kw::Enter}, MainTitle, 2},
      {{kw::Down, kw::Down, kw::Down, kw::Down, kw::Enter}, MainTitle, 2},
  };
  for (const NavCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    Editor ed;
    std::memcpy(qw::CutBuf, "Q\x0F", 2);  // a Paste would show it
    ed.Type("ABCDE").Press({kw::Home, AltE});
    for (auto key : c.keys) ed.Press(key);
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(PanelTitle(), c.title);
    EXPECT_EQ(MarkedItem(), c.marked);
    EXPECT_FALSE(DialogBoxShown());
    EXPECT_EQ(TextAt(4, 4, 6), "ABCDE ");
    EXPECT_EQ(ClipChars(), "Q");
  }
}

struct RunCase {
  std::vector<std::uint16_t> keys;
  const char* line;     // the count typed, if any
  int marked;           // the Edit item marked afterwards
  const char* pageRow;  // row 1 of the working page afterwards
  const char* clip;
};

// The Edit items run by C, or by Enter, leave the submenu open on them.
TEST(Submenus, EditItemsRunAndStayOpen) {
  const RunCase cases[] = {
      {{Typed('c')}, "2", 1, "CDE  ", "AB"},
      {{Typed('C')}, "0", 1, "ABCDE", "Q"},
      {{kw::Enter}, "1", 1, "BCDE ", "A"},
      {{Typed('o'), kw::Enter}, "3", 2, "ABCDE", "ABC"},
      {{kw::Down, kw::Enter}, "2", 2, "ABCDE", "AB"},
      {{Typed('p'), kw::Enter}, nullptr, 3, "QABCD", "Q"},
      {{Typed('d'), kw::Enter}, "2", 4, "CDE  ", "AB"},
      {{Typed('D'), kw::Up, kw::Down, kw::Enter}, "1", 4, "BCDE ", "A"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    Editor ed;
    std::memcpy(qw::CutBuf, "Q\x0F", 2);
    ed.Type("ABCDE").Press({kw::Home, AltE});
    for (auto key : c.keys) ed.Press(key);
    if (c.line) ed.Line(c.line);
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(PanelTitle(), EditTitle);
    EXPECT_EQ(MarkedItem(), c.marked);
    EXPECT_FALSE(DialogBoxShown());
    EXPECT_EQ(PageRow(qw::WorkPage, 1, 1, 5), c.pageRow);
    EXPECT_EQ(ClipChars(), c.clip);
    // The submenu keeps its keys to itself.
    EXPECT_EQ(static_cast<std::uint16_t>(qw::Key), AltE);
    EXPECT_EQ(qw::Con.cursorType, 0);
  }
}

TEST(Submenus, CRunsCutAtOnce) {
  Editor ed;
  ed.Type("ABCDE").Press({kw::Home, AltE, Typed('c')});
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_TRUE(DialogBoxShown());
  EXPECT_EQ(TextAt(19, 10, 27), "Number of Characters to cut");
  EXPECT_EQ(MarkedItem(), 1);
}

// The submenus take no snapshot: Ctrl+R afterwards brings back the one the
// editing loop last took.
TEST(Submenus, EditItemsTakeNoSnapshot) {
  Editor ed;
  ed.Type("ABCDE").Press({kw::Home, kw::CtrlC}).Line("1");  // Ctrl+C: snapshot of ABCDE
  ed.Type("xy").Press({kw::Home, AltE, Typed('c')}).Line("2");
  ed.Press({kw::Esc, kw::Esc, CtrlR});
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(ClipChars(), "xy");
  EXPECT_EQ(PageRow(qw::WorkPage, 1, 1, 4), "CDE ");
  EXPECT_EQ(TextAt(4, 4, 6), "ABCDE ");
}

TEST(Submenus, CharsIsZOnEntryAndThenTheLastKeyRead) {
  struct Case {
    bool file;
    std::int16_t choice, key;
    std::vector<std::uint16_t> keys;
    char chars;
  };
  const Case cases[] = {
      {true, 5, qw::kw::Enter, {}, 'z'},
      {false, 5, qw::kw::Enter, {}, 'z'},
      {true, 1, 0, {kw::Down, kw::Esc}, 0x1B},
      {true, 1, 0, {Typed('R')}, 'R'},
      {false, 1, 0, {Typed('r'), kw::Enter}, 0x0D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    Editor ed;
    qw::Chars = 'q';
    for (auto key : c.keys) ed.Press(key);
    RunEnd end = ed.Call([&] {
      if (c.file)
        qw::FileSystem(c.choice, c.key);
      else
        qw::EditSystem(c.choice, c.key);
    });
    EXPECT_FALSE(end.outOfKeys);
    EXPECT_EQ(qw::Chars, c.chars);
    EXPECT_EQ(ed.console.keysRead, static_cast<int>(c.keys.size()));
    EXPECT_EQ(PanelTitle(), MainTitle);
    EXPECT_EQ(MarkedItem(), c.file ? 1 : 2);
  }
}

TEST_F(SubmenuTest, FileResults) {
  struct Case {
    std::int16_t choice, key;
    std::vector<std::uint16_t> keys;
    const char* line;
    std::int16_t result;
  };
  const Case cases[] = {
      {1, 0, {kw::Esc}, nullptr, 1},
      {1, 0, {Typed('r')}, nullptr, 1},
      {5, qw::kw::Enter, {}, nullptr, 1},  // Return runs before any key is read
      {1, 0, {kw::Down, kw::Down, kw::Down, kw::Down, kw::Enter}, nullptr, 1},
      {1, 0, {Typed('l')}, "missing.txt", 1},
      {1, 0, {Typed('S')}, "kept.txt", 1},  // then Esc, below
      {1, 0, {Typed('n')}, "n", 0},
      {1, qw::kw::Enter, {}, "n", 0},  // New at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys) + (c.line ? c.line : ""));
    Editor ed;
    for (auto key : c.keys) ed.Press(key);
    if (c.line) ed.Line(c.line);
    if (c.keys.size() == 1 && c.keys[0] == Typed('S')) ed.Press(kw::Esc);
    std::int16_t result = -1;
    RunEnd end = ed.Call([&] { result = qw::FileSystem(c.choice, c.key); });
    EXPECT_FALSE(end.outOfKeys);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(ed.console.keys.empty());
    EXPECT_EQ(PanelTitle(), MainTitle);
    EXPECT_EQ(MarkedItem(), 1);
  }
}

// S and P run Save and Print at once and leave the File submenu open on
// their item.
TEST_F(SubmenuTest, SaveAndPrintStayOpen) {
  struct Case {
    std::vector<std::uint16_t> keys;
    const char* line;
    int marked;
  };
  const Case cases[] = {
      {{Typed('S')}, "one.txt", 2},
      {{Typed('s')}, "two.txt", 2},
      {{kw::Down, kw::Enter}, "three.txt", 2},
      {{Typed('P')}, nullptr, 4},
      {{Typed('p')}, nullptr, 4},
      {{kw::Down, kw::Down, kw::Down, kw::Enter}, nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    ASSERT_EQ(setenv("QUILLWRIGHT_PRINTER", (dir_ + "/printer").c_str(), 1), 0);
    Editor ed;
    ed.Type("saved text").Press(AltF);
    for (auto key : c.keys) ed.Press(key);
    if (c.line) ed.Line(c.line);
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(PanelTitle(), FileTitle);
    EXPECT_EQ(MarkedItem(), c.marked);
    EXPECT_FALSE(DialogBoxShown());
    if (c.line) {
      EXPECT_EQ(FileSize(c.line), 2399);
    } else {
      EXPECT_GT(FileSize("printer"), 1200);
      std::remove((dir_ + "/printer").c_str());
    }
  }
}

// A printer that cannot be reached waits for a key; the submenu stays open.
TEST_F(SubmenuTest, PrintFailureStaysOpen) {
  ASSERT_EQ(setenv("QUILLWRIGHT_PRINTER", (dir_ + "/none/printer").c_str(), 1), 0);
  Editor ed;
  ed.Type("text").Press({AltF, Typed('p'), kw::Down});
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(PanelTitle(), FileTitle);
  EXPECT_EQ(MarkedItem(), 4);                           // the Down went to the printer's notice
  EXPECT_EQ(TextAt(20, 11, 18), std::string(18, ' '));  // and the box has gone
}

// L runs Load and closes the File submenu, whether the file was there or not.
TEST_F(SubmenuTest, LoadCloses) {
  {
    Editor ed;
    ed.Type("page one").Press({AltF, Typed('s')}).Line("page.txt");
    ed.Press({kw::Esc, kw::Esc}).Type("*").Press({AltF, Typed('L')}).Line("page.txt");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(PanelTitle(), MainTitle);
    EXPECT_EQ(MarkedItem(), 1);
    EXPECT_EQ(TextAt(4, 4, 9), "page one ");
  }
  {
    Editor ed;
    ed.Press({AltF, Typed('l')}).Line("missing.txt");
    EXPECT_TRUE(ed.Run().outOfKeys);
    EXPECT_EQ(PanelTitle(), MainTitle);
    EXPECT_EQ(MarkedItem(), 1);
  }
}

// N runs New: the page is cleared and the main menu shows File marked.
TEST_F(SubmenuTest, NewCloses) {
  Editor ed;
  ed.Type("old").Press({AltF, Typed('N')}).Line("n");
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(PanelTitle(), MainTitle);
  EXPECT_EQ(MarkedItem(), 1);
  EXPECT_EQ(PageRow(qw::WorkPage, 1, 1, 3), "   ");
  EXPECT_EQ(qw::CurRow, 1);
  EXPECT_EQ(qw::CurCol, 1);
}

}  // namespace
