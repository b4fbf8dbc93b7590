// The real terminal path, end to end in tmux: the probe's glyphs and colours
// as tmux shows them, keys sent by tmux arriving as key words, and the
// terminal put back after signals, crashes and a closed terminal. Also the
// editor's command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "support/sgr.h"
#include "support/typed.h"
#include "term/renderer.h"
#include "term/tmux_pane.h"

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
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(bytes).empty(); }, 2000));
  for (unsigned char b : ReadFile(bytes))
    EXPECT_TRUE(b >= 0x20 || b == 0x1B || b == '\r' || b == '\n' || b == '\b' || b == '\a')
        << "byte " << int(b);
}

// A cell as tmux reports it with capture-pane -e.
struct SeenCell {
  std::string text;
  int fg = -1, bg = -1;
  bool blink = false;
};

std::vector<SeenCell> ParseRow(const std::string& line) {
  using namespace qwtest::sgr;
  std::vector<SeenCell> cells;
  qwtest::SgrPen pen;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t end = line.find('m', i);
      if (end == std::string::npos) break;
      pen.Apply(qwtest::SgrParamList(line.substr(i + 2, end - i - 2)),
                Bold | Blink | Defaults | Indexed);  // what tmux sends; the rest is ignored
      i = end + 1;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(line[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    SeenCell c;
    c.text = line.substr(i, len);
    c.fg = pen.bold && pen.fg >= 0 && pen.fg < 8 ? pen.fg + 8
                                                 : pen.fg;  // bold for bright on 8 colours
    c.bg = pen.bg;
    c.blink = pen.blink;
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
    EXPECT_TRUE(row[static_cast<std::size_t>(c)].bg == 0 ||
                row[static_cast<std::size_t>(c)].bg == -1)
        << c;
  }
  for (int b = 0; b < 8; ++b) {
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
    EXPECT_EQ(t.Display("#{cursor_flag}"), shape == 0 ? "0" : "1") << shape;
    std::string bytes = ReadFile(t.Path("bytes"));
    if (shape != 0) {
      EXPECT_EQ(t.Display("#{cursor_x},#{cursor_y}"), "9,9");
      EXPECT_NE(bytes.find(shape == 1 ? "\x1b[1 q" : "\x1b[3 q"), std::string::npos) << shape;
    }
  }
}

TEST_F(TerminalTest, ResizeSmallShowsTheMessageAndGrowingRedraws) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("keys")));
  ASSERT_TRUE(ProbeUp(t));
  Sh(t.Tmux("resize-window -x 70 -y 20"));
  EXPECT_TRUE(t.WaitForScreen(qw::TooSmallMessage));
  Sh(t.Tmux("resize-window -x 80 -y 24"));
  EXPECT_TRUE(t.WaitForScreen("count=0 last=0000"));
  EXPECT_EQ(t.Capture().find(qw::TooSmallMessage), std::string::npos);
}

// --- keys ---------------------------------------------------------------------

TEST_F(TerminalTest, KeysSentByTmuxArriveAsKeyWords) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("keys"), "set -s extended-keys on"));
  ASSERT_TRUE(ProbeUp(t));
  struct K {
    const char* name;
    std::uint16_t word;
  };
  const K keys[] = {
      {"a", Typed('a')},
      {"Z", Typed('Z')},
      {"+", Typed('+')},
      {"Space", Typed(' ')},
      {"Enter", qw::kw::Enter},
      {"Tab", qw::kw::Tab},
      {"BSpace", qw::kw::Backspace},
      {"C-s", qw::kw::CtrlS},
      {"C-c", qw::kw::CtrlC},
      {"C-z", qw::kw::CtrlZ},
      {"C-v", qw::kw::CtrlV},
      {"C-q", qw::kw::CtrlQ},
      {"M-f", qw::kw::AltF},
      {"M-x", qw::kw::AltX},
      {"F1", qw::kw::F1},
      {"F10", qw::kw::F10},
      {"Up", qw::kw::Up},
      {"Down", qw::kw::Down},
      {"Left", qw::kw::Left},
      {"Right", qw::kw::Right},
      {"Home", qw::kw::Home},
      {"End", qw::kw::End},
      {"PPage", qw::kw::PgUp},
      {"NPage", qw::kw::PgDn},
      {"IC", qw::kw::Insert},
      {"DC", qw::kw::Del},
      {"KP+", qw::kw::KeypadPlus},
      {"KP-", qw::kw::KeypadMinus},
      {"KP*", qw::kw::KeypadStar},
      {"KPEnter", qw::kw::Enter},
      {"C-Left", qw::kw::CtrlLeft},
      {"BTab", qw::kw::ShiftTab},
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
  want.push_back("0082");
  want.push_back("00CD");
  // The protocol forms, as raw bytes: kitty Ctrl+I, modifyOtherKeys Ctrl+I,
  // the Linux console's F1 and a kitty Esc.
  t.Keys(
      "-H 1b 5b 31 30 35 3b 35 75  1b 5b 32 37 3b 35 3b 31 30 35 7e  1b 5b 5b 41  1b 5b 32 37 75");
  for (const char* w : {"1709", "1709", "3B00", "011B"}) want.push_back(w);
  EXPECT_EQ(Logged(t, want.size()), want);
}

