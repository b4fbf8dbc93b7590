// What the terminal can do, end to end in tmux with the real binary and the
// probe: monochrome terminals and NO_COLOR, terminals refused for having no
// cursor addressing, an unknown TERM, the keypad and cursor colour decided
// from the terminal's answers (given here as tmux's own keys would be), a
// sequence split by a slow link, and a bell storm.
#include <gtest/gtest.h>

#include <signal.h>
#include <algorithm>

#include <string>
#include <vector>

#include "support/sgr.h"
#include "term/tmux_pane.h"

namespace {

using namespace qwtest;

const std::string Editor = Quote(QW_EDITOR_BIN);

// The editor under `env` with its standard error kept in the file "err".
std::string EditorWith(const std::string& env) {
  return "sh -c " + Quote("exec env " + env + " \"$0\" 2>err") + " " + Editor;
}

// The program has ended and the shell has its terminal back.
void ExpectShellsTerminal(const TmuxPane& t, const std::string& what) {
  ASSERT_TRUE(t.WaitForScreen("DONE")) << what;
  EXPECT_EQ(ReadFile(t.Path("after")), ReadFile(t.Path("before"))) << what;
  EXPECT_EQ(t.Display("#{alternate_on}"), "0") << what;
  EXPECT_EQ(t.Display("#{keypad_flag}"), "0") << what;
}

TEST_F(TerminalTest, MonochromeTerminalsGetNoColour) {
  struct M {
    const char* env;
    bool colour;
  } table[] = {
      {"TERM=vt100", false},
      {"TERM=xterm-mono", false},
      {"TERM=xterm-256color NO_COLOR=1", false},
      {"TERM=xterm-256color NO_COLOR=", true},  // empty: colour as usual
      {"TERM=xterm-256color", true},
  };
  for (const M& m : table) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(EditorWith(m.env)));
    ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT")) << m.env;
    t.Keys("h i");
    ASSERT_TRUE(t.WaitForScreen("Char : 3")) << m.env;
    t.Keys("F10");
    // The mark: an attribute of its own from the blank before "1.File".
    ASSERT_TRUE(
        WaitUntil([&] { return t.Capture(true).find("m 1.File") != std::string::npos; }, 3000))
        << m.env;
    std::string bytes = ReadFile(t.Path("bytes"));
    std::vector<int> ps = SgrParams(bytes);
    ASSERT_FALSE(ps.empty()) << m.env;
    int colours = 0;
    for (int p : ps) colours += IsColour(p);
    if (m.colour) {
      EXPECT_GT(colours, 0) << m.env;
      continue;
    }
    EXPECT_EQ(colours, 0) << m.env;
    // The menu mark in reverse video, the typed text (bright white) in bold.
    std::string screen = t.Capture(true);
    EXPECT_NE(screen.find("\x1b[7m 1.File"), std::string::npos) << m.env;
    EXPECT_NE(screen.find("\x1b[1mhi"), std::string::npos) << m.env;
    t.Keys("Escape");
    ASSERT_TRUE(WaitUntil(
        [&] { return t.Capture(true).find("\x1b[7m 1.File") == std::string::npos; }, 3000))
        << m.env << ": the menu closed";
    t.Keys("Escape");
    ExpectShellsTerminal(t, m.env);
    EXPECT_EQ(t.Status(), "0") << m.env;
    // The typed "hi" was never saved: one line says where it was kept.
    std::string err = ReadFile(t.Path("err"));
    EXPECT_EQ(err.rfind("quillwright: unsaved page kept in ", 0), 0u) << m.env << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << m.env << ": " << err;
  }
}

