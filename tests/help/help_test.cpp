// The help viewer: its pages and footers, paging, and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/help.h"
#include "support/harness.h"
#include "support/typed.h"

namespace {

using namespace qwtest;
namespace kw = qw::kw;

using kw::AltH;

// Fills the unused rows of the shorter pages, so that every page still has eight rows of 30
// characters for ExpectPage and PageShown to compare.
const std::string Blank30(30, ' ');

// Indexed by page number minus one; a page is a heading, a rule and six entry rows. The text is
// compared character for character, so spelling and spacing must match what the viewer draws.
const std::vector<std::vector<std::string>> Pages = {
    {" Cursor Movement Commands :   ", "------------------------------",
     " Move Character Left  -  LEFT ", " Move Character Right - RIGHT ",
     " Move Line Up         -    UP ", " Move Line Down       -  DOWN ",
     " Move to top of Line -   HOME ", " Move to end of Line -    END "},
    {" Special Keys :               ", "------------------------------",
     " Open File Menu      - Alt+F  ", " Open Edit Menu      - Alt+E  ",
     " Display Help Menu   - Alt+H  ", " Exits from Editor   - Alt+X  ",
     " Delete whole Screen - Ctrl+D ", " Restore deleted Screen-Ctrl+R"},
    {" Special keys(Cont...) :      ", "------------------------------",
     " Save the file        -Alt+F,S", " Load existing file   -Alt+F,L",
     " Load new file to edit-Alt+F,N", " Print current file   -Alt+f,P", Blank30, Blank30},
    {" Special keys(Cont...) :      ", "------------------------------",
     " Cut selected text   - Ctrl+X ", " Copy selected text  - Ctlr+C ",
     " Paste the text      - Ctrl+P ", Blank30, Blank30, Blank30},
    {" Special keys(Cont...) :      ", "------------------------------",
     " Highlight MenuBar   -    F10 ", " Delete Current line - Clrt+L ",
     " Insert A Blank Line - Ctrl+I ", Blank30, Blank30, Blank30},
};
// Nine blanks stand where "BACK: <- " would be, which keeps all three footers at 29 characters and
// the remaining labels in the same columns.
const std::string FirstFooter = "         ; OK: ESC ; ->: NEXT";
const std::string MiddleFooter = "BACK: <- ; OK: ESC ; ->: NEXT";
const std::string LastFooter = "BACK: <- ; OK: ESC ;         ";

const std::string& FooterOf(int page) {
  return page == 1 ? FirstFooter : page == 5 ? LastFooter : MiddleFooter;
}

// Checks that the help window shows page `page` with its footer, each line
// in its row and colours.
void ExpectPage(int page) {
  SCOPED_TRACE("page " + std::to_string(page));
  // Pages count from 1 and the vector from 0, so page must be 1 to 5; there is no bounds check.
  const auto& lines = Pages[static_cast<std::size_t>(page - 1)];
  for (int n = 1; n <= 8; ++n) {
    const std::string& want = lines[static_cast<std::size_t>(n - 1)];
    // A row of the wrong width in the table stops the check here, before it can be mistaken for a
    // drawing error. The assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(want.size(), 30u);
    EXPECT_EQ(TextAt(19, 9 + n, 30), want) << "line " << n;
    for (int col = 19; col <= 48; ++col) EXPECT_EQ(AttrAt(col, 9 + n), 0x20) << "line " << n;
  }
  ASSERT_EQ(FooterOf(page).size(), 29u);
  EXPECT_EQ(TextAt(19, 18, 29), FooterOf(page));
  for (int col = 19; col <= 47; ++col) EXPECT_EQ(AttrAt(col, 18), 0x0F);
  // The footer's 29 cells end at column 47, so the last cell of the row keeps the colour of the
  // page body.
  EXPECT_EQ(CharAt(48, 18), ' ');
  EXPECT_EQ(AttrAt(48, 18), 0x20);
}

// The page on show, found from its first lines and footer; 0 if none fits.
int PageShown() {
  // All eight rows are compared because pages 3 and 4 have the same heading and the same footer.
  for (int p = 1; p <= 5; ++p) {
    const auto& lines = Pages[static_cast<std::size_t>(p - 1)];
    bool all = TextAt(19, 18, 29) == FooterOf(p);
    for (int n = 1; n <= 8; ++n)
      all = all && TextAt(19, 9 + n, 30) == lines[static_cast<std::size_t>(n - 1)];
    if (all) return p;
  }
  return 0;
}

// Some text over the rows the help box covers, in several attributes.
void TypeText(Editor& ed) {
  std::string text;
  // The 90-character cycle is not a multiple of the 60-column row, so neighbouring rows differ and
  // text put back in the wrong row shows up.
  for (int n = 0; n < 900; ++n) text.push_back(static_cast<char>('!' + n % 90));
  ed.Type(text.substr(0, 400));
  // The second Insert undoes the first, so the last 200 characters are typed in the same mode as
  // the first 400.
  ed.Press(kw::Insert).Type(text.substr(400, 300)).Press(kw::Insert);
  ed.Type(text.substr(700));
}

TEST(HelpViewer, AltHOpensOnPageOneInTheHelpBox) {
  Editor ed;
  ed.Press(AltH);
  // The script ends with the viewer still waiting for a key, which leaves the help box on the
  // screen to be examined.
  EXPECT_TRUE(ed.Run().outOfKeys);
  ExpectPage(1);
  EXPECT_EQ(CharAt(18, 9), 0xC9);
  EXPECT_EQ(TextAt(30, 9, 6), " HELP ");
  EXPECT_EQ(CharAt(49, 19), 0xBC);
  EXPECT_EQ(qw::Con.cursorType, 1);
  // The cursor rests just behind the footer: column 19 plus 29 characters is 48.
  EXPECT_EQ(qw::Con.curX, 48);
  EXPECT_EQ(qw::Con.curY, 18);
  // The side panel keeps the main menu with Help marked.
  EXPECT_EQ(TextAt(66, 4, 12), " MAIN MENU  ");
  EXPECT_EQ(TextAt(66, 9, 14), " 4.Help       ");
  EXPECT_EQ(AttrAt(66, 9), 0x75);
}

TEST(HelpViewer, EveryPageAndFooter) {
  for (int page = 1; page <= 5; ++page) {
    Editor ed;
    ed.Press(AltH);
    // Page 1 needs no key and page 5 needs four, so no press goes past the end and the beep count
    // must stay 0.
    for (int n = 1; n < page; ++n) ed.Press(kw::Right);
    EXPECT_TRUE(ed.Run().outOfKeys);
    ExpectPage(page);
    EXPECT_EQ(ed.console.beeps, 0);
  }
}

TEST(HelpViewer, PagingAndBeepsAtTheEnds) {
  struct Case {
    std::vector<std::uint16_t> keys;
    int page;
    int beeps;
  };
  const std::uint16_t L = kw::Left, R = kw::Right;
  // A press past either end beeps and stays on the page. Six Rights and a Left reach page 5 after
  // four, beep twice, then go back to page 4. Keys other than Left and Right change nothing and
  // are silent.
  const Case cases[] = {
      {{}, 1, 0},
      {{L}, 1, 1},
      {{L, L, L}, 1, 3},
      {{R}, 2, 0},
      {{R, R, R, R}, 5, 0},
      {{R, R, R, R, R}, 5, 1},
      {{R, R, R, R, R, R, L}, 4, 2},
      {{R, R, R, R, L}, 4, 0},
      {{R, L}, 1, 0},
      {{R, L, L, R}, 2, 1},
      {{kw::Up, kw::Down, kw::Enter, Typed('a'), kw::Home, kw::F10, kw::PgDn}, 1, 0},
      {{R, R, kw::Up, kw::Enter, Typed('s'), kw::Tab}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    Editor ed;
    ed.Press(AltH);
    for (auto key : c.keys) ed.Press(key);
    EXPECT_TRUE(ed.Run().outOfKeys);
    // PageShown gives 0 when no page matches completely, so a half-drawn page fails here too.
    EXPECT_EQ(PageShown(), c.page);
    EXPECT_EQ(ed.console.beeps, c.beeps);
  }
}

// Shorter pages after longer ones leave nothing of the earlier lines.
TEST(HelpViewer, BlankLinesCoverTheLinesBefore) {
  Editor ed;
  // The keys go up to page 5 and back to page 3, whose last two rows are blank where pages 1 and 2
  // had entries.
  ed.Press({AltH, kw::Right, kw::Right, kw::Right, kw::Right, kw::Left, kw::Left});
  EXPECT_TRUE(ed.Run().outOfKeys);
  ExpectPage(3);
}

TEST(HelpViewer, EscOnAnyPageGivesTheScreenBackCellForCell) {
  for (int page = 1; page <= 5; ++page) {
    SCOPED_TRACE(page);
    Editor ed;
    TypeText(ed);
    EXPECT_TRUE(ed.Run().outOfKeys);
    // Taken after the run, since the queued text reaches the screen only then, and before the
    // viewer draws over it.
    std::string before = ScreenImage();
    for (int n = 1; n < page; ++n) ed.Press(kw::Right);
    ed.Press(kw::Esc);
    // The viewer is called directly, without the menus, so the screen must match as soon as it
    // returns. A false outOfKeys shows that Esc ended it, not the end of the script.
    EXPECT_FALSE(ed.Call(qw::HelpSystem).outOfKeys);
    EXPECT_EQ(ScreenImage(), before);
    EXPECT_EQ(static_cast<std::uint16_t>(qw::Key), kw::Esc);
    EXPECT_EQ(qw::Con.cursorType, 0);
    EXPECT_EQ(qwtest::CurrentWindow(), (qwtest::Rect{1, 1, 80, 25}));
  }
}

TEST(HelpViewer, ClosingThroughTheMenusRestoresTheTextArea) {
  Editor ed;
  TypeText(ed);
  // The first Esc closes the viewer into the main menu, the second leaves the menu, so that '#' is
  // typed into the text.
  ed.Press({AltH, kw::Right, kw::Esc, kw::Esc});
  ed.Type("#");
  EXPECT_TRUE(ed.Run().outOfKeys);
  // The editing loop took the screen into the working page after '#'.
  std::string page0(reinterpret_cast<const char*>(qw::Page(qw::WorkPage)), qw::PageBytes);
  EXPECT_EQ(TextAreaImage(), page0);
  // This cell held the corner of the help box. The text area starts at column 4, row 4, so it is
  // character 5 * 60 + 14 = 314 of the text, and 314 % 90 = 44 gives 'M'.
  EXPECT_EQ(CharAt(18, 9), static_cast<unsigned char>('!' + (5 * 60 + 14) % 90));
  EXPECT_EQ(TextAt(66, 4, 12), " MAIN MENU  ");
}

TEST(HelpViewer, SecondOpeningStartsOnPageOne) {
  Editor ed;
  // Esc closes the viewer back into the main menu, on item 4; Enter runs it again.
  ed.Press({AltH, kw::Right, kw::Right, kw::Esc, kw::Enter});
  EXPECT_TRUE(ed.Run().outOfKeys);
  ExpectPage(1);
}

TEST(HelpViewer, ReachedFromTheMainMenuItemFour) {
  Editor ed;
  // Three Downs lead from item 1 to item 4; the final Right shows that the viewer opened this way
  // takes keys.
  ed.Press({kw::F10, kw::Down, kw::Down, kw::Down, kw::Enter, kw::Right});
  EXPECT_TRUE(ed.Run().outOfKeys);
  ExpectPage(2);
}

}  // namespace
