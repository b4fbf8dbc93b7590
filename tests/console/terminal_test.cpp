// The real terminal path, end to end in tmux: the probe's glyphs and colours
// as tmux shows them, keys sent by tmux arriving as key words, and the
// terminal put back after signals, crashes and a closed terminal. Also the
// editor's command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/tmux_pane.h"

namespace {

using namespace qwtest;

// --- the screen ---------------------------------------------------------------

TEST_F(TerminalTest, EveryCharacterByteShowsAsItsGlyph) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("keys")));
  ASSERT_TRUE(ProbeUp(t));
  std::stringstream screen(t.Capture());
  std::vector<std::string> rows;
  for (std::string l; std::getline(screen, l);) rows.push_back(l);
  ASSERT_GE(rows.size(), 10u);
  for (int r = 0; r < 4; ++r) {
    // The probe's first four rows show 64 byte values each, so row r starts at r * 64 and the
    // third row begins with byte 128. Trailing blanks are cut from both sides before comparing,
    // since blanks at a row's end carry no difference that matters here.
    std::string want;
    for (int c = 0; c < 64; ++c) want += qw::Cp437Utf8(static_cast<unsigned char>(r * 64 + c));
    std::string got = rows[static_cast<std::size_t>(r)];
    while (!got.empty() && got.back() == ' ') got.pop_back();
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(got, want) << "row " << r + 1;
  }
  // What the probe wrote: no control byte but those of escape sequences and
  // cursor moves, although the screen holds every byte value 0-255.
  std::string bytes = t.Path("bytes");
  // The byte record may lag behind the screen, and an empty record would let the loop below pass
  // without checking a single byte.
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(bytes).empty(); }, 2000));
  for (unsigned char b : ReadFile(bytes))
    EXPECT_TRUE(b >= 0x20 || b == 0x1B || b == '\r' || b == '\n' || b == '\b' || b == '\a') << "byte " << int(b);
}

// A cell as tmux reports it with capture-pane -e.
struct SeenCell {
  std::string text;
  // Colours are 0 to 15 in the terminal's order, and -1 stands for the terminal's default.
  int fg = -1, bg = -1;
  bool blink = false;
};

// Walks the row once with a running set of colours and flags. An escape sequence changes that set
// and yields no cell; each glyph becomes a cell with a copy of it. The set starts at the defaults,
// so a row is read without regard to the one above.
std::vector<SeenCell> ParseRow(const std::string& line) {
  std::vector<SeenCell> cells;
  int fg = -1, bg = -1;
  bool bold = false, blink = false;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t end = line.find('m', i);
      // A sequence without its closing letter ends the row, and the cells found so far are
      // returned.
      if (end == std::string::npos) break;
      std::string params = line.substr(i + 2, end - i - 2);
      std::stringstream ps(params);
      std::vector<int> v;
      // An empty parameter counts as 0, so a sequence with no parameters at all is a reset, as the
      // next line ensures.
      for (std::string p; std::getline(ps, p, ';');) v.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
      if (v.empty()) v.push_back(0);
      for (std::size_t k = 0; k < v.size(); ++k) {
        int p = v[k];
        if (p == 0) { fg = bg = -1; bold = blink = false; }
        else if (p == 1) bold = true;
        else if (p == 22) bold = false;
        else if (p == 5) blink = true;
        else if (p == 25) blink = false;
        else if (p >= 30 && p <= 37) fg = p - 30;
        else if (p == 39) fg = -1;
        else if (p >= 90 && p <= 97) fg = p - 90 + 8;
        else if (p >= 40 && p <= 47) bg = p - 40;
        else if (p == 49) bg = -1;
        else if ((p == 38 || p == 48) && k + 2 < v.size() && v[k + 1] == 5) {
          (p == 38 ? fg : bg) = v[k + 2];
          // Steps over the two parameters just used. In 38;5;12 the 5 would otherwise be read as
          // blink.
          k += 2;
        }
      }
      i = end + 1;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(line[i]);
    // The first byte of a UTF-8 character gives its length: 0xC3 starts two bytes and 0xE2 three,
    // so a box glyph stays one cell.
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    SeenCell c;
    c.text = line.substr(i, len);
    c.fg = bold && fg >= 0 && fg < 8 ? fg + 8 : fg;  // bold for bright on 8 colours
    c.bg = bg;
    c.blink = blink;
    cells.push_back(c);
    i += len;
  }
  return cells;
}