TEST_F(TerminalTest, TerminalsWithoutCursorAddressingAreRefused) {
  struct R {
    const char* env;
    const char* shown;
  } table[] = {{"TERM=dumb", "dumb"}, {"TERM=", ""}, {"-u TERM", ""}};
  for (const R& r : table) {
    TmuxPane t;
    ASSERT_TRUE(t.Start(EditorWith(r.env)));
    EXPECT_EQ(t.Status(), "2") << r.env;
    EXPECT_EQ(ReadFile(t.Path("err")),
              std::string("quillwright: this terminal (TERM=") + r.shown +
                  ") cannot position the cursor; set TERM to your terminal's name\n")
        << r.env;
    ASSERT_TRUE(t.WaitForScreen("DONE")) << r.env;
    // Nothing was drawn, nothing set up.
    EXPECT_EQ(ReadFile(t.Path("bytes")).find('\x1b'), std::string::npos) << r.env;
    EXPECT_EQ(ReadFile(t.Path("after")), ReadFile(t.Path("before"))) << r.env;
  }
}

TEST_F(TerminalTest, UnknownTermIsNamedAfterTheProgramEnds) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(EditorWith("TERM=qw-no-such-terminal")));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));  // drawn with xterm's sequences
  t.Keys("Right");  // moves, changes nothing: no recovery copy to report
  ASSERT_TRUE(t.WaitForScreen("Char : 2"));
  EXPECT_EQ(ReadFile(t.Path("err")), "") << "nothing said while it runs";
  t.Keys("Escape");
  ExpectShellsTerminal(t, "unknown TERM");
  EXPECT_EQ(t.Status(), "0");
  EXPECT_EQ(ReadFile(t.Path("err")),
            "quillwright: the terminal type TERM=qw-no-such-terminal is not in this system's "
            "terminfo database; "
            "xterm's sequences were used\n");
}

// --- the keypad and the terminal's answers --------------------------------------------

// The probe under `env`.
std::string ProbeWith(const std::string& env) {
  return "env " + env + " " + Quote(QW_PROBE_BIN) + " keys";
}

// The bytes of an answer, for send-keys -H.
std::string Hexed(const std::string& bytes) {
  std::string h;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", b);
    h += buf;
  }
  return "-H " + h;
}

TEST_F(TerminalTest, KeypadModeByNameAndByTheTerminalsAnswer) {
  struct K {
    const char* env;
    const char* answer;  // what the terminal answers to the attributes query, or ""
    const char* keypad;  // tmux's keypad flag afterwards
  } table[] = {
      {"TERM=xterm-256color", "", "1"},
      {"TERM=rxvt-unicode-256color", "", "0"},
      {"TERM=mlterm", "", "0"},
      {"TERM=xterm-256color", "\x1b[>85;95;0c", "0"},   // rxvt-unicode 9.30
      {"TERM=xterm-256color", "\x1b[>24;279;0c", "0"},  // mlterm 3.9 (its TERM is xterm by default)
      {"TERM=xterm-256color", "\x1b[>41;379;0c", "1"},  // xterm 379
  };
  for (const K& k : table) {
    std::string what = std::string(k.env) + " answer " + (k.answer + (*k.answer ? 1 : 0));
    TmuxPane t;
    ASSERT_TRUE(t.Start(ProbeWith(k.env)));
    ASSERT_TRUE(ProbeUp(t)) << what;
    std::string bytes = ReadFile(t.Path("bytes"));
    EXPECT_NE(bytes.find("\x1b[>1u"), std::string::npos) << what;
    EXPECT_NE(bytes.find("\x1b[?u", bytes.find("\x1b[>1u")), std::string::npos)
        << what << ": kitty's query after the push";
    EXPECT_NE(bytes.find("\x1b[>q\x1b[>c\x1b[c"), std::string::npos) << what;
    if (*k.answer) t.Keys(Hexed(k.answer));
    t.Keys("a");
    // The answer is no key: the probe sees the a alone.
    EXPECT_EQ(Logged(t, 1), std::vector<std::string>{"1E61"}) << what;
    EXPECT_TRUE(t.WaitForScreen("count=1 last=1E61")) << what;
    EXPECT_EQ(t.Display("#{keypad_flag}"), k.keypad) << what;
  }
}

