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

namespace {

// What a submenu does once an item has run.
enum class After {
  Stay,   // stays open on the item
  Close,  // ends as with Esc
  Leave,  // returns 0 at once, drawing nothing (File's New)
};

struct Item {
  char hot;         // its hot letter, in capitals (either case marks it)
  bool runsAtOnce;  // the hot letter runs the item, not only marks it
  void (*run)();    // nullptr: Return
  After after;
};

struct Submenu {
  void (*draw)();      // the panel with no mark
  std::int16_t panel;  // its panel for Highlight
  std::int16_t item;   // its item in the main menu, marked again at the end
  Item items[5];
};

// The File submenu. Every hot letter marks its item and runs it at once.
constexpr Submenu FileMenu = {FileOption,
                              2,
                              1,
                              {{'N', true, New, After::Leave},
                               {'S', true, Save, After::Stay},
                               {'L', true, Load, After::Close},
                               {'P', true, Print, After::Stay},
                               {'R', true, nullptr, After::Close}}};

// The Edit submenu. Only C runs its item at once; O, P, D and R only mark
// theirs, and Enter runs the marked one.
constexpr Submenu EditMenu = {EditOption,
                              3,
                              2,
                              {{'C', true, Cut, After::Stay},
                               {'O', false, Copy, After::Stay},
                               {'P', false, Paste, After::Stay},
                               {'D', false, Delete, After::Stay},
                               {'R', false, nullptr, After::Close}}};

// One submenu's loop: 0 when an item left it at once, 1 when it ended by Esc
// or by an item that closes it. Key is the submenu's own: the global one is
// left alone.
std::int16_t RunSubmenu(const Submenu& menu, std::int16_t Choice1, std::int16_t Key) {
  Chars = 'z';
  menu.draw();
  window(1, 1, ScreenCols, ScreenRows);
  for (;;) {
    for (int n = 0; n < 5; n++) {
      const Item& item = menu.items[n];
      if (Chars == item.hot || Chars == item.hot - 'A' + 'a') {
        Choice1 = static_cast<std::int16_t>(n + 1);
        if (item.runsAtOnce) Key = kw::Enter;
      }
    }
    bool read = true;
    if (Choice1 >= 1 && Choice1 <= 5) {
      Highlight(menu.panel, Choice1);
      if (Key == kw::Enter) {
        const Item& item = menu.items[Choice1 - 1];
        if (item.run) item.run();
        if (item.after == After::Leave) return 0;
        if (item.after == After::Close) {
          Key = kw::Esc;
          read = false;
        }
      }
    }
    if (read) {
      Key = static_cast<std::int16_t>(bioskey(0));
      Chars = static_cast<char>(Key & 0xFF);
    }
    if (Key == kw::Esc) {
      Highlight(1, menu.item);
      return 1;
    }
    if (Key == kw::Down && Choice1 < 5) Choice1++;
    if (Key == kw::Up && Choice1 > 1) Choice1--;
  }
}

}  // namespace

// Returns 0 when it ends right after New, 1 when it ends by Esc, by Return
// or after Load.
std::int16_t FileSystem(std::int16_t Choice1, std::int16_t Key) {
  return RunSubmenu(FileMenu, Choice1, Key);
}

void EditSystem(std::int16_t Choice1, std::int16_t Key) { RunSubmenu(EditMenu, Choice1, Key); }

}  // namespace qw