TEST_F(TerminalTest, EscAloneAndSplitSequences) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("keys")));
  ASSERT_TRUE(ProbeUp(t));
  t.Keys("Escape");
  EXPECT_EQ(Logged(t, 1), std::vector<std::string>{"011B"});
  // ESC [ now and the rest a moment later: the cursor key, never Esc.
  t.Keys("-H 1b 5b");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.Keys("-H 41");
  EXPECT_EQ(Logged(t, 2), (std::vector<std::string>{"011B", "4800"}));
}

TEST_F(TerminalTest, ThousandKeysInOneBurstAllArrive) {
  for (bool bracketed : {false, true}) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(Probe("keys")));
    ASSERT_TRUE(ProbeUp(t));
    std::string text;
    std::vector<std::string> want;
    const char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-*/=()[]";
    for (int n = 0; n < 1000; ++n) {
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
  ASSERT_TRUE(t.WaitForScreen("DONE")) << what;
  EXPECT_EQ(ReadFile(t.Path("after")), ReadFile(t.Path("before"))) << what;
  EXPECT_FALSE(ReadFile(t.Path("before")).empty());
  EXPECT_EQ(t.Display("#{alternate_on}"), "0") << what;
  EXPECT_EQ(t.Display("#{cursor_flag}"), "1") << what;
  EXPECT_EQ(t.Display("#{keypad_flag}"), "0") << what;
  std::string bytes = ReadFile(t.Path("bytes"));
  std::size_t setup = bytes.rfind("\x1b[>4;2m");
  ASSERT_NE(setup, std::string::npos) << what;
  std::string tail = bytes.substr(setup);
  for (const char* seq :
       {"\x1b[<u", "\x1b[>4;0m", "\x1b[?2004l", "\x1b[0 q", "\x1b[?25h", "\x1b[0m"})
    EXPECT_NE(tail.find(seq), std::string::npos) << what << ": " << seq + 1;
}

TEST_F(TerminalTest, EditorRestoresTheTerminalOnSignals) {
  struct S {
    int sig;
    const char* name;
  };
  // The usual ones, and signals that nothing in the program expects, whose
  // default action ends it all the same.
  for (S s : {S{SIGTERM, "SIGTERM"}, S{SIGHUP, "SIGHUP"}, S{SIGSEGV, "SIGSEGV"},
              S{SIGINT, "SIGINT"}, S{SIGILL, "SIGILL"}, S{SIGUSR1, "SIGUSR1"},
              S{SIGALRM, "SIGALRM"}, S{SIGPWR, "SIGPWR"}, S{SIGRTMIN + 2, "SIGRTMIN+2"}}) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(Quote(QW_EDITOR_BIN)));
    ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT")) << s.name;
    ASSERT_EQ(t.Display("#{alternate_on}"), "1");
    t.Keys("Insert");  // the block cursor
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::kill(t.Pid(), s.sig), 0);
    ExpectRestored(t, s.name);
    EXPECT_EQ(t.Status(), std::to_string(128 + s.sig)) << s.name;
  }
}

// A signal the editor was started with ignored stays ignored.
TEST_F(TerminalTest, ASignalIgnoredAtStartStaysIgnored) {
  TmuxPane t;
  ASSERT_TRUE(t.Start("sh -c " + Quote("trap '' USR1; exec \"$0\"") + " " + Quote(QW_EDITOR_BIN)));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  int pid = t.Pid();
  ASSERT_EQ(::kill(pid, SIGUSR1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(ProcessGone(pid));
  EXPECT_EQ(t.Display("#{alternate_on}"), "1");
  t.Keys("Escape");
  ExpectRestored(t, "Esc");
  EXPECT_EQ(t.Status(), "0");
}

TEST_F(TerminalTest, CrashInsideTheProgramRestoresTheTerminal) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("--crash --cursor 1 keys")));
  ASSERT_TRUE(ProbeUp(t));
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
  EXPECT_TRUE(WaitUntil([&] { return t.Display("#{alternate_on}") == "0"; }, 2000))
      << "the shell's screen";
  std::string bytes = ReadFile(t.Path("bytes"));
  EXPECT_NE(bytes.find("\x1b[0 q", bytes.rfind("\x1b[1 q")), std::string::npos)
      << "cursor shape reset";
  // The stopped probe reads nothing.
  t.Keys("a");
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
  EXPECT_GT(bytes.rfind("\x1b[1 q"), bytes.rfind("\x1b[0 q")) << "the block cursor is set again";
}

