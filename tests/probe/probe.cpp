// The terminal probe: the console's real terminal path with a known screen.
//
//   qw_probe [--cursor 0|1|2] [--crash] [--unsaved TEXT] [--pending FILE] [LOGFILE]
//
// Rows 1-4 hold every character byte 0-255, each in the attribute of the same
// value (64 a row). Row 6 holds the sixteen foreground colours on black
// ("0123456789ABCDEF" in colours 0-15), eight blank background swatches from
// column 21 and a blinking "B" at column 31. Row 8 counts the keys received
// and shows the last key word. The cursor sits at column 10 of row 10 in the
// shape asked for. Every key word received is appended to LOGFILE as four hex
// digits and a newline. Ctrl+] ends the probe with status 0; with
// --crash, Ctrl+] makes it fault instead. With --unsaved TEXT, a page holding
// TEXT is offered as unsaved work, as the editor offers its page; with
// --pending FILE, FILE is made and registered as a write in progress.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/keys.h"
#include "files/pagecodec.h"
#include "files/statedir.h"
#include "rescue/rescue.h"
#include "term/terminal.h"

#include <string>

int main(int argc, char** argv) {
  int cursor = 2;
  bool crash = false;
  const char* unsaved = nullptr;
  const char* pending = nullptr;
  const char* logPath = nullptr;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--cursor") == 0 && a + 1 < argc) {
      cursor = std::atoi(argv[++a]);
    } else if (std::strcmp(argv[a], "--crash") == 0) {
      crash = true;
    } else if (std::strcmp(argv[a], "--unsaved") == 0 && a + 1 < argc) {
      unsaved = argv[++a];
    } else if (std::strcmp(argv[a], "--pending") == 0 && a + 1 < argc) {
      pending = argv[++a];
    } else {
      logPath = argv[a];
    }
  }
  std::FILE* log = logPath ? std::fopen(logPath, "a") : nullptr;
  qw::StartTerminal();
  if (pending) {
    // A file being written, as a save's temporary file is.
    qw::rescue::SetPendingTemp(pending);
    if (std::FILE* f = std::fopen(pending, "w")) std::fclose(f);
  }
  if (unsaved) {
    // A page holding the text, offered as unsaved work, so that the way the
    // probe ends shows whether a recovery copy is kept.
    unsigned char page[2400] = {};
    for (int n = 0; unsaved[n] != '\0' && n < 60; ++n) {
      page[2 * n] = static_cast<unsigned char>(unsaved[n]);
      page[2 * n + 1] = 0x0F;
    }
    std::string dir;
    if (qw::RecoveryDirectory(dir)) qw::rescue::SetDirectory(dir.c_str(), 0);
    static std::string bytes;  // on offer until the probe ends
    bytes = qw::EncodePageFile(page);
    qw::rescue::OfferInPlace("PROBE", reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size());
  }

  for (int n = 0; n < 256; ++n) {
    qw::Con.cells[n / 64][n % 64][0] = static_cast<unsigned char>(n);
    qw::Con.cells[n / 64][n % 64][1] = static_cast<unsigned char>(n);
  }
  qw::MarkRows(1, 4);
  for (int c = 0; c < 16; ++c) {
    qw::gotoxy(1 + c, 6);
    qw::textattr(c);
    qw::putch("0123456789ABCDEF"[c]);
  }
  for (int b = 0; b < 8; ++b) {
    qw::gotoxy(21 + b, 6);
    qw::textattr(b << 4);
    qw::putch(' ');
  }
  qw::gotoxy(31, 6);
  qw::textattr(0x8F);
  qw::putch('B');
  qw::_setcursortype(cursor);

  int count = 0;
  int last = 0;
  for (;;) {
    qw::textattr(0x07);
    qw::gotoxy(1, 8);
    qw::cprintf("count=%d last=%04X", count, last);
    qw::clreol();
    qw::gotoxy(10, 10);
    int key = qw::bioskey(0);
    ++count;
    last = key;
    if (log) {
      std::fprintf(log, "%04X\n", key);
      std::fflush(log);
    }
    if (key == qw::kw::CtrlRightBracket) {
      if (crash) std::raise(SIGSEGV);
      qw::exit(0);
    }
  }
}
