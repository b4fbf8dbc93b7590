// Unsaved work and its recovery copy, from the editor's side: what counts
// as the page, when it is unsaved, and offering it to rescue/, which writes
// the copy when the program ends.
#pragma once

namespace qw {

// Before the terminal is taken: the copies an editor left live and did not
// end (killed, a power cut) are named on fd, each with the command that
// opens it, and again in the report after the end; so are the old contents
// a save cut short left (NameInterruptedSaves).
void NameLeftCopies(int fd);
// At start-up: the directory for copies, the refresh hook, old copies pruned.
void PrepareRecovery();
// Forget the directory for copies (as at program load).
void ResetRecovery();
// The page as the user made it (the opener's capture while a box covers the
// text area), into page (2400 bytes).
void ShownPage(unsigned char* page);
// Make the page as it is now the reference image.
void TakeReference();
// Offer the page to rescue/ when it is unsaved, withdraw it otherwise.
// Between two refreshes it looks only at the rows the console marked, unless
// a box covers the text area (then at every row of the page under it); a
// Reference written other than by TakeReference must come with a write of
// the frame's name slot (as Save and Load do), which has it look at all.
void RefreshRecovery();
// Keep a recovery copy of the page now if it holds unsaved work (before a
// Load or New replaces it). When the copy cannot be written where copies
// go, the later places of the state directory's chain are tried. False when
// the page holds unsaved work of which no copy could be kept anywhere.
bool KeepRecoveryCopy();

}  // namespace qw