TEST_F(TerminalTest, EditorExitsCleanlyOnEsc) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Quote(QW_EDITOR_BIN)));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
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
    int pid = t.Pid();
    ASSERT_GT(pid, 0);
    Sh(t.Tmux(wholeServer ? "kill-server" : "kill-pane"));
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); }, 1000))
        << (wholeServer ? "server" : "pane");
    if (!ProcessGone(pid)) ::kill(pid, SIGKILL);
  }
}

// --- unsaved work on every way out ------------------------------------------------

// The editor in a pane with recovery copies going to the pane's own state
// directory and standard error kept in the file "err".
std::string EditorIn(const TmuxPane& t, const std::string& args = "",
                     const std::string& limits = "") {
  return "env XDG_STATE_HOME=" + Quote(t.Path("state")) + " sh -c " +
         Quote(limits + "exec \"$0\" " + args + " 2>\"$1\"") + " " + Quote(QW_EDITOR_BIN) + " " +
         Quote(t.Path("err"));
}

std::vector<std::string> CopiesIn(const TmuxPane& t) {
  std::vector<std::string> names;
  std::stringstream ls(Sh("ls -A " + Quote(t.Path("state/quillwright")) + " 2>/dev/null"));
  for (std::string l; std::getline(ls, l);) names.push_back(l);
  return names;
}

// Esc, and the program has ended cleanly: status 0, nothing kept, nothing
// said.
void ExpectCleanEsc(const TmuxPane& t, const std::string& what) {
  t.Keys("Escape");
  ExpectRestored(t, what);
  EXPECT_EQ(t.Status(), "0") << what;
  EXPECT_TRUE(CopiesIn(t).empty()) << what;
  EXPECT_EQ(ReadFile(t.Path("err")), "") << what;
}

// Typed text, then one way out; a copy is kept and opens again, showing the
// text.
TEST_F(TerminalTest, EveryWayOutKeepsTheTypedText) {
  struct Way {
    const char* name;
    std::function<void(TmuxPane&)> leave;
    const char* status;  // "" when the pane goes with it
  };
  const Way ways[] = {
      {"Esc", [](TmuxPane& t) { t.Keys("Escape"); }, "0"},
      {"Alt+X", [](TmuxPane& t) { t.Keys("M-x"); }, "1"},
      {"SIGTERM", [](TmuxPane& t) { ::kill(t.Pid(), SIGTERM); }, "143"},
      {"SIGSEGV", [](TmuxPane& t) { ::kill(t.Pid(), SIGSEGV); }, "139"},
      {"SIGUSR2", [](TmuxPane& t) { ::kill(t.Pid(), SIGUSR2); }, "140"},
      {"kill-pane", [](TmuxPane& t) { Sh(t.Tmux("kill-pane")); }, ""},
  };
  for (const Way& w : ways) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(EditorIn(t)));
    ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT")) << w.name;
    int pid = t.Pid();
    t.Keys("-l " + Quote("kept words"));
    ASSERT_TRUE(t.WaitForScreen("Char : 11")) << w.name;
    w.leave(t);
    if (*w.status) {
      ExpectRestored(t, w.name);
      EXPECT_EQ(t.Status(), w.status) << w.name;
    } else {
      EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); }, 2000)) << w.name;
    }
    std::vector<std::string> copies;
    ASSERT_TRUE(WaitUntil([&] { return (copies = CopiesIn(t)).size() == 1; }, 2000)) << w.name;
    EXPECT_EQ(copies[0].rfind("NONAME.TXT-", 0), 0u) << copies[0];
    std::string path = t.Path("state/quillwright/" + copies[0]);
    if (*w.status) {
      EXPECT_EQ(ReadFile(t.Path("err")), "quillwright: unsaved page kept in " + path +
                                             " (open it with: quillwright " + path + ")\n")
          << w.name;
    }

    TmuxPane again;
    ASSERT_TRUE(again.Start(EditorIn(again, Quote(path))));
    EXPECT_TRUE(again.WaitForScreen("kept words")) << w.name;
    EXPECT_TRUE(again.WaitForScreen(copies[0].substr(0, 12))) << w.name;  // the name slot
    ExpectCleanEsc(again, std::string("opened and left unchanged after ") + w.name);
  }
}

