/*
 * Plays scripted keys through the whole editor and checks what the main menu and the Tool notice
 * leave on screen. An Editor resets the global console and editor state, its helpers queue keys,
 * and Run ends either in an exit or when a key is wanted and none is left. Checks come after Run
 * and read globals such as qw::Con, so an image needed for comparison must be copied out before
 * the next Editor is made.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/harness.h"
#include "support/screen.h"
#include "support/typed.h"

namespace {

using namespace qwtest;
namespace kw = qw::kw;

using kw::AltT, kw::AltX, kw::AltF;

// Plays keys after start-up and reports the mark seen when the first key
// after them is awaited.
int MarkAfter(std::initializer_list<std::uint16_t> keys) {
  Editor ed;
  ed.Press(kw::F10);
  ed.Press(keys);
  // Running out of keys stops the editor while it waits, so the screen still shows the menu as the
  // last key left it.
  RunEnd end = ed.Run();
  EXPECT_TRUE(end.outOfKeys);
  return MarkedItem();
}

TEST(MainMenu, F10MarksFileAndHidesTheCursor) {
  Editor ed;
  ed.Press(kw::F10);
  EXPECT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(MarkedItem(), 1);
  EXPECT_EQ(TextAt(66, 6, 14), " 1.File       ");
  EXPECT_EQ(qw::Con.cursorType, 0);
}

TEST(MainMenu, UpAndDownWrapAround) {
  // The mark starts at 1, so one Up wraps to 5 and a Down from there wraps back to 1.
  EXPECT_EQ(MarkAfter({kw::Up}), 5);
  EXPECT_EQ(MarkAfter({kw::Up, kw::Down}), 1);
  EXPECT_EQ(MarkAfter({kw::Down, kw::Down, kw::Down}), 4);
  EXPECT_EQ(MarkAfter({kw::Up, kw::Up}), 4);
}

TEST(MainMenu, OtherKeysChangeNothing) {
  EXPECT_EQ(MarkAfter({kw::Down, Typed('1'), Typed('a'), kw::Left, kw::Right, kw::F10, AltF, AltX,
                       kw::Tab}),
            2);
}

TEST(MainMenu, EscUnmarksAndReturnsToEditing) {
  Editor ed;
  // The first Esc only leaves the menu. The second, pressed while editing, ends the editor with
  // status 0.
  ed.Press({kw::F10, kw::Down, kw::Esc}).Type("ok").Press(kw::Esc);
  RunEnd end = ed.Run();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(MarkedItem(), 0);
  EXPECT_EQ(TextAt(66, 4, 12), " MAIN MENU  ");
  EXPECT_EQ(TextAt(4, 4, 2), "ok");
}

TEST(MainMenu, GlobalKeyStillHoldsTheOpeningKeyAfterEsc) {
  Editor ed;
  ed.Press({kw::F10, kw::Down, kw::Esc});
  ed.Run();
  EXPECT_EQ(static_cast<std::uint16_t>(qw::Key), kw::F10);
}

TEST(MainMenu, ExitEndsWithStatusOne) {
  {
    Editor ed;
    ed.Press({kw::F10, kw::Up, kw::Enter});
    RunEnd end = ed.Run();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
  }
  {
    Editor ed;
    // No key follows AltX, so a question about the unsaved text would end the run out of keys
    // instead of exited.
    ed.Type("unsaved").Press(AltX);
    RunEnd end = ed.Run();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(MarkedItem(), 5);
  }
}

TEST(ToolNotice, ShowsTheNoticeAndRestoresTheTextArea) {
  Editor ed;
  ed.Type("Some text on the page").Press(kw::Enter).Type("and a second row");
  ed.Press(AltT);
  // The notice waits for a key, so the run stops with its box still up.
  ASSERT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(TextAt(23, 11, 21), "Yet to be Implemented");
  EXPECT_EQ(AttrAt(23, 11), 0x2F);
  EXPECT_EQ(TextAt(25, 12, 24), "Press any key to exit...");
  EXPECT_EQ(AttrAt(19, 10), 0x20);  // the cleared interior
  EXPECT_EQ(CharAt(18, 9), 0xC9);
  EXPECT_EQ(MarkedItem(), 3);
  EXPECT_EQ(qw::Con.cursorType, 0);
}

TEST(ToolNotice, AnyKeyPutsTheTextAreaBackCellForCell) {
  std::string before, beforePages, screenBefore;
  {
    // The reference run types the same text but opens the menu with F10, so both runs end with the
    // menu showing.
    Editor ed;
    ed.Type("Some text on the page").Press(kw::Enter).Type("and a second row").Press(kw::F10);
    ed.Run();
    before = TextAreaImage();
    screenBefore = ScreenImage();
  }
  Editor ed;
  ed.Type("Some text on the page").Press(kw::Enter).Type("and a second row");
  ed.Press({AltT, Typed('a')});
  ASSERT_TRUE(ed.Run().outOfKeys);
  EXPECT_EQ(TextAreaImage(), before);
  // The whole screen is as the menu shows it with Tool marked.
  EXPECT_EQ(MarkedItem(), 3);
  std::string after = ScreenImage();
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      if (x >= 66 && x <= 79 && y >= 6 && y <= 10) continue;  // the mark moved
      // Each cell takes two bytes, character then attribute: column 66 of row 6 is at (5 * 80 +
      // 65) * 2 = 930.
      std::size_t at = (static_cast<std::size_t>(y - 1) * 80 + static_cast<std::size_t>(x - 1)) * 2;
      EXPECT_EQ(after.substr(at, 2), screenBefore.substr(at, 2)) << x << "," << y;
    }
  // Only the load page holds the captured text.
  EXPECT_EQ(std::memcmp(qw::Page(qw::LoadPage), before.data(), 2400), 0);
  // The captured text begins with "S", so a capture written to the start of one of these pages
  // would make its first byte nonzero.
  EXPECT_EQ(qw::Page(qw::HelpPage)[0], 0);
  EXPECT_EQ(qw::Page(qw::DialogPage)[0], 0);
  EXPECT_EQ(qw::Page(qw::SnapshotPage)[0], 0);
}

}  // namespace