TEST_F(TerminalTest, ColoursAsTmuxSeesThem) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("keys")));
  ASSERT_TRUE(ProbeUp(t));
  std::stringstream screen(t.Capture(true));
  std::vector<std::string> rows;
  for (std::string l; std::getline(screen, l);) rows.push_back(l);
  ASSERT_GE(rows.size(), 6u);
  std::vector<SeenCell> row = ParseRow(rows[5]);
  ASSERT_GE(row.size(), 31u);
  // PC colours 0-15 in the terminal's order: blue and red swapped.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(row[static_cast<std::size_t>(c)].text, std::string(1, "0123456789ABCDEF"[c]));
    EXPECT_EQ(row[static_cast<std::size_t>(c)].fg, ansi[c]) << "colour " << c;
    // tmux may report a black background as colour 0 or as the default, so both are accepted.
    EXPECT_TRUE(row[static_cast<std::size_t>(c)].bg == 0 || row[static_cast<std::size_t>(c)].bg == -1) << c;
  }
  for (int b = 0; b < 8; ++b) {
    // The eight background samples stand in columns 20 to 27, counted from 0.
    int bg = row[static_cast<std::size_t>(20 + b)].bg;
    if (b == 0) {
      EXPECT_TRUE(bg == 0 || bg == -1);
    } else {
      EXPECT_EQ(bg, ansi[b]) << "background " << b;
    }
  }
  EXPECT_EQ(row[30].text, "B");
  EXPECT_TRUE(row[30].blink);
  EXPECT_EQ(row[30].fg, 15);
}

TEST_F(TerminalTest, CursorShapesAndPosition) {
  for (int shape : {0, 1, 2}) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(Probe("--cursor " + std::to_string(shape) + " keys")));
    ASSERT_TRUE(ProbeUp(t));
    // Shape 0 hides the cursor, so its position and shape sequence are checked just for the other
    // two.
    EXPECT_EQ(t.Display("#{cursor_flag}"), shape == 0 ? "0" : "1") << shape;
    std::string bytes = ReadFile(t.Path("bytes"));
    if (shape != 0) {
      EXPECT_EQ(t.Display("#{cursor_x},#{cursor_y}"), "9,9");
      // In the terminal's cursor style sequence 1 is a blinking block and 3 a blinking underline.
      EXPECT_NE(bytes.find(shape == 1 ? "\x1b[1 q" : "\x1b[3 q"), std::string::npos) << shape;
    }
  }
}

TEST_F(TerminalTest, ResizeSmallShowsTheMessageAndGrowingRedraws) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("keys")));
  ASSERT_TRUE(ProbeUp(t));
  Sh(t.Tmux("resize-window -x 70 -y 20"));
  EXPECT_TRUE(t.WaitForScreen("Please make the terminal at least 80x24"));
  Sh(t.Tmux("resize-window -x 80 -y 24"));
  // The count of 0 also shows that neither resize was taken for a key.
  EXPECT_TRUE(t.WaitForScreen("count=0 last=0000"));
  EXPECT_EQ(t.Capture().find("Please make"), std::string::npos);
}

// --- keys ---------------------------------------------------------------------