// A pause in typing writes the live copy (by the key wait's own timeout,
// not at every key). kill -9 a moment later leaves it holding what was typed
// before the pause, and the next start names it on standard error before it
// takes the terminal and again in the report after its end. Ended by a
// signal it can handle or by Esc, the live copy becomes the copy, with all
// the text: one file, named once.
TEST_F(TerminalTest, APauseWritesTheLiveCopyWhichAKillLeavesAndTheNextStartNames) {
  struct Way {
    const char* name;
    int signal;  // 0: Esc
    const char* status;
  };
  const Way ways[] = {{"SIGKILL", SIGKILL, ""}, {"SIGTERM", SIGTERM, "143"}, {"Esc", 0, "0"}};
  for (const Way& w : ways) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(EditorIn(t)));
    ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT")) << w.name;
    int pid = t.Pid();
    auto sent = std::chrono::steady_clock::now();
    t.Keys("-l " + Quote("before pause"));
    ASSERT_TRUE(t.WaitForScreen("Char : 13")) << w.name;
    std::vector<std::string> copies;
    ASSERT_TRUE(WaitUntil([&] { return (copies = CopiesIn(t)).size() == 2; }, 3000)) << w.name;
    // Not before a second without keys had passed.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1000)) << w.name;
    t.Keys("-l " + Quote(" and after"));
    ASSERT_EQ(copies.size(), 2u) << w.name;  // the copy and its marker
    std::sort(copies.begin(), copies.end());
    const std::string copy = copies[1];
    EXPECT_EQ(copies[0], "." + copy + ".live") << w.name;
    const std::string path = t.Path("state/quillwright/" + copy);
    std::string line;
    if (w.signal == SIGKILL) {
      // At once: what came after the pause is what may be lost.
      ::kill(pid, SIGKILL);
      ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }, 2000)) << w.name;
      line = "quillwright: unsaved page left by an editor that did not end: " + path +
             " (open it with: quillwright " + path + ")\n";
    } else {
      ASSERT_TRUE(t.WaitForScreen("Char : 23")) << w.name;
      if (w.signal)
        ::kill(pid, w.signal);
      else
        t.Keys("Escape");
      ExpectRestored(t, w.name);
      EXPECT_EQ(t.Status(), w.status) << w.name;
      EXPECT_EQ(CopiesIn(t), std::vector<std::string>{copy}) << w.name;
      EXPECT_EQ(ReadFile(t.Path("err")), "quillwright: unsaved page kept in " + path +
                                             " (open it with: quillwright " + path + ")\n")
          << w.name;
    }

    TmuxPane again;
    ASSERT_TRUE(again.Start("env XDG_STATE_HOME=" + Quote(t.Path("state")) + " sh -c " +
                            Quote("exec \"$0\" 2>\"$1\"") + " " + Quote(QW_EDITOR_BIN) + " " +
                            Quote(again.Path("err"))));
    ASSERT_TRUE(again.WaitForScreen("QUILLWRIGHT")) << w.name;
    EXPECT_EQ(ReadFile(again.Path("err")), line) << w.name;
    again.Keys("Escape");
    ExpectRestored(again, w.name);
    EXPECT_EQ(ReadFile(again.Path("err")), line + line) << w.name;
    EXPECT_EQ(CopiesIn(t), std::vector<std::string>{copy}) << w.name;

    TmuxPane opened;
    ASSERT_TRUE(opened.Start(EditorIn(opened, Quote(path))));
    EXPECT_TRUE(
        opened.WaitForScreen(w.signal == SIGKILL ? "before pause" : "before pause and after"))
        << w.name;
    if (w.signal == SIGKILL) {
      EXPECT_EQ(opened.Capture().find("and after"), std::string::npos);
    }
    ExpectCleanEsc(opened, std::string("the copy opened after ") + w.name);
  }
}

