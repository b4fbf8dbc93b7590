/*
 * Sets up the screen once, then runs an endless cycle: write the cursor's position beside the
 * text, wait for a key, let ValidChar sort it, and either type the character or look the key up as
 * a command. Key, CurRow, CurCol, RowMax and ColMax are globals shared with the other rooms. Each
 * pass sets the text window and cursor before the wait, and the handlers rely on that.
 */
#include "app/loop.h"

#include <cstring>

#include "clipboard/clipboard.h"
#include "console/console.h"
#include "console/keys.h"
#include "editor/insdel.h"
#include "editor/state.h"
#include "editor/validchar.h"
#include "files/files.h"
#include "files/pagefile.h"
#include "files/recovery.h"
#include "files/startfile.h"
#include "menus/mainmenu.h"
#include "menus/submenus.h"
#include "screen/frame.h"
#include "screen/panels.h"

namespace qw {

namespace {

void TextAreaWindow() { window(TextLeft, TextTop, TextRight, TextBottom); }

// Overwrite or insert the character just accepted by ValidChar.
void TypeCharacter() {
  char c = static_cast<char>(Key & 0xFF);
  if (*ins & InsertFlag) {
    Ins(c);
  } else {
    // In the window's last cell putch would wrap and scroll the whole text up a row, so a
    // character there only beeps.
    if (CurRow >= PageRows && CurCol >= PageCols) {
      printf("\a");
    } else {
      gotoxy(CurCol, CurRow);
      textattr(0x0F);
      putch(static_cast<unsigned char>(c));
    }
    if (CurCol < PageCols) {
      CurCol++;
      ColMax[CurRow - 1]++;
    } else if (CurRow < PageRows) {
      CurRow++;
      if (RowMax < PageRows) RowMax++;
      CurCol = 1;
      ColMax[CurRow - 1]++;
    }
  }
  // putch changed only the screen, so the working page is read back from it.
  CaptureTextArea(WorkPage);
}

void RunKey() {
  // Key is signed; the cast stops a code of 0x8000 or above from being compared as a negative
  // number.
  switch (static_cast<std::uint16_t>(Key)) {
    case kw::Esc:
      exit(0);
    case kw::Backspace:
      if (CurCol > 1) {
        // Stepping left first makes Del take the character before the cursor.
        CurCol--;
        Del();
      }
      break;
    // Four columns on from the cursor: 10 goes to 14, 58 to 60.
    case kw::Tab:
      // Tab stops at the last column rather than leaving the row.
      if (CurCol < PageCols)
        CurCol = static_cast<std::int16_t>(CurCol + 4 > PageCols ? PageCols : CurCol + 4);
      break;
    case kw::AltE:
      MenuSystem(2, kw::Enter);
      break;
    // Ctrl+E, Ctrl+I and Ctrl+R change the screen but leave the working page
    // as it was, so the next Ins or Del puts the old text back: intended.
    case kw::CtrlE:
      // Taken before the row is cleared, so that Ctrl+R can bring it back. There is one snapshot,
      // and the next command that captures replaces it.
      CaptureTextArea(SnapshotPage);
      textbackground(0);
      clreol();
      break;
    case kw::CtrlR:
      TextAreaWindow();
      PutBackTextArea(SnapshotPage);
      break;
    case kw::AltT:
      MenuSystem(3, kw::Enter);
      break;
    case kw::CtrlI:
      CaptureTextArea(SnapshotPage);
      insline();
      break;
    case kw::CtrlP:
      CaptureTextArea(SnapshotPage);
      Paste();
      break;
    case kw::Enter:
      if (CurRow < PageRows) {
        CurRow++;
        if (RowMax < PageRows) RowMax++;
        CurCol = 1;
      } else {
        printf("\a");
      }
      break;
    case kw::CtrlS:
      CaptureTextArea(SnapshotPage);
      Save();
      break;
    case kw::CtrlD:
      CaptureTextArea(SnapshotPage);
      Delete();
      break;
    case kw::AltF:
      MenuSystem(1, kw::Enter);
      break;
    case kw::AltH:
      MenuSystem(4, kw::Enter);
      break;
    case kw::CtrlL:
      window(1, 1, ScreenCols, ScreenRows);
      Load();
      break;
    case kw::AltX:
      MenuSystem(5, kw::Enter);
      break;
    case kw::CtrlX:
      CaptureTextArea(SnapshotPage);
      Cut();
      break;
    case kw::CtrlC:
      CaptureTextArea(SnapshotPage);
      Copy();
      break;
    case kw::CtrlV:
      window(1, 1, ScreenCols, ScreenRows);
      Print();
      break;
    case kw::F10:
      MenuSystem(1, 0);
      break;
    case kw::Home:
      CurCol = 1;
      break;
    case kw::Up:
      if (CurRow > 1) CurRow--;
      break;
    case kw::PgUp:
      CurRow = 1;
      break;
    case kw::Left:
      if (CurCol > 1) CurCol--;
      break;
    case kw::Right:
      if (CurCol < PageCols) CurCol++;
      break;
    case kw::End: {
      // The row's entry counts every character written, so it can pass the
      // last column; the cursor stays on the row.
      std::int16_t to = ColMax[CurRow - 1];
      // A count of 75 gives column 60, and an empty row's 0 gives column 1.
      CurCol = static_cast<std::int16_t>(to > PageCols ? PageCols : to < 1 ? 1 : to);
      break;
    }
    case kw::Down:
      if (CurRow < PageRows && CurRow < RowMax) CurRow++;
      break;
    case kw::PgDn:
      CurRow = RowMax;
      break;
    case kw::Del:
      Del();
      break;
    default:
      break;
  }
}

}  // namespace

void main() {
  window(1, 1, ScreenCols, ScreenRows);
  textbackground(0);
  clrscr();
  Default();
  DrawBox();
  date d;
  getdate(&d);
  gotoxy(65, 23);
  printf("Date:%d\\%d\\%d", d.da_year, d.da_mon, d.da_day);
  MenuOption();
  // What start-up shows is the page begun: nothing in it is unsaved yet.
  PrepareRecovery();
  TakeReference();
  if (StartFileFd >= 0) {
    int fd = StartFileFd;
    // Cleared before the load, so the descriptor is handed over only once.
    StartFileFd = -1;
    LoadStartFile(fd, StartFilePath);
  }
  for (;;) {
    // Commands leave different windows behind, and the counters lie outside the text area, so the
    // full screen is set again on every pass.
    window(1, 1, ScreenCols, ScreenRows);
    gotoxy(67, 20);
    // The trailing blank wipes the old second digit when 10 becomes 9.
    printf("Line : %d ", CurRow);
    _setcursortype((*ins & InsertFlag) ? 1 : 2);
    gotoxy(67, 21);
    printf("Char : %d ", CurCol);
    // window() homes the cursor and gotoxy counts from the window's corner, so this order matters.
    TextAreaWindow();
    gotoxy(CurCol, CurRow);
    Key = static_cast<std::int16_t>(bioskey(0));
    int result = ValidChar();
    if (result == 1) {
      TypeCharacter();
    } else {
      RunKey();
    }
  }
}

void ResetProgramState() {
  ResetEditorState();
  ResetClipboard();
  ResetMenus();
  ForgetFiles();
  ResetRecovery();
}

}  // namespace qw