TEST_F(TerminalTest, RxvtUnicodeCursorColourSetAndPutBackOnEveryWayOut) {
  for (bool bySignal : {false, true}) {
    const char* what = bySignal ? "SIGTERM" : "Ctrl+]";
    TmuxPane t;
    ASSERT_TRUE(t.Start(ProbeWith("TERM=xterm-256color COLORFGBG='0;default;15'")));
    ASSERT_TRUE(ProbeUp(t)) << what;
    // rxvt-unicode's answers, as measured: its attributes, then (to the
    // colour queries the editor sends on seeing them) its text colour, then
    // the sentinel's.
    t.Keys(Hexed("\x1b[>85;95;0c\x1b]4;0;rgb:0000/0000/0000\x07\x1b[?1;2c"));
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(t.Path("bytes")).find("\x1b]12;rgb:aaaa") != std::string::npos; },
        3000))
        << what;
    std::string bytes = ReadFile(t.Path("bytes"));
    std::size_t asked = bytes.find("\x1b]12;?\x07\x1b]4;0;?\x07\x1b[c");
    ASSERT_NE(asked, std::string::npos) << what;
    EXPECT_GT(bytes.find("\x1b]12;rgb:aaaa/aaaa/aaaa\x07"), asked) << what;
    EXPECT_EQ(t.Display("#{keypad_flag}"), "0") << what;
    if (bySignal)
      ASSERT_EQ(::kill(t.Pid(), SIGTERM), 0);
    else
      t.Keys("C-]");
    ExpectShellsTerminal(t, what);
    bytes = ReadFile(t.Path("bytes"));
    std::size_t set = bytes.rfind("\x1b]12;rgb:aaaa/aaaa/aaaa\x07");
    EXPECT_NE(bytes.find("\x1b]12;rgb:0000/0000/0000\x07", set), std::string::npos)
        << what << ": the colour put back";
    EXPECT_EQ(t.Status(), bySignal ? std::to_string(128 + SIGTERM) : "0") << what;
  }
}

TEST_F(TerminalTest, CursorColourLeftAloneElsewhere) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(ProbeWith("TERM=xterm-256color COLORFGBG='0;default;15'")));
  ASSERT_TRUE(ProbeUp(t));
  t.Keys(Hexed("\x1b]12;rgb:0000/0000/0000\x1b\\\x1b[>41;379;0c\x1b[?64;1;2c"));
  t.Keys("C-]");
  ExpectShellsTerminal(t, "xterm");
  std::string bytes = ReadFile(t.Path("bytes"));
  EXPECT_EQ(bytes.find("\x1b]12;"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b]4;"), std::string::npos);
}

// --- timing and bells -------------------------------------------------------------------

TEST_F(TerminalTest, SequenceSplitFortyMillisecondsApartIsTheKey) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Probe("keys")));
  ASSERT_TRUE(ProbeUp(t));
  // tmux runs the commands in order and waits for run-shell: ESC, 40 ms,
  // then the rest of the cursor key.
  t.Keys("-H 1b \\; run-shell 'sleep 0.04' \\; send-keys -H 5b 41");
  EXPECT_EQ(Logged(t, 1), std::vector<std::string>{"4800"});
  t.Keys("Escape");
  EXPECT_EQ(Logged(t, 2), (std::vector<std::string>{"4800", "011B"}));
}

TEST_F(TerminalTest, BellStormSoundsOncePerUpdate) {
  TmuxPane t;
  ASSERT_TRUE(t.Start(Editor));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  std::string down;
  for (int i = 0; i < 19; ++i) down += " Enter";
  t.Keys(down);
  ASSERT_TRUE(t.WaitForScreen("Line : 20"));
  ASSERT_EQ(ReadFile(t.Path("bytes")).find('\a'), std::string::npos);
  // 2000 Enters on the last row: each one beeps.
  Sh(t.Tmux("set-buffer -b bells " + Quote(std::string(2000, '\r'))));
  Sh(t.Tmux("paste-buffer -b bells"));
  t.Keys("x");  // after the Enters: typed once they are all taken
  ASSERT_TRUE(t.WaitForScreen("Char : 2"));
  std::string bytes = ReadFile(t.Path("bytes"));
  long bells = std::count(bytes.begin(), bytes.end(), '\a');
  EXPECT_GE(bells, 1);
  EXPECT_LE(bells, 20) << "one bell per screen update, not one per Enter";
  t.Keys("Escape");
  ExpectShellsTerminal(t, "bells");
}

}  // namespace