TEST_F(TerminalTest, KeysSentByTmuxArriveAsKeyWords) {
  TmuxPane t;
  // With this option tmux can pass on modified keys in their extended form.
  ASSERT_TRUE(t.Start(Probe("keys"), "set -s extended-keys on"));
  ASSERT_TRUE(ProbeUp(t));
  struct K {
    const char* name;
    std::uint16_t word;
  };
  // The high byte is the key's scan code and the low byte its character: a is 0x1E with 0x61. Keys
  // without a character, such as F1 or Alt+F, have a low byte of 0, and Shift+Tab differs from Tab
  // in just that byte.
  const K keys[] = {
      {"a", 0x1E61},     {"Z", 0x2C5A},     {"+", 0x0D2B},     {"Space", 0x3920}, {"Enter", 0x1C0D},
      {"Tab", 0x0F09},   {"BSpace", 0x0E08}, {"C-s", 0x1F13},  {"C-c", 0x2E03},   {"C-z", 0x2C1A},
      {"C-v", 0x2F16},   {"C-q", 0x1011},   {"M-f", 0x2100},   {"M-x", 0x2D00},   {"F1", 0x3B00},
      {"F10", 0x4400},   {"Up", 0x4800},    {"Down", 0x5000},  {"Left", 0x4B00},  {"Right", 0x4D00},
      {"Home", 0x4700},  {"End", 0x4F00},   {"PPage", 0x4900}, {"NPage", 0x5100}, {"IC", 0x5200},
      {"DC", 0x5300},    {"KP+", 0x4E2B},   {"KP-", 0x4A2D},   {"KP*", 0x372A},   {"KPEnter", 0x1C0D},
      {"C-Left", 0x7300}, {"BTab", 0x0F00},
  };
  std::string args;
  std::vector<std::string> want;
  for (const K& k : keys) {
    args += " ";
    args += Quote(k.name);
    want.push_back(Hex(k.word));
  }
  t.Keys(args);
  t.Keys("-l " + Quote("\xc3\xa9\xe2\x95\x90"));  // é and a box glyph: CP437 0x82, 0xCD
  // Characters outside ASCII arrive with a high byte of 0 and the CP437 code in the low byte.
  want.push_back("0082");
  want.push_back("00CD");
  // The protocol forms, as raw bytes: kitty Ctrl+I, modifyOtherKeys Ctrl+I,
  // the Linux console's F1 and a kitty Esc.
  t.Keys("-H 1b 5b 31 30 35 3b 35 75  1b 5b 32 37 3b 35 3b 31 30 35 7e  1b 5b 5b 41  1b 5b 32 37 75");
  for (const char* w : {"1709", "1709", "3B00", "011B"}) want.push_back(w);
  EXPECT_EQ(Logged(t, want.size()), want);
}

TEST_F(TerminalTest, EscAloneAndSplitSequences) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("keys")));
  ASSERT_TRUE(ProbeUp(t));
  t.Keys("Escape");
  // Waiting for this entry keeps the lone Esc apart from the sequence sent next.
  EXPECT_EQ(Logged(t, 1), std::vector<std::string>{"011B"});
  // ESC [ now and the rest a moment later: the cursor key, never Esc.
  t.Keys("-H 1b 5b");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.Keys("-H 41");
  EXPECT_EQ(Logged(t, 2), (std::vector<std::string>{"011B", "4800"}));
}

TEST_F(TerminalTest, ThousandKeysInOneBurstAllArrive) {
  // The second round pastes with -p, which wraps the text in paste markers when the program has
  // asked for them; the markers must not appear among the keys.
  for (bool bracketed : {false, true}) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(Probe("keys")));
    ASSERT_TRUE(ProbeUp(t));
    std::string text;
    std::vector<std::string> want;
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-*/=()[]";
    for (int n = 0; n < 1000; ++n) {
      // The step of 7 walks through all 71 characters before repeating, so neighbours differ and a
      // lost or swapped key shows. The sequence starts a, h, o; sizeof counts the terminator,
      // hence the - 1.
      char c = alphabet[(n * 7) % (sizeof alphabet - 1)];
      text += c;
      want.push_back(Hex(qw::AsciiKeyWord(static_cast<unsigned char>(c))));
    }
    Sh(t.Tmux("set-buffer -b burst " + Quote(text)));
    Sh(t.Tmux(std::string("paste-buffer -b burst") + (bracketed ? " -p" : "")));
    EXPECT_EQ(Logged(t, 1000), want) << (bracketed ? "bracketed" : "raw");
    EXPECT_TRUE(t.WaitForScreen("count=1000 ")) << (bracketed ? "bracketed" : "raw");
  }
}

// --- putting the terminal back --------------------------------------------------