// A terminal that goes away while the hang-up signal is ignored (started
// under nohup): the read fails, and the program ends by its own way out,
// keeping the typed text, with the status of a hang-up.
TEST_F(TerminalTest, ALostTerminalWithTheHangUpIgnoredKeepsTheTextAndEnds129) {
  TmuxPane t;
  // The shell around the editor ignores the hang-up too, to write the status.
  ASSERT_TRUE(t.Start("env XDG_STATE_HOME=" + Quote(t.Path("state")) + " sh -c " +
                      Quote("trap '' HUP; \"$0\" 2>\"$1\"; echo $? > \"$2\"") + " " +
                      Quote(QW_EDITOR_BIN) + " " + Quote(t.Path("err")) + " " +
                      Quote(t.Path("hup-status"))));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  t.Keys("-l " + Quote("kept words"));
  ASSERT_TRUE(t.WaitForScreen("Char : 11"));
  Sh(t.Tmux("kill-pane"));
  std::string status;
  EXPECT_TRUE(WaitUntil([&] { return !(status = ReadFile(t.Path("hup-status"))).empty(); }, 5000));
  EXPECT_EQ(status, "129\n");
  std::vector<std::string> copies = CopiesIn(t);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].rfind("NONAME.TXT-", 0), 0u) << copies[0];
  std::string path = t.Path("state/quillwright/" + copies[0]);
  EXPECT_EQ(ReadFile(t.Path("err")), "quillwright: unsaved page kept in " + path +
                                         " (open it with: quillwright " + path + ")\n");
}

TEST_F(TerminalTest, NothingChangedNothingKept) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(EditorIn(t)));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  t.Keys("Right Enter F10");
  ASSERT_TRUE(t.WaitForScreen("Line : 2"));
  // Each Esc on its own, so that two are not taken for Alt+Esc.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  t.Keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ExpectCleanEsc(t, "nothing changed");
}

// Too small to see the screen: keys are dropped with a beep, and Esc ends
// the program from wherever it is, keeping the unsaved page.
TEST_F(TerminalTest, KeysWaitForAScreenLargeEnoughButEscQuits) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(EditorIn(t)));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  t.Keys("a");
  ASSERT_TRUE(t.WaitForScreen("Char : 2"));
  Sh(t.Tmux("resize-window -x 70 -y 20"));
  ASSERT_TRUE(t.WaitForScreen(qw::TooSmallMessage));
  std::size_t shown = ReadFile(t.Path("bytes")).size();
  t.Keys("b c F10 Enter");
  // The dropped keys beep: once the bell has come, they have been read.
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadFile(t.Path("bytes")).find('\a', shown) != std::string::npos; }, 5000))
      << "the dropped keys beep";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Sh(t.Tmux("resize-window -x 80 -y 25"));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  EXPECT_TRUE(t.WaitForScreen("Char : 2"));
  EXPECT_TRUE(t.WaitForScreen(" MAIN MENU"));
  EXPECT_EQ(t.Capture().find("bc"), std::string::npos);
  // Small again, inside the File menu: Esc leaves the program, not the menu.
  t.Keys("M-f");
  ASSERT_TRUE(t.WaitForScreen("FILE MENU"));
  Sh(t.Tmux("resize-window -x 70 -y 20"));
  ASSERT_TRUE(t.WaitForScreen(qw::TooSmallMessage));
  t.Keys("Escape");
  ExpectRestored(t, "Esc while small");
  EXPECT_EQ(t.Status(), "0");
  EXPECT_EQ(CopiesIn(t).size(), 1u);
}

// A file-size limit makes Save fail with its message instead of ending the
// program; no temporary file is left, and the copy's own failure is told.
TEST_F(TerminalTest, AFileSizeLimitFailsTheSaveAndTheProgramGoesOn) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(EditorIn(
      t, "",
      "ulimit -f 1; QUILLWRIGHT_PRINTER=" + t.Path("prn") + "; export QUILLWRIGHT_PRINTER; ")));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  t.Keys("-l " + Quote("big"));
  ASSERT_TRUE(t.WaitForScreen("Char : 4"));
  t.Keys("C-s");
  ASSERT_TRUE(t.WaitForScreen("Enter File Name"));
  t.Keys("-l big.pg");
  t.Keys("Enter");
  EXPECT_TRUE(t.WaitForScreen("File not saved"));
  ASSERT_TRUE(t.WaitForScreen("Char : 4"));
  // Printing to a file meets the same limit.
  t.Keys("C-v");
  EXPECT_TRUE(t.WaitForScreen("Printer not ready"));
  t.Keys("Enter");
  ASSERT_TRUE(
      WaitUntil([&] { return t.Capture().find("Printer not ready") == std::string::npos; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  t.Keys("Escape");
  ExpectRestored(t, "after EFBIG");
  EXPECT_EQ(t.Status(), "0");
  EXPECT_EQ(Sh("ls -A " + Quote(t.Dir()) + " | grep -c qw-save"), "0\n");
  EXPECT_FALSE(std::ifstream(t.Path("big.pg")).good());
  EXPECT_NE(ReadFile(t.Path("err")).find("could not be kept in"), std::string::npos)
      << ReadFile(t.Path("err"));
  EXPECT_NE(ReadFile(t.Path("err")).find("file size limit exceeded"), std::string::npos);
}

// A temporary file a save is writing goes with the program when a signal
// ends it.
TEST_F(TerminalTest, ASignalRemovesTheTemporaryFileOfAWrite) {
  for (int sig : {SIGTERM, SIGHUP}) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(Probe("--pending " + Quote(t.Path(".qw-save-test")) + " keys")));
    ASSERT_TRUE(ProbeUp(t));
    ASSERT_TRUE(std::ifstream(t.Path(".qw-save-test")).good());
    ::kill(t.Pid(), sig);
    ExpectRestored(t, "pending");
    EXPECT_FALSE(std::ifstream(t.Path(".qw-save-test")).good()) << sig;
  }
}

