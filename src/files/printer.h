// What stands for the printer: a file named by QUILLWRIGHT_PRINTER, which
// receives the printer's byte stream as a PC printer would, or else the
// system spooler (lp), which is given the same lines as UTF-8 text.
#pragma once

#include <string>

namespace qw {

// The printer's bytes for page: two line breaks, then for each of the 20 rows
// a line break, a tab and the row's 60 character bytes. Every line break, and
// every character byte 0x0A, is 0x0D 0x0A.
std::string PrinterStream(const unsigned char* page);

// The same lines for the spooler: every line break a single 0x0A, every other
// character byte as the UTF-8 of the glyph the screen shows for it (a NUL as
// a blank).
std::string SpoolerText(const unsigned char* page);

// Print page: append PrinterStream to the file QUILLWRIGHT_PRINTER names, or
// when it names none, feed SpoolerText to `lp -o document-format=text/plain`.
// The screen is shown as it stands first. False when the output could not be
// opened, written or closed, or is a terminal, or lp failed or did not take
// the text and end within the spooler's time limit (then lp and its process
// group are ended).
bool PrintPage(const unsigned char* page);

// The time lp has to take the page and end, in milliseconds, and the grace
// it then has between SIGTERM and SIGKILL.
inline constexpr int SpoolerTimeLimitMs = 10000;
inline constexpr int SpoolerGraceMs = 1000;
// For tests: a shorter time limit (the grace is no longer than the limit);
// 0 restores SpoolerTimeLimitMs.
void SetSpoolerTimeLimit(int ms);

// Write all of bytes to fd. False on any error, also when the reading end
// has gone away: that gives EPIPE here, never a SIGPIPE that ends the editor.
bool WriteToReader(int fd, const std::string& bytes);

}  // namespace qw
