/*
 * Runs the main menu as a loop that highlights the choice, opens its entry on Enter and waits for
 * the next key, until Esc. The caller's Key is acted on before one is read, so passing Enter opens
 * the entry at once.
 */
#include "menus/mainmenu.h"
#include "console/console.h"
#include "console/keys.h"
#include "editor/state.h"
#include "help/help.h"
#include "menus/submenus.h"
#include "screen/frame.h"
#include "screen/panels.h"

namespace qw {

void MenuSystem(std::int16_t Choice, std::int16_t Key) {
  window(1, 1, ScreenCols, ScreenRows);
  for (;;) {
    if (Choice >= 1 && Choice <= 5) {
      Highlight(1, Choice);
      if (Key == kw::Enter) {
        switch (Choice) {
          case 1:
            FileSystem(1, 0);
            break;
          case 2:
            EditSystem(1, 0);
            break;
          case 3:
            ToolSystem();
            break;
          case 4:
            HelpSystem();
            break;
          case 5:
            exit(1);
        }
      }
    }
    // Overwrites the Enter just handled, so an entry that returns is not opened again.
    Key = static_cast<std::int16_t>(bioskey(0));
    if (Key == kw::Esc) {
      MenuOption();
      return;
    }
    // The choice wraps: Down from 5 gives 1, Up from 1 gives 5.
    if (Key == kw::Down) Choice = static_cast<std::int16_t>(Choice >= 5 ? 1 : Choice + 1);
    if (Key == kw::Up) Choice = static_cast<std::int16_t>(Choice <= 1 ? 5 : Choice - 1);
  }
}

void ToolSystem() {
  CaptureTextArea(LoadPage);
  // While this is set, the recovery refresh reads the captured text, not the dialog; it is cleared
  // only once the text is back.
  CoverPage = LoadPage;
  OpenDialog();
  gotoxy(5, 2);
  cprintf("Yet to be Implemented");
  gotoxy(7, 3);
  cprintf("Press any key to exit...");
  getch();
  window(TextLeft, TextTop, TextRight, TextBottom);
  PutBackTextArea(LoadPage);
  CoverPage = -1;
  window(1, 1, ScreenCols, ScreenRows);
}

}  // namespace qw