// A real crash keeps the page the program offered.
TEST_F(TerminalTest, ACrashKeepsTheUnsavedPage) {
  TmuxPane t;
  ASSERT_TRUE(t.Start("env XDG_STATE_HOME=" + Quote(t.Path("state")) + " " +
                      Probe("--crash --unsaved " + Quote("crash words") + " keys")));
  ASSERT_TRUE(ProbeUp(t));
  t.Keys("C-]");
  ExpectRestored(t, "crash");
  EXPECT_EQ(t.Status(), std::to_string(128 + SIGSEGV));
  std::vector<std::string> copies = CopiesIn(t);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].rfind("PROBE-", 0), 0u);
  TmuxPane again;
  ASSERT_TRUE(again.Start(EditorIn(again, Quote(t.Path("state/quillwright/" + copies[0])))));
  EXPECT_TRUE(again.WaitForScreen("crash words"));
  again.Keys("Escape");
  ExpectRestored(again, "reopened");
}

// Esc from the editor in the pane's shell: the terminal is the shell's
// again, the unsaved page kept, the status 0.
void EndWithTheCopyKept(TmuxPane& t) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  t.Keys("Escape");
  ASSERT_TRUE(WaitUntil([&] { return t.Display("#{alternate_on}") == "0"; }, 3000));
  EXPECT_TRUE(WaitUntil(
      [&] { return t.Capture().find("unsaved page kept in") != std::string::npos; }, 3000));
  t.Keys("-l " + Quote("echo st=$?"));
  t.Keys("Enter");
  EXPECT_TRUE(t.WaitForScreen("st=0"));
  t.Keys("-l exit");
  t.Keys("Enter");
}

