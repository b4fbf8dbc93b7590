// The editor core: the program-wide state every procedure works on, the
// editing loop, key translation, and character insert and delete.
#pragma once

#include <cstdint>

namespace qw {

inline constexpr int PageBytes = 2400;
inline constexpr int PageCount = 5;
// Roles of the five pages of Buffer.
inline constexpr int WorkPage = 0;      // working page
inline constexpr int HelpPage = 1;      // help backing page
inline constexpr int DialogPage = 2;    // dialog page
inline constexpr int LoadPage = 3;      // load page
inline constexpr int SnapshotPage = 4;  // snapshot page

// The text area on the screen (absolute coordinates).
inline constexpr int TextLeft = 4, TextTop = 4, TextRight = 63, TextBottom = 23;

extern unsigned char Buffer[PageCount * PageBytes];
extern std::int16_t CurRow;
extern std::int16_t CurCol;
extern std::int16_t RowMax;
extern std::int16_t ColMax[20];
extern std::int16_t Key;
extern char Chars;
extern unsigned char CutBuf[60];
extern std::int16_t i, j, k;
extern unsigned char* ins;  // the keyboard flag byte

// The page as last saved, last loaded, or as start-up (or New) left it: the
// text area differs from it exactly when the page holds unsaved work.
extern unsigned char Reference[PageBytes];
// While a dialog, the help viewer or the Tool notice covers the text area:
// the page its opener captured the text area into before drawing (-1: none).
// The page "as the user made it" is then that page, not the screen.
extern int CoverPage;

// Start of page n of Buffer.
inline unsigned char* Page(int n) { return Buffer + n * PageBytes; }
// Copy the text area into page n / page n onto the text area.
void CaptureTextArea(int n);
void PutBackTextArea(int n);

void Default();
int ValidChar();
void Ins(char c);
void Del();

// The program itself: start-up and the editing loop. Never returns; the
// program ends through exit().
[[noreturn]] void main();

// Zero every global of the editor, as at program load (ins aside).
void ResetEditorState();

}  // namespace qw