// The terminal as the shell has it again: stty settings as before, the main
// screen, the cursor shown, and the restore bytes written after the set-up.
void ExpectRestored(const TmuxPane& t, const std::string& what) {
  // The records read below are final once DONE is on the screen, so this wait comes first. A fatal
  // check here leaves just this helper, and the calling test carries on.
  ASSERT_TRUE(t.WaitForScreen("DONE")) << what;
  EXPECT_EQ(ReadFile(t.Path("after")), ReadFile(t.Path("before"))) << what;
  // Two empty files would compare equal, so the settings saved beforehand must hold something.
  EXPECT_FALSE(ReadFile(t.Path("before")).empty());
  EXPECT_EQ(t.Display("#{alternate_on}"), "0") << what;
  EXPECT_EQ(t.Display("#{cursor_flag}"), "1") << what;
  EXPECT_EQ(t.Display("#{keypad_flag}"), "0") << what;
  std::string bytes = ReadFile(t.Path("bytes"));
  // The search starts at the last set-up, so restore sequences written earlier do not count.
  std::size_t setup = bytes.rfind("\x1b[>4;2m");
  ASSERT_NE(setup, std::string::npos) << what;
  std::string tail = bytes.substr(setup);
  // In order these undo the kitty keyboard mode, modifyOtherKeys, bracketed paste, the cursor
  // shape, the hidden cursor and the colours. The message skips the first character, as a raw ESC
  // would upset the terminal showing it.
  for (const char* seq : {"\x1b[<u", "\x1b[>4;0m", "\x1b[?2004l", "\x1b[0 q", "\x1b[?25h", "\x1b[0m"})
    EXPECT_NE(tail.find(seq), std::string::npos) << what << ": " << seq + 1;
}

TEST_F(TerminalTest, EditorRestoresTheTerminalOnSignals) {
  struct S {
    int sig;
    const char* name;
  };
  for (S s : {S{SIGTERM, "SIGTERM"}, S{SIGHUP, "SIGHUP"}, S{SIGSEGV, "SIGSEGV"}, S{SIGINT, "SIGINT"}}) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(Quote(QW_EDITOR_BIN)));
    ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT")) << s.name;
    ASSERT_EQ(t.Display("#{alternate_on}"), "1");
    t.Keys("Insert");  // the block cursor
    // The pause lets the editor act on Insert, so that the signal finds a changed cursor shape to
    // put back.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::kill(t.Pid(), s.sig), 0);
    ExpectRestored(t, s.name);
    // A shell reports death by a signal as 128 plus its number, so SIGTERM, 15, gives 143. The
    // editor must still appear killed by the signal after its clean-up.
    EXPECT_EQ(t.Status(), std::to_string(128 + s.sig)) << s.name;
  }
}

TEST_F(TerminalTest, CrashInsideTheProgramRestoresTheTerminal) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("--crash --cursor 1 keys")));
  ASSERT_TRUE(ProbeUp(t));
  // With --crash this key makes the probe fail from the inside, so the signal comes from its own
  // code and not from kill as in the test above.
  t.Keys("C-]");
  ExpectRestored(t, "crash");
  EXPECT_EQ(t.Status(), std::to_string(128 + SIGSEGV));
}