// Started in the background from a shell with job control, the editor
// stops without touching the terminal, stays stopped when continued in the
// background, and takes the terminal when brought to the foreground.
TEST_F(TerminalTest, ABackgroundEditorWaitsForTheForeground) {
  TmuxPane t;
  ASSERT_TRUE(t.Start("env PS1='$ ' bash --norc --noprofile -i"));
  ASSERT_TRUE(t.WaitForScreen("$"));
  t.Keys("-l " + Quote("env XDG_STATE_HOME=" + t.Path("state") + " " + QW_EDITOR_BIN +
                       " & echo $! > bgpid"));
  t.Keys("Enter");
  ASSERT_TRUE(WaitUntil(
      [&] {
        t.Keys("-l jobs");
        t.Keys("Enter");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return t.Capture().find("Stopped") != std::string::npos;
      },
      3000))
      << t.Capture();
  t.Keys("-l bg");
  t.Keys("Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.Display("#{alternate_on}"), "0") << "the shell keeps its screen";
  EXPECT_EQ(t.Capture().find("QUILLWRIGHT"), std::string::npos);
  t.Keys("-l fg");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT")) << t.Capture();
  EXPECT_EQ(t.Display("#{alternate_on}"), "1");
  t.Keys("x");
  ASSERT_TRUE(t.WaitForScreen("Char : 2"));
  // Suspended, then continued in the background: the shell's screen stays.
  int pid = std::atoi(ReadFile(t.Path("bgpid")).c_str());
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTSTP);
  ASSERT_TRUE(WaitUntil([&] { return t.Display("#{alternate_on}") == "0"; }, 3000));
  t.Keys("-l bg");
  t.Keys("Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.Display("#{alternate_on}"), "0") << "the shell keeps its screen";
  t.Keys("-l fg");
  t.Keys("Enter");
  ASSERT_TRUE(WaitUntil([&] { return t.Display("#{alternate_on}") == "1"; }, 3000));
  EXPECT_TRUE(t.WaitForScreen("Char : 2")) << "the page as it was";
  EndWithTheCopyKept(t);
}

// Started in the background from a shell with job control, with SIGTTOU
// ignored (so that no change of the tty would stop it): the editor still
// leaves the terminal alone, stopped, until the shell brings it to the
// foreground.
TEST_F(TerminalTest, ABackgroundEditorWithSigttouIgnoredWaitsForTheForeground) {
  TmuxPane t;
  ASSERT_TRUE(t.Start("env PS1='$ ' bash --norc --noprofile -i"));
  ASSERT_TRUE(t.WaitForScreen("$"));
  t.Keys("-l " + Quote("trap '' TTOU"));
  t.Keys("Enter");
  t.Keys("-l " + Quote("env XDG_STATE_HOME=" + t.Path("state") + " " + QW_EDITOR_BIN + " &"));
  t.Keys("Enter");
  ASSERT_TRUE(WaitUntil(
      [&] {
        t.Keys("-l jobs");
        t.Keys("Enter");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return t.Capture().find("Stopped") != std::string::npos;
      },
      3000))
      << t.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.Display("#{alternate_on}"), "0") << "the shell keeps its screen";
  EXPECT_EQ(t.Capture().find("QUILLWRIGHT"), std::string::npos);
  EXPECT_EQ(ReadFile(t.Path("bytes")).find("\x1b[?1049h"), std::string::npos);
  t.Keys("-l fg");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT")) << t.Capture();
  EXPECT_EQ(t.Display("#{alternate_on}"), "1");
  t.Keys("x");
  ASSERT_TRUE(t.WaitForScreen("Char : 2"));
  EndWithTheCopyKept(t);
}

// Started with standard error closed, the editor opens it on /dev/null
// before anything else, so that no file it opens (a page it saves, a copy
// it keeps) becomes descriptor 2, where the report after the end goes.
TEST_F(TerminalTest, AClosedStandardErrorIsOpenedOnDevNull) {
  TmuxPane t;
  ASSERT_TRUE(t.Start("env XDG_STATE_HOME=" + Quote(t.Path("state")) + " sh -c " +
                      Quote("exec \"$0\" 2>&-") + " " + Quote(QW_EDITOR_BIN)));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  char target[256] = {};
  std::string fd2 = "/proc/" + std::to_string(t.Pid()) + "/fd/2";
  ASSERT_GT(::readlink(fd2.c_str(), target, sizeof target - 1), 0) << fd2;
  EXPECT_EQ(std::string(target), "/dev/null");
  t.Keys("-l " + Quote("saved words"));
  ASSERT_TRUE(t.WaitForScreen("Char : 12"));
  t.Keys("C-s");
  ASSERT_TRUE(t.WaitForScreen("Enter File Name"));
  t.Keys("-l page.pg");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitForScreen("File Saved"));
  ASSERT_TRUE(WaitUntil([&] { return t.Capture().find("File Saved") == std::string::npos; }, 3000));
  t.Keys("-l !");
  ASSERT_TRUE(t.WaitForScreen("Char : 13"));
  t.Keys("Escape");
  ExpectRestored(t, "standard error closed");
  EXPECT_EQ(t.Status(), "0");
  std::string page = ReadFile(t.Path("page.pg"));
  std::string text;  // the characters of the first row's first cells
  for (std::size_t n = 0; n < 22 && n < page.size(); n += 2) text += page[n];
  EXPECT_EQ(text, "saved words") << "the page saved";
  EXPECT_EQ(page.find("quillwright"), std::string::npos);
  EXPECT_EQ(CopiesIn(t).size(), 1u);  // the unsaved "!" kept
}

