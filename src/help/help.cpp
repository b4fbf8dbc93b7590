#include "help/help.h"

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "editor/state.h"
#include "screen/frame.h"
#include "screen/panels.h"

namespace qw {

namespace {

// Every page line fills the help window's 30 columns. A footer is one
// shorter: a 30th character on the window's last row would carry the
// cursor below it and scroll the window.
constexpr int HelpWidth = 30;
constexpr int FooterWidth = 29;

// The pages as the program has always shown them: the spellings ("Ctlr+C",
// "Clrt+L", "Alt+f,P") and what the lines say of Ctrl+D and Ctrl+L are
// intended; do not correct them.
constexpr const char* help1[8] = {
    " Cursor Movement Commands :   ", "------------------------------",
    " Move Character Left  -  LEFT ", " Move Character Right - RIGHT ",
    " Move Line Up         -    UP ", " Move Line Down       -  DOWN ",
    " Move to top of Line -   HOME ", " Move to end of Line -    END ",
};
constexpr const char* help2[8] = {
    " Special Keys :               ", "------------------------------",
    " Open File Menu      - Alt+F  ", " Open Edit Menu      - Alt+E  ",
    " Display Help Menu   - Alt+H  ", " Exits from Editor   - Alt+X  ",
    " Delete whole Screen - Ctrl+D ", " Restore deleted Screen-Ctrl+R",
};
constexpr const char* help3[8] = {
    " Special keys(Cont...) :      ", "------------------------------",
    " Save the file        -Alt+F,S", " Load existing file   -Alt+F,L",
    " Load new file to edit-Alt+F,N", " Print current file   -Alt+f,P",
    "                              ", "                              ",
};
constexpr const char* help4[8] = {
    " Special keys(Cont...) :      ", "------------------------------",
    " Cut selected text   - Ctrl+X ", " Copy selected text  - Ctlr+C ",
    " Paste the text      - Ctrl+P ", "                              ",
    "                              ", "                              ",
};
constexpr const char* help5[8] = {
    " Special keys(Cont...) :      ", "------------------------------",
    " Highlight MenuBar   -    F10 ", " Delete Current line - Clrt+L ",
    " Insert A Blank Line - Ctrl+I ", "                              ",
    "                              ", "                              ",
};
// Footers: page 1; pages 2 to 4; page 5.
constexpr const char* index[3] = {
    "         ; OK: ESC ; ->: NEXT",
    "BACK: <- ; OK: ESC ; ->: NEXT",
    "BACK: <- ; OK: ESC ;         ",
};

constexpr const char* const* pages[5] = {help1, help2, help3, help4, help5};

template <std::size_t N>
constexpr bool AllOfWidth(const char* const (&lines)[N], std::size_t width) {
  for (const char* line : lines)
    if (std::string_view(line).size() != width) return false;
  return true;
}
static_assert(AllOfWidth(help1, HelpWidth) && AllOfWidth(help2, HelpWidth) &&
              AllOfWidth(help3, HelpWidth) && AllOfWidth(help4, HelpWidth) &&
              AllOfWidth(help5, HelpWidth));
static_assert(AllOfWidth(index, FooterWidth));

// Write page p (1 to 5) and its footer into the help window.
void ShowPage(std::int16_t p) {
  const char* const* lines = pages[p - 1];
  for (i = 1; i <= 8; i++) {
    textcolor(0);
    textbackground(2);
    gotoxy(1, i);
    cprintf("%s", lines[i - 1]);
  }
  gotoxy(1, 9);
  textcolor(15);
  textbackground(0);
  cprintf("%s", index[p == 1 ? 0 : p == 5 ? 2 : 1]);
}

}  // namespace

void HelpSystem() {
  std::int16_t tag = 1;
  CaptureTextArea(HelpPage);
  CoverPage = HelpPage;
  DrawBox1();
  window(19, 10, 48, 18);
  clrscr();
  textattr(0);
  textbackground(2);
  _setcursortype(1);
  ShowPage(tag);
  for (;;) {
    Key = static_cast<std::int16_t>(bioskey(0));
    if (Key == static_cast<std::int16_t>(kw::Left)) {
      if (tag > 1) {
        ShowPage(static_cast<std::int16_t>(tag - 1));
        tag--;
      } else {
        printf("\a");
      }
    } else if (Key == static_cast<std::int16_t>(kw::Right)) {
      if (tag < 5) {
        ShowPage(static_cast<std::int16_t>(tag + 1));
        tag++;
      } else {
        printf("\a");
      }
    } else if (Key == static_cast<std::int16_t>(kw::Esc)) {
      break;
    }
  }
  window(1, 1, ScreenCols, ScreenRows);
  PutBackTextArea(HelpPage);
  CoverPage = -1;
  _setcursortype(0);
}

}  // namespace qw
