#include "files/files.h"

#include <cstring>

#include "console/console.h"
#include "editor/editor.h"
#include "files/names.h"
#include "files/pagefile.h"
#include "files/printer.h"
#include "screen/screen.h"

namespace qw {

namespace {

constexpr unsigned char HorizontalLine = 0xCD;
constexpr int NameMax = 12;

void DialogWindow() { window(19, 10, 53, 13); }
void FullScreen() { window(1, 1, ScreenCols, ScreenRows); }

// White on green, for the dialogs' own texts.
void DialogText() {
  textcolor(15);
  textbackground(2);
}

// The dialog box asking for a file name; on return `filename` holds the
// name, at most 12 characters. A longer word is refused with a beep and the
// question asked again. False when standard input gave no word at all.
bool AskFileName(char* filename) {
  char word[StdinLineMax + 1];
  for (;;) {
    DrawBox2();
    DialogWindow();
    clrscr();
    DialogText();
    gotoxy(5, 1);
    cprintf("Enter File Name :");
    _setcursortype(2);
    gotoxy(2, 2);
    if (scanf(" %s", word) != 1) return false;
    if (std::strlen(word) <= NameMax) break;
    printf("\a");
  }
  std::strcpy(filename, word);
  return true;
}

// The frame's file-name slot: the text, a blank and ten 0xCD, in brown.
void WriteNameSlot(const char* text) {
  textattr(6);
  gotoxy(NameSlotX, NameSlotY);
  cprintf("%s ", text);
  for (int n = 0; n < 10; n++) putch(HorizontalLine);
}

// The name, upper-cased in place, in the frame's top edge.
void ShowName(char* name) {
  for (char* c = name; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  WriteNameSlot(name);
}

}  // namespace

void Save() {
  char filename[NameMax + 1];
  CaptureTextArea(DialogPage);
  if (!AskFileName(filename)) {
    FullScreen();
    textattr(6);
    PutBackTextArea(DialogPage);
    _setcursortype(0);
    return;
  }
  bool saved = WritePageFile(NameToPath(filename).c_str(), Page(DialogPage));
  gotoxy(3, 3);
  cprintf(saved ? "File Saved " : "File not saved ");
  delay(900);
  FullScreen();
  if (saved) {
    ShowName(filename);
  } else {
    textattr(6);  // the name shown stays as it was
  }
  PutBackTextArea(DialogPage);
  _setcursortype(0);
}

void Load() {
  char filename[NameMax + 1];
  if (!AskFileName(filename)) {
    FullScreen();
    return;
  }
  int fd = OpenPageFile(NameToPath(filename).c_str());
  if (fd < 0) {
    gotoxy(1, 2);
    printf("File not found");
    FullScreen();
    return;
  }
  gotoxy(1, 3);
  cprintf("Opening");
  delay(500);
  ReadPageFile(fd, Page(LoadPage));
  FullScreen();
  PutBackTextArea(LoadPage);
  for (i = 0; i < PageBytes - 1; i++) Page(WorkPage)[i] = Page(LoadPage)[i];
  ShowName(filename);
}

void New() {
  char Ch = 0;
  CaptureTextArea(SnapshotPage);
  DrawBox2();
  DialogWindow();
  clrscr();
  DialogText();
  for (i = 0; i < PageBytes; i++) {
    if (Page(DialogPage)[i] != Page(SnapshotPage)[i]) {
      gotoxy(1, 1);
      cprintf("File Not Saved, save (Y/N) ?");
      gotoxy(2, 2);
      if (scanf(" %c", &Ch) == 1 && (Ch == 'Y' || Ch == 'y')) {
        PutBackTextArea(SnapshotPage);
        Save();
      }
      break;
    }
  }
  for (i = 0; i < PageBytes; i++) Page(WorkPage)[i] = 0x20;
  Default();
  FullScreen();
  WriteNameSlot("NONAME.TXT");
  window(TextLeft, TextTop, TextRight, TextBottom);
  clrscr();
  _setcursortype(0);
  FullScreen();
  Highlight(1, 1);
}

void Print() {
  CaptureTextArea(DialogPage);
  DrawBox2();
  DialogWindow();
  clrscr();
  DialogText();
  gotoxy(2, 1);
  cprintf("Opening printer");
  _setcursortype(2);
  gotoxy(2, 2);
  if (!PrintPage(Page(DialogPage))) {
    gotoxy(2, 2);
    cprintf("Printer not ready ");
    gotoxy(2, 3);
    cprintf("Press any key to continue");
    delay(900);
    getch();
    FullScreen();
    return;
  }
  FullScreen();
  PutBackTextArea(DialogPage);
}

}  // namespace qw