// Escape sequences in the environment (the state directory, TERM) reach the
// terminal as text in the lines the editor writes to standard error, and no
// command to open a copy is given for a path shown with '?'.
TEST_F(TerminalTest, EscapesInTheEnvironmentReachTheTerminalAsText) {
  TmuxPane t;
  const std::string state = t.Path("st\x1b]2;PWNED\x07\x1b[2J");
  ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
  ASSERT_TRUE(t.Start("env XDG_STATE_HOME=" + Quote(state) +
                      " TERM=" + Quote("xterm\x1b]2;PWNED\x07") + " " + Quote(QW_EDITOR_BIN)));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  t.Keys("-l kept");
  ASSERT_TRUE(t.WaitForScreen("Char : 5"));
  t.Keys("Escape");
  ExpectRestored(t, "escapes");
  EXPECT_EQ(t.Status(), "0");
  std::string bytes = ReadFile(t.Path("bytes"));
  EXPECT_EQ(bytes.find("PWNED\x07"), std::string::npos);
  EXPECT_NE(bytes.find("TERM=xterm?]2;PWNED? is not in"), std::string::npos);
  EXPECT_NE(bytes.find("unsaved page kept in " + t.Path("st?]2;PWNED??[2J/quillwright/NONAME")),
            std::string::npos);
  EXPECT_EQ(bytes.find("open it with"), std::string::npos);
  EXPECT_NE(t.Display("#{pane_title}"), "PWNED");
}

// --- the command line -------------------------------------------------------------

TEST(EditorCommandLine, AFileThatCannotBeLoadedIsRefusedBeforeTheTerminal) {
  char tmpl[] = "/tmp/qw-args-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  const std::string bin = Quote(QW_EDITOR_BIN);
  struct Case {
    std::string arg, message;
  };
  const Case cases[] = {
      {dir + "/missing.pg", "quillwright: " + dir + "/missing.pg: No such file or directory\n"},
      {dir, "quillwright: " + dir + ": Is a directory\n"},
      {"/dev/zero", "quillwright: /dev/zero: not a regular file\n"},
  };
  for (const Case& c : cases) {
    int st = -1;
    // No terminal at all: the file is looked at first.
    std::string err = Sh(bin + " " + Quote(c.arg) + " 2>&1 >/dev/null </dev/null", &st);
    EXPECT_EQ(st, 1) << c.arg;
    EXPECT_EQ(err, c.message);
  }
  Sh("rm -rf " + Quote(dir));
}

TEST(EditorCommandLine, FailedWritesOfHelpAndVersionAreFailures) {
  const std::string bin = Quote(QW_EDITOR_BIN);
  for (const char* arg : {"--help", "--version"}) {
    int st = -1;
    std::string err = Sh(bin + " " + arg + " 2>&1 >/dev/full", &st);
    EXPECT_EQ(st, 1) << arg;
    EXPECT_EQ(err, "quillwright: cannot write the output: No space left on device\n") << arg;
  }
}

TEST(EditorCommandLine, HelpVersionAndWrongArguments) {
  const std::string bin = Quote(QW_EDITOR_BIN);
  int st = -1;
  std::string out = Sh(bin + " --help 2>/dev/null </dev/null", &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(out.find("usage: quillwright"), std::string::npos);
  out = Sh(bin + " --version 2>/dev/null </dev/null", &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(out.rfind("quillwright ", 0), 0u);
  for (const char* args : {"--bogus", "a.pg b.pg", "--help extra", "-"}) {
    out = Sh(bin + " " + args + " 2>&1 >/dev/null </dev/null", &st);
    EXPECT_EQ(st, 2) << args;
    EXPECT_NE(out.find("usage: quillwright"), std::string::npos) << args;
  }
}

// A name or an argument holding escape sequences is shown as text.
TEST(EditorCommandLine, EscapesInArgumentsAreShownAsText) {
  const std::string bin = Quote(QW_EDITOR_BIN);
  struct Case {
    std::string arg, message;
    int status;
  };
  const Case cases[] = {
      {"-\x1b]2;X\x07", "quillwright: unknown argument '-?]2;X?'\n", 2},
      {"/nonexistent/a\x1b[2J\x9b.pg",
       "quillwright: /nonexistent/a?[2J?.pg: No such file or directory\n", 1},
  };
  for (const Case& c : cases) {
    int st = -1;
    std::string err = Sh(bin + " " + Quote(c.arg) + " 2>&1 >/dev/null </dev/null", &st);
    EXPECT_EQ(st, c.status) << c.message;
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.message);
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << c.message;
  }
}

TEST(EditorCommandLine, NeedsATerminal) {
  int st = -1;
  std::string err = Sh(Quote(QW_EDITOR_BIN) + " 2>&1 >/dev/null </dev/null", &st);
  EXPECT_EQ(st, 2);
  EXPECT_EQ(err, "quillwright: needs a terminal\n");
  err = Sh("echo | " + Quote(QW_EDITOR_BIN) + " 2>&1 | cat", &st);
  EXPECT_EQ(err, "quillwright: needs a terminal\n");
}

}  // namespace