TEST_F(TerminalTest, SuspendPutsTheTerminalBackAndContinueRedraws) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("--cursor 1 keys")));
  ASSERT_TRUE(ProbeUp(t));
  int pid = t.Pid();
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  EXPECT_TRUE(WaitUntil([&] { return t.Display("#{alternate_on}") == "0"; }, 2000)) << "the shell's screen";
  std::string bytes = ReadFile(t.Path("bytes"));
  // Looks for the shape reset after the last block cursor. Had the block never been set, rfind
  // would give npos and the search from there would fail too.
  EXPECT_NE(bytes.find("\x1b[0 q", bytes.rfind("\x1b[1 q")), std::string::npos) << "cursor shape reset";
  // The stopped probe reads nothing.
  t.Keys("a");
  // The wait gives a probe that was still running the time to log the key. The key stays in the
  // terminal's input and is read after SIGCONT.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(t.LogLines("keys").empty());
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(WaitUntil([&] { return t.Display("#{alternate_on}") == "1"; }, 2000));
  EXPECT_TRUE(t.WaitForScreen("count=1 last=1E61")) << "redrawn, and the key typed meanwhile read";
  // Raw mode is back: Ctrl+C is a key, not a signal.
  t.Keys("C-c");
  EXPECT_EQ(Logged(t, 2), (std::vector<std::string>{"1E61", "2E03"}));
  EXPECT_EQ(t.Display("#{cursor_x},#{cursor_y}"), "9,9");
  bytes = ReadFile(t.Path("bytes"));
  EXPECT_NE(bytes.rfind("\x1b[1 q"), std::string::npos);
  // Both sequences occur in the record by now, so their order decides: the last block cursor must
  // follow the last reset.
  EXPECT_GT(bytes.rfind("\x1b[1 q"), bytes.rfind("\x1b[0 q")) << "the block cursor is set again";
}

TEST_F(TerminalTest, EditorExitsCleanlyOnEsc) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Quote(QW_EDITOR_BIN)));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  // tmux takes h and i as two separate keys, so no blank is typed; with two characters in, the
  // status shows position 3.
  t.Keys("h i");
  ASSERT_TRUE(t.WaitForScreen("hi"));
  ASSERT_TRUE(t.WaitForScreen("Char : 3"));
  t.Keys("Escape");
  ExpectRestored(t, "Esc");
  EXPECT_EQ(t.Status(), "0");
}

TEST_F(TerminalTest, ClosedTerminalEndsTheProgramWithinASecond) {
  for (bool wholeServer : {false, true}) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(Quote(QW_EDITOR_BIN)));
    ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
    // The process number is fetched while the pane exists, since tmux cannot be asked for it after
    // the kill.
    int pid = t.Pid();
    ASSERT_GT(pid, 0);
    Sh(t.Tmux(wholeServer ? "kill-server" : "kill-pane"));
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); }, 1000)) << (wholeServer ? "server" : "pane");
    // A process that outlived the limit is ended here, so a failed check leaves no editor running.
    if (!ProcessGone(pid)) ::kill(pid, SIGKILL);
  }
}

// --- the command line -------------------------------------------------------------

TEST(EditorCommandLine, HelpVersionAndWrongArguments) {
  const std::string bin = Quote(QW_EDITOR_BIN);
  int st = -1;
  // Error output is thrown away, so the text must come on standard output, and it must come
  // without a terminal on either stream.
  std::string out = Sh(bin + " --help 2>/dev/null </dev/null", &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(out.find("usage: quillwright"), std::string::npos);
  out = Sh(bin + " --version 2>/dev/null </dev/null", &st);
  EXPECT_EQ(st, 0);
  // Finding the text at position 0 means the output begins with it; whatever follows the name is
  // left open.
  EXPECT_EQ(out.rfind("quillwright ", 0), 0u);
  for (const char* args : {"--bogus", "file.txt", "--help extra", "-"}) {
    // The order of the redirections matters: error output is first joined to the captured stream,
    // then standard output alone goes to /dev/null. What is captured is therefore the error text.
    out = Sh(bin + " " + args + " 2>&1 >/dev/null </dev/null", &st);
    EXPECT_EQ(st, 2) << args;
    EXPECT_NE(out.find("usage: quillwright"), std::string::npos) << args;
  }
}

TEST(EditorCommandLine, NeedsATerminal) {
  int st = -1;
  std::string err = Sh(Quote(QW_EDITOR_BIN) + " 2>&1 >/dev/null </dev/null", &st);
  EXPECT_EQ(st, 2);
  EXPECT_EQ(err, "quillwright: needs a terminal\n");
  // Here input and output are pipes instead of /dev/null. Both output streams are captured, so the
  // message must be all that is printed. The status is not checked, as a pipeline reports that of
  // its last command, cat.
  err = Sh("echo | " + Quote(QW_EDITOR_BIN) + " 2>&1 | cat", &st);
  EXPECT_EQ(err, "quillwright: needs a terminal\n");
}

}  // namespace
