#include "files/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console.h"
#include "editor/state.h"
#include "files/names.h"
#include "files/pagefile.h"
#include "files/printer.h"
#include "files/recovery.h"
#include "rescue/rescue.h"
#include "screen/frame.h"
#include "screen/panels.h"

namespace qw {

namespace {

constexpr unsigned char HorizontalLine = 0xCD;
constexpr int NameMax = 12;

void FullScreen() { window(1, 1, ScreenCols, ScreenRows); }

// The dialog box asking for a file name; on return `filename` holds the
// name, at most 12 characters. A longer word is refused with a beep and the
// question asked again. There is always a word: scanf's " %s" goes on
// reading lines until one holds something other than blanks.
void AskFileName(char* filename) {
  char word[StdinLineMax + 1];
  for (;;) {
    OpenDialog();
    gotoxy(5, 1);
    cprintf("Enter File Name :");
    _setcursortype(2);
    gotoxy(2, 2);
    scanf(" %s", word);
    // The name takes its whole line: what was typed behind it is dropped,
    // so that no later question meets it.
    DropInputLine();
    if (std::strlen(word) <= NameMax) break;
    printf("\a");
  }
  std::strcpy(filename, word);
}

// The frame's file-name slot: the text, a blank and ten 0xCD, in brown.
void WriteNameSlot(const char* text) {
  textattr(6);
  gotoxy(NameSlotX, NameSlotY);
  cprintf("%s ", text);
  for (int n = 0; n < 10; n++) putch(HorizontalLine);
}

// The report's line for a file that could not be saved or loaded: the
// screen shows only the fixed message, the report after the end tells why.
void NoteFailure(const std::string& path, const char* what, const char* why) {
  rescue::Note((path + " " + what + ": " + why).c_str());
}

// The name, upper-cased in place, in the frame's top edge.
void ShowName(char* name) {
  for (char* c = name; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  WriteNameSlot(name);
}

// Unsaved work is not to be replaced: no copy of it could be kept. Said in
// the open box as a failed Save says its failure.
void WorkNotKept() {
  gotoxy(3, 3);
  cprintf("Work not kept ");
  delay(900);
}

}  // namespace

namespace {

// Save, telling whether the page was written.
bool SavePage() {
  char filename[NameMax + 1];
  CaptureTextArea(DialogPage);
  CoverPage = DialogPage;
  AskFileName(filename);
  std::string path = NameToPath(filename);
  errno = 0;
  bool saved = WritePageFile(path.c_str(), Page(DialogPage));
  if (!saved)
    NoteFailure(path, "not saved", errno != 0 ? std::strerror(errno) : "it could not be written");
  gotoxy(3, 3);
  cprintf(saved ? "File Saved " : "File not saved ");
  delay(900);
  FullScreen();
  if (saved) {
    ShowName(filename);
    std::memcpy(Reference, Page(DialogPage), PageBytes);
  } else {
    textattr(6);  // the name shown stays as it was
  }
  PutBackTextArea(DialogPage);
  CoverPage = -1;
  _setcursortype(0);
  return saved;
}

// The page file open on fd becomes the page, as a successful Load makes it:
// the load page (cleared first, so that a short file shows only itself),
// the text area, the working page, the name slot and the reference image.
void TakeLoadedPage(int fd, char* name) {
  std::memset(Page(LoadPage), 0, PageBytes);
  ReadPageFile(fd, Page(LoadPage));
  FullScreen();
  PutBackTextArea(LoadPage);
  for (i = 0; i < PageBytes - 1; i++) Page(WorkPage)[i] = Page(LoadPage)[i];
  ShowName(name);
  std::memcpy(Reference, Page(LoadPage), PageBytes);
}

}  // namespace

void Save() { SavePage(); }

void Load() {
  char filename[NameMax + 1];
  // The text area is captured before the box is drawn, so that the box can
  // be taken away again and never becomes part of the page.
  CaptureTextArea(DialogPage);
  CoverPage = DialogPage;
  AskFileName(filename);
  std::string path = NameToPath(filename);
  int fd = OpenPageFile(path.c_str());
  if (fd < 0) {
    NoteFailure(path, "not loaded", errno == EINVAL ? "not a regular file" : std::strerror(errno));
    gotoxy(1, 2);
    printf("File not found");
    delay(900);
    FullScreen();
    PutBackTextArea(DialogPage);
    CoverPage = -1;
    return;
  }
  // Unsaved work that the file is about to replace is kept first; work of
  // which no copy can be kept is not replaced.
  if (!KeepRecoveryCopy()) {
    ::close(fd);
    WorkNotKept();
    FullScreen();
    PutBackTextArea(DialogPage);
    CoverPage = -1;
    return;
  }
  gotoxy(1, 3);
  cprintf("Opening");
  delay(500);
  TakeLoadedPage(fd, filename);
  CoverPage = -1;
}

void LoadStartFile(int fd, const char* path) {
  // The slot shows the upper-cased base name, in the screen's characters,
  // cut to its first 12.
  const char* base = std::strrchr(path, '/');
  std::string name = PathToName(base ? base + 1 : path).substr(0, NameMax);
  TakeLoadedPage(fd, name.data());
}

void New() {
  char Ch = 0;
  CaptureTextArea(SnapshotPage);
  CoverPage = SnapshotPage;
  OpenDialog();
  // The question is asked exactly when the page holds unsaved work: when it
  // differs from the page last saved, last loaded, or begun.
  for (i = 0; i < PageBytes; i++) {
    if (Reference[i] != Page(SnapshotPage)[i]) {
      gotoxy(1, 1);
      cprintf("File Not Saved, save (Y/N) ?");
      gotoxy(2, 2);
      // " %c" always stores a character: the first one typed that is no blank.
      scanf(" %c", &Ch);
      DropInputLine();  // the answer takes its whole line
      if (Ch == 'Y' || Ch == 'y') {
        PutBackTextArea(SnapshotPage);
        CoverPage = -1;
        if (!SavePage()) {
          // A page that could not be saved is not cleared.
          FullScreen();
          _setcursortype(0);
          Highlight(1, 1);
          return;
        }
      }
      break;
    }
  }
  // Work still unsaved after the question is kept before the page is
  // cleared; work of which no copy can be kept is not cleared.
  if (!KeepRecoveryCopy()) {
    WorkNotKept();
    FullScreen();
    PutBackTextArea(SnapshotPage);
    CoverPage = -1;
    _setcursortype(0);
    Highlight(1, 1);
    return;
  }
  CoverPage = -1;
  for (i = 0; i < PageBytes; i++) Page(WorkPage)[i] = 0x20;
  Default();
  FullScreen();
  WriteNameSlot("NONAME.TXT");
  window(TextLeft, TextTop, TextRight, TextBottom);
  clrscr();
  TakeReference();  // the new page is begun: nothing in it is unsaved
  _setcursortype(0);
  FullScreen();
  Highlight(1, 1);
}

void Print() {
  CaptureTextArea(DialogPage);
  CoverPage = DialogPage;
  OpenDialog();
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
    // The message has been read: the box goes, the text comes back.
    FullScreen();
    PutBackTextArea(DialogPage);
    CoverPage = -1;
    return;
  }
  FullScreen();
  PutBackTextArea(DialogPage);
  CoverPage = -1;
}

}  // namespace qw
