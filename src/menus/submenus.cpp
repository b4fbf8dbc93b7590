#include "menus/submenus.h"
#include "clipboard/clipboard.h"
#include "console/console.h"
#include "console/keys.h"
#include "editor/state.h"
#include "files/files.h"
#include "screen/panels.h"

namespace qw {

char Chars;

void ResetMenus() { Chars = 0; }

// The File submenu. Every hot letter marks its item and runs it at once.
// Returns 0 when it ends right after New, 1 when it ends by Esc, by Return
// or after Load. Key is the submenu's own: the global one is left alone.
std::int16_t FileSystem(std::int16_t Choice1, std::int16_t Key) {
  Chars = 'z';
  FileOption();
  window(1, 1, ScreenCols, ScreenRows);
  for (;;) {
    switch (Chars) {
      case 'N':
      case 'n':
        Choice1 = 1;
        Key = kw::Enter;
        break;
      case 'S':
      case 's':
        Choice1 = 2;
        Key = kw::Enter;
        break;
      case 'L':
      case 'l':
        Choice1 = 3;
        Key = kw::Enter;
        break;
      case 'P':
      case 'p':
        Choice1 = 4;
        Key = kw::Enter;
        break;
      case 'R':
      case 'r':
        Choice1 = 5;
        Key = kw::Enter;
        break;
      default:
        break;
    }
    bool read = true;
    if (Choice1 >= 1 && Choice1 <= 5) {
      Highlight(2, Choice1);
      if (Key == kw::Enter) {
        switch (Choice1) {
          case 1:
            New();
            return 0;
          case 2:
            Save();
            break;
          case 3:
            Load();
            Key = kw::Esc;
            read = false;
            break;
          case 4:
            Print();
            break;
          case 5:
            Key = kw::Esc;
            read = false;
            break;
        }
      }
    }
    if (read) {
      Key = static_cast<std::int16_t>(bioskey(0));
      Chars = static_cast<char>(Key & 0xFF);
    }
    if (Key == kw::Esc) {
      Highlight(1, 1);
      return 1;
    }
    if (Key == kw::Down && Choice1 < 5) Choice1++;
    if (Key == kw::Up && Choice1 > 1) Choice1--;
  }
}

// The Edit submenu. Only C runs its item at once; O, P, D and R only mark
// theirs, and Enter runs the marked one.
void EditSystem(std::int16_t Choice1, std::int16_t Key) {
  Chars = 'z';
  EditOption();
  window(1, 1, ScreenCols, ScreenRows);
  for (;;) {
    switch (Chars) {
      case 'C':
      case 'c':
        Choice1 = 1;
        Key = kw::Enter;
        break;
      case 'O':
      case 'o':
        Choice1 = 2;
        break;
      case 'P':
      case 'p':
        Choice1 = 3;
        break;
      case 'D':
      case 'd':
        Choice1 = 4;
        break;
      case 'R':
      case 'r':
        Choice1 = 5;
        break;
      default:
        break;
    }
    bool read = true;
    if (Choice1 >= 1 && Choice1 <= 5) {
      Highlight(3, Choice1);
      if (Key == kw::Enter) {
        switch (Choice1) {
          case 1:
            Cut();
            break;
          case 2:
            Copy();
            break;
          case 3:
            Paste();
            break;
          case 4:
            Delete();
            break;
          case 5:
            Key = kw::Esc;
            read = false;
            break;
        }
      }
    }
    if (read) {
      Key = static_cast<std::int16_t>(bioskey(0));
      Chars = static_cast<char>(Key & 0xFF);
    }
    if (Key == kw::Esc) {
      Highlight(1, 2);
      return;
    }
    if (Key == kw::Down && Choice1 < 5) Choice1++;
    if (Key == kw::Up && Choice1 > 1) Choice1--;
  }
}

}  // namespace qw
