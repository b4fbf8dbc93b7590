/*
 * Paints menu panels from one constant table at fixed positions, leaving its own colours set.
 * Coordinates count from the current window, so the full screen must be selected first.
 * Highlighting redraws the whole panel before recolouring one item, which wipes any earlier
 * highlight.
 */
#include "screen/panels.h"
#include "console/console.h"

namespace qw {

namespace {

// Items and help lines are padded to 14 characters so that each covers the previous panel's text;
// a blank help line erases the main menu's last one.
struct PanelText {
  const char* title;
  const char* items[5];
  const char* help[7];
};

constexpr PanelText Panels[3] = {
    {" MAIN MENU  ",
     {" 1.File       ", " 2.Edit       ", " 3.Tool       ", " 4.Help       ", " 5.Exit       "},
     {" QUICK HELP   ", " F10 -> Menu  ", "Alt+F -> File ", "Alt+E -> Edit ", "Alt+T -> Tool ",
      "Alt+H -> Help ", "Alt+X -> Exit "}},
    {" FILE MENU ",
     {" 1.New        ", " 2.Save       ", " 3.Load       ", " 4.Print      ", " 5.Return     "},
     {"Quick Help    ", "  N -> New    ", "  S -> Save   ", "  L -> Load   ", "  P -> Print  ",
      "ESC -> Return ", "              "}},
    {" EDIT MENU  ",
     {" 1.Cut        ", " 2.Copy       ", " 3.Paste      ", " 4.Delete     ", " 5.Return     "},
     {"Quick Help    ", "  C -> Cut    ", "  O -> Copy   ", "  P -> Paste  ", "  D -> Delete ",
      "ESC -> Return ", "              "}},
};

void DrawPanel(const PanelText& p) {
  textattr(0x04);
  gotoxy(66, 4);
  cprintf("%s", p.title);
  textbackground(0);
  textattr(0x02);
  for (int n = 0; n < 5; n++) {
    gotoxy(66, 6 + n);
    cprintf("%s", p.items[n]);
  }
  for (int m = 0; m < 7; m++) {
    gotoxy(66, 12 + m);
    cprintf("%s", p.help[m]);
  }
}

}  // namespace

void MenuOption() { DrawPanel(Panels[0]); }
void FileOption() { DrawPanel(Panels[1]); }
void EditOption() { DrawPanel(Panels[2]); }

void Highlight(std::int16_t i, std::int16_t j) {
  _setcursortype(0);
  if (i < 1 || i > 3) return;
  if (i == 1) MenuOption();
  if (i == 2) FileOption();
  if (i == 3) EditOption();
  // With i = 2 and j = 3, Load is rewritten at row 8; any j outside 1 to 5 leaves the panel plain.
  if (j >= 1 && j <= 5) {
    textbackground(15);
    textcolor(5);
    gotoxy(66, 5 + j);
    cprintf("%s", Panels[i - 1].items[j - 1]);
  }
}

}  // namespace qw
