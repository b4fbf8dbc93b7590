// The terminal capability decision, from real terminfo entries kept as
// `infocmp -1 -x` output under fixtures/terminfo (so that no entry needs to
// be installed), and what the terminal's answers to the start-up queries
// change.
#include "term/termcaps.h"
#include "support/infocmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qw::TermCaps;
using qw::TermColours;
using qw::TermEntry;
using qw::TermEnv;
using qw::TermFamily;
using qw::TermReply;

// One fixture: one capability a line after the names line.
TermEntry LoadEntry(const std::string& name) {
  // The path is built from the source root, so the tests run from any working directory. A missing
  // or misspelt fixture raises no error here: the first getline fails and the caller gets an entry
  // with known still false.
  std::ifstream f(std::string(QW_SOURCE_DIR) + "/tests/term/fixtures/terminfo/" + name +
                  ".terminfo");
  TermEntry e;
  std::string line;
  bool names = false;
  while (std::getline(f, line)) {
    // Only a # in the first column marks a comment. Capability lines are indented, so a number
    // such as "colors#256" is not skipped here.
    if (line.empty() || line[0] == '#') continue;
    if (!names) {  // "xterm|description,"
      // The names line carries no capability. Its presence is what makes the entry known, so a
      // file with nothing but comments still counts as a terminal terminfo does not have.
      names = true;
      e.known = true;
      continue;
    }
    std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    std::string cap = line.substr(b);
    // Drops just the separator that infocmp puts after each capability. A comma belonging to the
    // value comes before it and stays.
    if (!cap.empty() && cap.back() == ',') cap.pop_back();
    // Whichever of = and # comes first gives the type, since either character may also occur
    // inside a string value. "colors#256" has only a #, so it is a number; "x=\E[#p" has its =
    // first, so it is a string and keeps the #.
    std::size_t eq = cap.find('='), hash = cap.find('#');
    if (eq != std::string::npos && (hash == std::string::npos || eq < hash)) {
      e.strings[cap.substr(0, eq)] = qwtest::InfocmpUnescape(cap.substr(eq + 1));
    } else if (hash != std::string::npos) {
      // Base 0 lets strtol take both spellings infocmp uses: "colors#256" and "colors#0x100" are
      // both stored as 256.
      e.numbers[cap.substr(0, hash)] =
          static_cast<int>(std::strtol(cap.c_str() + hash + 1, nullptr, 0));
    } else if (cap.back() != '@') {
      // What has neither = nor # is a boolean, and its presence in the set means true. A name
      // ending in @ is a cancelled capability; it is stored nowhere, so it looks the same as one
      // never listed.
      e.flags.insert(cap);
    }
  }
  return e;
}

// Guards the other tests. An entry that failed to load would look like a name unknown to terminfo,
// and the decision would then fall back to xterm's forms instead of using the fixture. Add a new
// fixture's name to this list.
TEST(TermFixtures, EveryEntryLoads) {
  for (const char* name :
       {"xterm", "xterm-256color", "xterm-mono", "tmux-256color", "screen", "screen-256color",
        "linux", "rxvt-unicode-256color", "mlterm", "xterm-kitty", "alacritty", "vt100", "dumb"}) {
    TermEntry e = LoadEntry(name);
    EXPECT_TRUE(e.known) << name;
    EXPECT_FALSE(e.strings.empty()) << name;
  }
  // One check for each kind of capability the loader sorts out: a number, an escaped string and a
  // flag.
  TermEntry x = LoadEntry("xterm-256color");
  EXPECT_EQ(x.Number("colors"), 256);
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(x.String("smkx"), nullptr);
  EXPECT_EQ(*x.String("smkx"), "\x1b[?1h\x1b=");
  EXPECT_TRUE(LoadEntry("xterm-kitty").Flag("Tc"));
}

// --- the decision, entry by entry ------------------------------------------------

struct Case {
  // Empty rather than null, since the loop reads its first character to choose between a fixture
  // and a default entry.
  const char* entry;  // fixture, or "" for a name terminfo does not know
  const char* term;   // TERM, nullptr for unset
  // An empty value counts as not set: the row with "" keeps Sixteen, while "1" and "yes" both give
  // None, even against COLORTERM=truecolor.
  const char* noColor;
  const char* colorTerm;
  // When true, the columns after it are not compared; they are filled in only to complete the row.
  bool refused;
  TermColours colours;
  bool appKeypad;
  bool cursorShape;
  bool linuxCursor;
  TermFamily family;
};

// Short names keep a table row to a line or two. There is no name for 256 colours: entries with
// 256 expect Sixteen, and only Direct goes beyond that.
constexpr TermColours None = TermColours::None, Eight = TermColours::Eight,
                      Sixteen = TermColours::Sixteen, Direct = TermColours::Truecolor;
constexpr TermFamily Other = TermFamily::Other;

// Neighbouring rows differ in one input, so a failure points at one rule. For xterm-256color,
// COLORTERM "truecolor" or "24bit" raises Sixteen to Direct and "rxvt-xpm" does not. The tmux and
// screen entries stay at Sixteen even with "truecolor". The rows without an entry show what is
// still read from the name alone: "rxvt-unicode" gets its family and the numeric keypad, and
// "some-terminal" gets no cursor shape.
const Case Cases[] = {
    // entry                   TERM                     NO_COLOR  COLORTERM    refused colours
    // keypad shape  linux
    {"xterm", "xterm", nullptr, nullptr, false, Eight, true, true, false, Other},
    {"xterm-256color", "xterm-256color", nullptr, nullptr, false, Sixteen, true, true, false,
     Other},
    {"xterm-256color", "xterm-256color", nullptr, "truecolor", false, Direct, true, true, false,
     Other},
    {"xterm-256color", "xterm-256color", nullptr, "24bit", false, Direct, true, true, false, Other},
    {"xterm-256color", "xterm-256color", nullptr, "rxvt-xpm", false, Sixteen, true, true, false,
     Other},
    {"xterm-256color", "xterm-256color", "1", "truecolor", false, None, true, true, false, Other},
    {"xterm-256color", "xterm-256color", "", nullptr, false, Sixteen, true, true, false, Other},
    {"xterm-mono", "xterm-mono", nullptr, nullptr, false, None, true, true, false, Other},
    {"tmux-256color", "tmux-256color", nullptr, nullptr, false, Sixteen, true, true, false, Other},
    {"tmux-256color", "tmux-256color", nullptr, "truecolor", false, Sixteen, true, true, false,
     Other},
    {"screen", "screen", nullptr, nullptr, false, Eight, true, true, false, Other},
    {"screen-256color", "screen-256color", nullptr, "truecolor", false, Sixteen, true, true, false,
     Other},
    {"linux", "linux", nullptr, nullptr, false, Eight, true, false, true, Other},
    {"rxvt-unicode-256color", "rxvt-unicode-256color", nullptr, "rxvt-xpm", false, Sixteen, false,
     true, false, TermFamily::RxvtUnicode},
    {"mlterm", "mlterm", nullptr, nullptr, false, Eight, false, false, false, TermFamily::Mlterm},
    {"xterm-kitty", "xterm-kitty", nullptr, "truecolor", false, Direct, true, true, false, Other},
    {"xterm-kitty", "xterm-kitty", "yes", "truecolor", false, None, true, true, false, Other},
    {"alacritty", "alacritty", nullptr, nullptr, false, Sixteen, true, true, false, Other},
    {"vt100", "vt100", nullptr, nullptr, false, None, true, false, false, Other},
    {"dumb", "dumb", nullptr, nullptr, true, None, true, false, false, Other},
    // Names terminfo does not know: xterm's forms.
    {"", "xterm-kitty", nullptr, "truecolor", false, Direct, true, true, false, Other},
    {"", "foot-extra", nullptr, nullptr, false, Sixteen, true, true, false, Other},
    {"", "some-terminal", nullptr, nullptr, false, Sixteen, true, false, false, Other},
    {"", "rxvt-unicode", nullptr, nullptr, false, Sixteen, false, true, false,
     TermFamily::RxvtUnicode},
    // No TERM at all, or an empty one.
    {"", nullptr, nullptr, nullptr, true, None, true, false, false, Other},
    {"", "", nullptr, nullptr, true, None, true, false, false, Other},
    {"", "dumb", nullptr, nullptr, true, None, true, false, false, Other},
};

TEST(TermCapsDecision, RealEntries) {
  for (const Case& c : Cases) {
    // Spells out the inputs of the row for the failure message. Null has to be replaced by text
    // first, because a std::string cannot be built from a null pointer.
    std::string what = std::string(c.entry) + " TERM=" + (c.term ? c.term : "(unset)") +
                       " NO_COLOR=" + (c.noColor ? c.noColor : "(unset)") +
                       " COLORTERM=" + (c.colorTerm ? c.colorTerm : "(unset)");
    // A default TermEntry has known false, which is how the decision learns that terminfo has no
    // such name.
    TermEntry e = *c.entry ? LoadEntry(c.entry) : TermEntry{};
    TermEnv env;
    env.term = c.term;
    env.noColor = c.noColor;
    env.colorTerm = c.colorTerm;
    TermCaps caps = qw::DecideTerminal(e, env);
    // There is no separate flag for a refusal: a message that is not empty is the refusal.
    EXPECT_EQ(!caps.refusal.empty(), c.refused) << what;
    if (c.refused) continue;
    EXPECT_EQ(caps.colours, c.colours) << what;
    EXPECT_EQ(caps.appKeypad, c.appKeypad) << what;
    EXPECT_EQ(caps.cursorShape, c.cursorShape) << what;
    EXPECT_EQ(caps.linuxCursor, c.linuxCursor) << what;
    EXPECT_EQ(caps.family, c.family) << what;
    // The note must be there exactly when the row names no fixture, so a known terminal never gets
    // the warning and an unknown one always does.
    EXPECT_EQ(caps.unknownNote.empty(), *c.entry != '\0') << what;
    // What the renderer is told.
    qw::RenderCaps r = caps.Render();
    // Direct is given to the renderer as 16 palette colours plus the truecolor flag, not as a
    // larger count. None gives 0, Eight gives 8, and both Sixteen and Direct give 16.
    EXPECT_EQ(r.colours, c.colours == None ? 0 : c.colours == Eight ? 8 : 16) << what;
    EXPECT_EQ(r.truecolor, c.colours == Direct) << what;
  }
}

TEST(TermCapsDecision, SaveAndRestoreOnlyWhereTheEntrySaysEsc7AndEsc8) {
  // Returns a changed copy of a fixture. Null removes the capability altogether, which is a
  // different case from setting it to some other string.
  auto with = [](const char* entry, const char* sc, const char* rc) {
    TermEntry e = LoadEntry(entry);
    if (sc)
      e.strings["sc"] = sc;
    else
      e.strings.erase("sc");
    if (rc)
      e.strings["rc"] = rc;
    else
      e.strings.erase("rc");
    return e;
  };
  // Hides the outer Case within this test. In the rows below, ESC and the digit are separate
  // literals because a hex escape takes in every hex digit that follows: "\x1b7" would be read as
  // one character, too large for a char.
  struct Case {
    const char* what;
    TermEntry entry;
    const char* term;
    // True needs both strings to be right. One missing, the SCO pair, or "8x" after ESC gives
    // false, while "7$<5>" and "8$<5>" pass because padding is taken off before the comparison.
    bool saveRestore;
  } cases[] = {
      {"xterm-256color", LoadEntry("xterm-256color"), "xterm-256color", true},
      {"tmux-256color", LoadEntry("tmux-256color"), "tmux-256color", true},
      {"screen", LoadEntry("screen"), "screen", true},
      {"linux", LoadEntry("linux"), "linux", true},
      {"rxvt-unicode", LoadEntry("rxvt-unicode-256color"), "rxvt-unicode-256color", true},
      {"mlterm", LoadEntry("mlterm"), "mlterm", true},
      {"xterm-kitty", LoadEntry("xterm-kitty"), "xterm-kitty", true},
      {"vt100", LoadEntry("vt100"), "vt100", true},
      {"unknown name: xterm's forms", TermEntry{}, "foot-extra", true},
      {"the SCO forms", with("xterm", "\x1b[s", "\x1b[u"), "xterm", false},
      {"no sc",
       with("xterm", nullptr,
            "\x1b"
            "8"),
       "xterm", false},
      {"no rc",
       with("xterm",
            "\x1b"
            "7",
            nullptr),
       "xterm", false},
      {"neither", with("xterm", nullptr, nullptr), "xterm", false},
      {"rc that is not ESC 8",
       with("xterm",
            "\x1b"
            "7",
            "\x1b"
            "8x"),
       "xterm", false},
      {"padding",
       with("xterm",
            "\x1b"
            "7$<5>",
            "\x1b"
            "8$<5>"),
       "xterm", true},
  };
  for (const Case& c : cases) {
    TermEnv env;
    env.term = c.term;
    TermCaps caps = qw::DecideTerminal(c.entry, env);
    EXPECT_EQ(caps.saveRestore, c.saveRestore) << c.what;
    // The renderer sees only what Render() hands over, so the flag is checked there as well as in
    // the decision.
    EXPECT_EQ(caps.Render().saveRestore, c.saveRestore) << c.what;
  }
}

// Whole messages are compared, so any change to their wording has to be made here too.
TEST(TermCapsDecision, RefusalAndUnknownSayWhichTerminal) {
  TermEnv env;
  env.term = "dumb";
  EXPECT_EQ(qw::DecideTerminal(LoadEntry("dumb"), env).refusal,
            "quillwright: this terminal (TERM=dumb) cannot position the cursor; set TERM to your "
            "terminal's name");
  // An unset TERM is printed as an empty name, not as "(unset)" or a crash on the null pointer.
  env.term = nullptr;
  EXPECT_EQ(qw::DecideTerminal(TermEntry{}, env).refusal,
            "quillwright: this terminal (TERM=) cannot position the cursor; set TERM to your "
            "terminal's name");
  // An entry without cursor addressing, whatever its name.
  TermEntry noCup = LoadEntry("vt100");
  // The full vt100 entry is accepted in the table above, so the refusal can come only from the
  // missing cup and not from the name.
  noCup.strings.erase("cup");
  env.term = "vt100";
  EXPECT_EQ(qw::DecideTerminal(noCup, env).refusal,
            "quillwright: this terminal (TERM=vt100) cannot position the cursor; set TERM to your "
            "terminal's name");
  env.term = "xterm-kitty";
  // Not being in terminfo is no ground for refusal: the terminal is used with xterm's sequences
  // and the user is told so in a note.
  TermCaps unknown = qw::DecideTerminal(TermEntry{}, env);
  EXPECT_TRUE(unknown.refusal.empty());
  EXPECT_EQ(unknown.unknownNote,
            "quillwright: the terminal type TERM=xterm-kitty is not in this system's "
            "terminfo database; xterm's sequences were used");
}

// --- the bytes --------------------------------------------------------------------

TermCaps Decide(const char* entry, const char* colorFgBg = nullptr, const char* term = nullptr) {
  // TERM defaults to the fixture's name. Passing term separately lets a test pair an entry with a
  // different name; NO_COLOR and COLORTERM are left as TermEnv sets them.
  TermEnv env;
  env.term = term ? term : entry;
  env.colorFgBg = colorFgBg;
  return qw::DecideTerminal(LoadEntry(entry), env);
}

// The keyboard modes are turned on after entering the alternate screen and turned off before
// leaving it. The order matters because terminals with the kitty keyboard protocol keep a separate
// stack of modes for each screen, so a pop after the switch would miss the push.
TEST(TermCapsBytes, SetupAndRestoreFromTheEntry) {
  struct B {
    const char* entry;
    const char* setup;
    // Not a plain mirror of the set-up, since it also undoes what is changed while running. The
    // cursor shape goes back with "\x1b[0 q" where shapes are supported, with "\x1b[?0c" on linux,
    // and with nothing on vt100. The cursor is shown and the attributes are reset before the
    // screen is left.
    const char* restore;
  } table[] = {
      {"xterm-256color", "\x1b[?1049h\x1b[22;0;0t\x1b[?2004h\x1b[?1h\x1b=\x1b[>1u\x1b[>4;2m",
       "\x1b[<u\x1b[>4;0m\x1b[?1l\x1b>\x1b[?2004l\x1b[0 q\x1b[?25h\x1b[0m\x1b[?1049l\x1b[23;0;0t"},
      // No alternate screen in the entry: xterm's; the keypad as listed.
      {"vt100", "\x1b[?1049h\x1b[?2004h\x1b[?1h\x1b=\x1b[>1u\x1b[>4;2m",
       "\x1b[<u\x1b[>4;0m\x1b[?1l\x1b>\x1b[?2004l\x1b[?25h\x1b[0m\x1b[?1049l"},
      {"xterm-mono",
       "\x1b"
       "7\x1b[?47h\x1b[?2004h\x1b[?1h\x1b=\x1b[>1u\x1b[>4;2m",
       "\x1b[<u\x1b[>4;0m\x1b[?1l\x1b>\x1b[?2004l\x1b[0 q\x1b[?25h\x1b[0m\x1b[2J\x1b[?47l\x1b"
       "8"},
      // The numeric keypad where movement and digits share codes.
      {"rxvt-unicode-256color", "\x1b[?1049h\x1b[?2004h\x1b>\x1b[>1u\x1b[>4;2m",
       "\x1b[<u\x1b[>4;0m\x1b>\x1b[?2004l\x1b[0 q\x1b[?25h\x1b[0m\x1b[r\x1b[?1049l"},
      {"linux", "\x1b[?1049h\x1b[?2004h\x1b[?1h\x1b=\x1b[>1u\x1b[>4;2m",
       "\x1b[<u\x1b[>4;0m\x1b[?1l\x1b>\x1b[?2004l\x1b[?0c\x1b[?25h\x1b[0m\x1b[?1049l"},
  };
  for (const B& b : table) {
    // No answers are played here, so these are the bytes for a terminal that has not yet replied,
    // or never does.
    TermCaps caps = Decide(b.entry);
    EXPECT_EQ(qw::SetupBytes(caps), b.setup) << b.entry;
    EXPECT_EQ(qw::RestoreBytes(caps), b.restore) << b.entry;
  }
}

TEST(TermCapsBytes, PaddingIsNotSent) {
  // Covers a plain delay and one with the * and / flags; both vanish without touching the
  // sequences around them.
  EXPECT_EQ(qw::WithoutPadding("\x1b[H$<5>\x1b[2J$<50/*>"), "\x1b[H\x1b[2J");
  // A $ with no < after it, and a "$<" that is never closed, are ordinary text and must come
  // through unchanged.
  EXPECT_EQ(qw::WithoutPadding("a$b$<"), "a$b$<");
  TermEntry e = LoadEntry("vt100");
  // Shows that the decision stores the string with its padding already removed, so code that sends
  // smcup need not strip it again.
  e.strings["smcup"] = "\x1b[?1049h$<5>";
  TermEnv env;
  env.term = "vt100";
  EXPECT_EQ(qw::DecideTerminal(e, env).smcup, "\x1b[?1049h");
}

TEST(TermCapsBytes, QueriesInOrderWithTheSentinelLast) {
  TermCaps x = Decide("xterm-256color");
  // Terminals answer in the order they were asked, and practically all of them answer the last
  // query, primary device attributes. Its answer therefore means that any earlier query still
  // without one will get none, with no need for a timeout.
  EXPECT_EQ(qw::QueryBytes(x), "\x1b[?u\x1b[>q\x1b[>c\x1b[c");
  // QueryBytes does more than build a string: it records in caps how many sentinel answers are
  // awaited. That is why the tests below call it before playing answers, even where they ignore
  // the bytes.
  EXPECT_EQ(x.pendingDa, 1);
  EXPECT_FALSE(x.coloursAsked);
  // rxvt-unicode also gets its colours asked, with BEL (it ends an answer to
  // an ST query with a bare ESC).
  TermCaps u = Decide("rxvt-unicode-256color", "0;default;15");
  EXPECT_EQ(qw::QueryBytes(u), "\x1b[?u\x1b]12;?\x07\x1b]4;0;?\x07\x1b[>q\x1b[>c\x1b[c");
  EXPECT_TRUE(u.coloursAsked);
  // With "default" as the foreground there is no palette number to ask about, so the second colour
  // query is left out and only the cursor colour is asked.
  TermCaps noFg = Decide("rxvt-unicode-256color", "default;default;0");
  EXPECT_EQ(qw::QueryBytes(noFg), "\x1b[?u\x1b]12;?\x07\x1b[>q\x1b[>c\x1b[c");
}

// --- answers ----------------------------------------------------------------------

TermReply Da(bool secondary, std::vector<int> params) {
  TermReply r;
  r.kind = secondary ? TermReply::Kind::SecondaryDa : TermReply::Kind::PrimaryDa;
  // Tells the reader of the reply how many entries of params are filled, so a zero that was sent
  // can be told from one left unset.
  r.nparams = static_cast<int>(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) r.params[i] = params[i];
  return r;
}
TermReply Text(TermReply::Kind kind, const std::string& text) {
  TermReply r;
  r.kind = kind;
  r.text = text;
  return r;
}
// The text is what stands between the introducer and the terminator, such as
// "12;rgb:0000/0000/0000".
TermReply Osc(const std::string& t) { return Text(TermReply::Kind::Osc, t); }
TermReply Version(const std::string& t) { return Text(TermReply::Kind::Version, t); }

// Play the answers; the bytes sent in answer, all together.
std::string Play(TermCaps& caps, const std::vector<TermReply>& replies, bool* changed = nullptr) {
  std::string sent;
  bool any = false;
  for (const TermReply& r : replies) {
    // Fresh for each reply, so the flag of one answer cannot be taken for that of the next; the
    // results are joined below.
    bool c = false;
    sent += qw::OnTermReply(caps, r, c);
    any = any || c;
  }
  // Written even when nothing changed, so a caller may pass the same variable to several calls
  // without clearing it.
  if (changed) *changed = any;
  return sent;
}

TEST(TermCapsAnswers, TerminalsThatKeepTheApplicationKeypad) {
  struct A {
    const char* entry;
    std::vector<TermReply> replies;
  } table[] = {
      // As measured: xterm 379, kitty 0.26, alacritty 0.11, tmux 3.3, GNU screen.
      {"xterm",
       {Osc("12;rgb:0000/0000/0000"), Version("XTerm(379)"), Da(true, {41, 379, 0}),
        Da(false, {64, 1, 2})}},
      {"xterm-kitty", {Version("kitty(0.26.5)"), Da(true, {1, 4000, 26}), Da(false, {62})}},
      {"alacritty", {Da(true, {0, 1700, 1}), Da(false, {6})}},
      {"tmux-256color", {Version("tmux 3.3a"), Da(true, {84, 0, 0}), Da(false, {1, 2})}},
      {"screen", {Da(true, {83, 40900, 0}), Da(false, {1, 2})}},
  };
  for (A& a : table) {
    TermCaps caps = Decide(a.entry);
    qw::QueryBytes(caps);
    // Taken before the answers, to be compared with the same calls afterwards: for these terminals
    // the answers must leave both strings as they were, byte for byte.
    std::string setup = qw::SetupBytes(caps), restore = qw::RestoreBytes(caps);
    // Starts as true so that the check below passes only if Play really stored false.
    bool changed = true;
    EXPECT_EQ(Play(caps, a.replies, &changed), "") << a.entry;
    EXPECT_FALSE(changed) << a.entry;
    EXPECT_TRUE(caps.appKeypad) << a.entry;
    EXPECT_EQ(qw::SetupBytes(caps), setup) << a.entry;
    EXPECT_EQ(qw::RestoreBytes(caps), restore) << a.entry;
  }
}

// The entry and TERM both say xterm here, so only the answers can give the terminal away. The rows
// of attributes and the row with a version show that either kind of answer is enough. The rxvt row
// has no primary answer, so the keypad does not wait for the sentinel.
TEST(TermCapsAnswers, RxvtAndMltermByAnyNameTurnTheKeypadNumeric) {
  struct A {
    const char* what;
    std::vector<TermReply> replies;
    TermFamily family;
  } table[] = {
      {"rxvt-unicode 9.30's attributes",
       {Da(true, {85, 95, 0}), Da(false, {1, 2})},
       TermFamily::RxvtUnicode},
      {"rxvt's attributes", {Da(true, {82, 20704, 0})}, TermFamily::Rxvt},
      {"mlterm 3.9's attributes",
       {Da(true, {24, 279, 0}), Da(false, {63, 1, 2})},
       TermFamily::Mlterm},
      {"mlterm's version", {Version("mlterm(3.9.3)"), Da(true, {24, 279, 0})}, TermFamily::Mlterm},
  };
  for (A& a : table) {
    // mlterm says TERM=xterm by default.
    TermCaps caps = Decide("xterm", nullptr, "xterm");
    qw::QueryBytes(caps);
    // The test means something only if the application keypad was on to begin with.
    ASSERT_TRUE(caps.appKeypad);
    bool changed = false;
    std::string sent = Play(caps, a.replies, &changed);
    EXPECT_TRUE(changed) << a.what;
    EXPECT_FALSE(caps.appKeypad) << a.what;
    EXPECT_EQ(caps.family, a.family) << a.what;
    // rfind with position 0 tests for a prefix. The whole string is not compared because
    // rxvt-unicode is also sent colour queries after the keypad sequence.
    EXPECT_EQ(sent.rfind("\x1b>", 0), 0u) << a.what << ": the keypad made numeric at once";
    std::string setup = qw::SetupBytes(caps);
    // A suspension sends the set-up again, so the new keypad state has to be kept in caps;
    // otherwise the keypad would go back to application mode on resuming.
    EXPECT_EQ(setup.find("\x1b="), std::string::npos) << a.what << ": and after a suspension too";
    EXPECT_NE(setup.find("\x1b>"), std::string::npos) << a.what;
  }
}

TEST(TermCapsAnswers, RxvtUnicodeCursorColourSetAndPutBack) {
  // The default set-up: black text on white, so the cursor is black; the
  // text colour is palette 0 (COLORFGBG), which rxvt-unicode tells.
  TermCaps caps = Decide("rxvt-unicode-256color", "0;default;15");
  qw::QueryBytes(caps);
  bool changed = false;
  // Nothing arrives for the cursor query, so at the sentinel the text colour stands in for the
  // cursor's: palette 0 is black, hence dark, and a light grey is sent in its place.
  std::string sent = Play(
      caps, {Da(true, {85, 95, 0}), Osc("4;0;rgb:0000/0000/0000"), Da(false, {1, 2})}, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(sent, "\x1b]12;rgb:aaaa/aaaa/aaaa\x07");
  // Keeps the colour from before the change; RestoreBytes needs it to put the terminal back as it
  // was found.
  EXPECT_EQ(caps.cursorRestore, "rgb:0000/0000/0000");
  std::string restore = qw::RestoreBytes(caps);
  EXPECT_NE(restore.find("\x1b]12;rgb:0000/0000/0000\x07"), std::string::npos);
  EXPECT_NE(qw::SetupBytes(caps).find("\x1b]12;rgb:aaaa/aaaa/aaaa\x07"), std::string::npos)
      << "again after a suspension";
  // Later answers change nothing.
  EXPECT_EQ(Play(caps, {Osc("12;rgb:ffff/ffff/ffff"), Da(false, {1, 2})}, &changed), "");
  // The variable still held true from the first call, so this also shows that it was cleared. The
  // decision is made once: had the late white answer been taken, the terminal would be left with
  // the wrong cursor colour on exit.
  EXPECT_FALSE(changed);
  EXPECT_EQ(caps.cursorRestore, "rgb:0000/0000/0000");
}

TEST(TermCapsAnswers, CursorColourLeftAloneWhereItShows) {
  // A colour is replaced only when the terminal is rxvt-unicode and the cursor is known to be
  // dark. The cursor's own answer outranks the text colour: red is kept although palette 0 is
  // black. An answer for palette 1 when 0 was asked is ignored, which leaves the colour unknown
  // and the cursor untouched. The row with the dark answer shows that COLORFGBG is not needed if
  // the cursor query is answered.
  struct A {
    const char* what;
    const char* entry;
    const char* term;
    const char* colorFgBg;
    std::vector<TermReply> replies;
    const char* restore;  // the colour put back, "" none
  } table[] = {
      {"rxvt-unicode with light text",
       "rxvt-unicode-256color",
       nullptr,
       "7;default;0",
       {Osc("4;7;rgb:e5e5/e5e5/e5e5"), Da(false, {1, 2})},
       ""},
      {"rxvt-unicode whose text colour is no palette colour",
       "rxvt-unicode-256color",
       nullptr,
       "default;default;0",
       {Da(false, {1, 2})},
       ""},
      {"rxvt-unicode answering for its cursor: that colour counts",
       "rxvt-unicode-256color",
       nullptr,
       "0;default;15",
       {Osc("12;rgb:ffff/0000/0000"), Osc("4;0;rgb:0000/0000/0000"), Da(false, {1, 2})},
       ""},
      {"rxvt-unicode answering a dark cursor",
       "rxvt-unicode-256color",
       nullptr,
       nullptr,
       {Osc("12;rgb:1010/1010/1010"), Da(false, {1, 2})},
       "rgb:1010/1010/1010"},
      {"another palette colour's answer is not the text's",
       "rxvt-unicode-256color",
       nullptr,
       "0;default;15",
       {Osc("4;1;rgb:0000/0000/0000"), Da(false, {1, 2})},
       ""},
      // Terminals that draw a visible cursor over black whatever its colour.
      {"xterm answering black",
       "xterm",
       nullptr,
       nullptr,
       {Osc("12;rgb:0000/0000/0000"), Da(true, {41, 379, 0}), Da(false, {64})},
       ""},
      {"alacritty answering black",
       "alacritty",
       nullptr,
       nullptr,
       {Osc("12;rgb:0000/0000/0000"), Da(true, {0, 1700, 1}), Da(false, {6})},
       ""},
  };
  for (A& a : table) {
    TermCaps caps = Decide(a.entry, a.colorFgBg, a.term);
    qw::QueryBytes(caps);
    Play(caps, a.replies);
    EXPECT_EQ(caps.cursorRestore, a.restore) << a.what;
    // The restore string may set a cursor colour only if one was changed; otherwise leaving the
    // program would alter a terminal it had not touched.
    EXPECT_EQ(qw::RestoreBytes(caps).find("\x1b]12;") != std::string::npos, *a.restore != '\0')
        << a.what;
  }
}

TEST(TermCapsAnswers, RxvtUnicodeFoundByItsAttributesIsAskedItsColours) {
  // TERM=xterm in rxvt-unicode: the colours are asked once its attributes
  // are in, and decided when the sentinel sent behind them is answered.
  TermCaps caps = Decide("xterm", "0;default;15");
  // The terminal passes for xterm at this point, so the first round has no colour queries and a
  // single sentinel.
  qw::QueryBytes(caps);
  std::string sent = Play(caps, {Da(true, {85, 95, 0})});
  // The second sentinel is needed because the first was sent before the colour queries and its
  // answer says nothing about them. Two primary answers are now awaited.
  EXPECT_EQ(sent, "\x1b>\x1b]12;?\x07\x1b]4;0;?\x07\x1b[c");
  EXPECT_EQ(Play(caps, {Da(false, {1, 2})}), "")
      << "the first sentinel's answer: the colours are not in yet";
  // This primary answer is the second, so the count runs out and the colour decision falls here,
  // with palette 0 known to be black.
  EXPECT_EQ(Play(caps, {Osc("4;0;rgb:0000/0000/0000"), Da(false, {1, 2})}),
            "\x1b]12;rgb:aaaa/aaaa/aaaa\x07");
  EXPECT_EQ(caps.cursorRestore, "rgb:0000/0000/0000");
}

// --- the pieces -----------------------------------------------------------------------

TEST(TermCapsPieces, Colours) {
  // Each component is scaled by the largest value its own digits can hold: "aa" is 170/255 =
  // 0.6667 and "f" is 15/15 = 1. The sum is weighted by how bright each colour looks: cdcd is
  // 0.804 of full, which gives 0.058 as blue but 0.575 as green, so only the blue is dark.
  struct C {
    const char* colour;
    double luminance;
    bool dark;
  } table[] = {
      {"rgb:0000/0000/0000", 0.0, true},
      {"rgb:ffff/ffff/ffff", 1.0, false},
      {"rgb:aa/aa/aa", 0.6667, false},
      {"rgb:f/f/f", 1.0, false},
      {"#000", 0.0, true},
      {"#ffffff", 1.0, false},
      {"rgb:0000/0000/cdcd", 0.058, true},
      {"rgb:0000/cdcd/0000", 0.575, false},
      {"rgba:ffff/ffff/ffff/ffff", 1.0, false},
      {"rgb:1d1d/1f1f/2121", 0.12, true},
  };
  for (const C& c : table) {
    EXPECT_NEAR(qw::ColourLuminance(c.colour), c.luminance, 0.01) << c.colour;
    EXPECT_EQ(qw::IsDarkColour(c.colour), c.dark) << c.colour;
  }
  for (const char* bad :
       {"", "black", "rgb:", "rgb:00/00", "rgb:xx/00/00", "rgb:00000/0/0", "#12345", "#"}) {
    // Any negative number means that the text is not a colour it can read. Names, missing
    // components, more than four digits in one, and a # form whose digits do not divide by three
    // all end here.
    EXPECT_LT(qw::ColourLuminance(bad), 0) << bad;
    // Needs its own check, because a negative luminance lies below any limit for dark. Without it,
    // an unreadable answer would get the cursor recoloured.
    EXPECT_FALSE(qw::IsDarkColour(bad)) << bad;
  }
}

TEST(TermCapsPieces, ForegroundIndexAndFamilies) {
  // The index is the part before the first semicolon, or the whole string if there is none. It
  // must be a plain number in range: "default", "300", "-1" and "3x" all give -1, which means that
  // no palette colour is known.
  struct F {
    const char* colorFgBg;
    int index;
  } fg[] = {{"0;default;15", 0}, {"15;0", 15}, {"7", 7},    {"default;default;0", -1}, {"", -1},
            {"300;0", -1},       {"-1;0", -1}, {"3x;0", -1}};
  for (const F& f : fg) EXPECT_EQ(qw::ForegroundIndex(f.colorFgBg), f.index) << f.colorFgBg;
  // Outside the loop because the loop prints the string on failure, which a null pointer would not
  // allow. Null is what an unset COLORFGBG gives.
  EXPECT_EQ(qw::ForegroundIndex(nullptr), -1);

  struct D {
    // The first number of the secondary attributes. tmux's 84 and screen's 83 are Other here
    // although KindOfDa2 tells them apart: the family only singles out terminals whose keypad
    // needs different treatment.
    int pp;
    TermFamily family;
  } da[] = {{85, TermFamily::RxvtUnicode},
            {82, TermFamily::Rxvt},
            {24, TermFamily::Mlterm},
            {41, Other},
            {1, Other},
            {0, Other},
            {65, Other},
            {84, Other},
            {83, Other},
            {-1, Other}};
  for (const D& d : da) EXPECT_EQ(qw::FamilyOfDa2(d.pp), d.family) << d.pp;

  struct V {
    const char* text;
    TermFamily family;
  } ver[] = {{"mlterm(3.9.3)", TermFamily::Mlterm},
             {"urxvt 9.31", TermFamily::RxvtUnicode},
             {"rxvt-unicode 9.31", TermFamily::RxvtUnicode},
             {"XTerm(379)", Other},
             {"kitty(0.26.5)", Other},
             {"tmux 3.3a", Other},
             {"", Other}};
  for (const V& v : ver) EXPECT_EQ(qw::FamilyOfVersion(v.text), v.family) << v.text;

  // The name is matched at its start: "rxvt-256color" is Rxvt but "screen.rxvt" is not. The longer
  // "rxvt-unicode" has to win over "rxvt", which is also a prefix of it.
  struct T {
    const char* term;
    TermFamily family;
  } names[] = {{"rxvt-unicode-256color", TermFamily::RxvtUnicode},
               {"rxvt", TermFamily::Rxvt},
               {"rxvt-256color", TermFamily::Rxvt},
               {"mlterm-256color", TermFamily::Mlterm},
               {"xterm", Other},
               {"screen.rxvt", Other},
               {nullptr, Other}};
  for (const T& t : names)
    EXPECT_EQ(qw::FamilyOfTerm(t.term), t.family) << (t.term ? t.term : "(unset)");
}

// --- full frames ------------------------------------------------------------------

TEST(TermCapsFullFrames, FirstFrameThenWhatTheAnswersIdentify) {
  // The first frame goes out before any answer: what terminfo declares (in
  // the forms the renderer writes) and every measured terminal with that
  // TERM does. Once the answers are in, what the terminal they identify was
  // measured to do; answers that identify none change nothing.
  struct Flags {
    // The first three carry the names of terminfo capabilities: erasing with the background
    // colour, erasing characters and repeating a character. The last has no such capability behind
    // it, so it is false in each first frame here and only answers turn it on.
    bool bce, ech, rep, keepsCells;
  };
  // Answers may add to what the entry declares: kitty's lacks bce and gains it, and screen gains
  // ech alone. Konsole's first attribute number is 1, which identifies no one, so its version has
  // to do it. The last row has no entry, starts with nothing and ends with the same flags as a
  // known xterm.
  struct F {
    const char* entry;  // "" for a TERM terminfo does not know
    const char* term;
    Flags first;
    std::vector<TermReply> replies;
    Flags later;
  } table[] = {
      {"xterm-256color",
       "xterm-256color",
       {true, true, true, false},
       {Version("XTerm(379)"), Da(true, {41, 379, 0}), Da(false, {64})},
       {true, true, true, true}},
      {"xterm-256color",
       "xterm-256color",
       {true, true, true, false},
       {Da(true, {65, 7006, 1}), Da(false, {65, 1, 9})},  // VTE
       {true, true, true, true}},
      {"xterm-256color",
       "xterm-256color",
       {true, true, true, false},
       {Version("Konsole 22.12.3"), Da(true, {1, 115, 0}), Da(false, {62})},
       {true, true, true, true}},
      {"xterm-256color",
       "xterm-256color",
       {true, true, true, false},
       {Da(true, {1, 2, 0}), Da(false, {62})},  // no one in particular
       {true, true, true, false}},
      {"xterm", "xterm", {true, true, true, false}, {}, {true, true, true, false}},
      {"xterm-kitty",
       "xterm-kitty",
       {false, true, true, false},
       {Version("kitty(0.26.5)"), Da(true, {1, 4000, 26}), Da(false, {62})},
       {true, true, true, true}},
      {"alacritty",
       "alacritty",
       {true, true, true, false},
       {Da(true, {0, 1700, 1}), Da(false, {6})},
       {true, true, true, true}},
      {"mlterm",
       "mlterm",
       {true, true, true, false},
       {Da(true, {24, 279, 0}), Da(false, {63})},
       {true, true, true, false}},
      {"rxvt-unicode-256color",
       "rxvt-unicode-256color",
       {true, true, false, false},
       {Da(true, {85, 95, 0}), Da(false, {1, 2}), Da(false, {1, 2})},
       {true, true, false, false}},
      {"tmux-256color",
       "tmux-256color",
       {false, false, false, false},
       {Version("tmux 3.3a"), Da(true, {84, 0, 0}), Da(false, {1, 2})},
       {true, true, false, true}},
      {"screen",
       "screen",
       {false, false, false, false},
       {Da(true, {83, 40900, 0}), Da(false, {1, 2})},
       {false, true, false, false}},
      {"linux", "linux", {true, true, false, false}, {Da(false, {6})}, {true, true, false, false}},
      {"vt100", "vt100", {false, false, false, false}, {}, {false, false, false, false}},
      {"",
       "xterm-256color",
       {false, false, false, false},
       {Version("XTerm(379)"), Da(true, {41, 379, 0}), Da(false, {64})},
       {true, true, true, true}},
  };
  for (F& f : table) {
    std::string what = std::string(f.entry) + " as " + f.term;
    TermEnv env;
    env.term = f.term;
    TermCaps caps = qw::DecideTerminal(*f.entry ? LoadEntry(f.entry) : TermEntry{}, env);
    qw::QueryBytes(caps);
    // A snapshot, not a view: it does not follow later changes to caps, so Render() is called
    // again once the answers are played.
    qw::RenderCaps r = caps.Render();
    EXPECT_EQ(r.bce, f.first.bce) << what;
    EXPECT_EQ(r.ech, f.first.ech) << what;
    EXPECT_EQ(r.rep, f.first.rep) << what;
    EXPECT_EQ(r.keepsCells, f.first.keepsCells) << what;
    Play(caps, f.replies);
    r = caps.Render();
    EXPECT_EQ(r.bce, f.later.bce) << what << " after the answers";
    EXPECT_EQ(r.ech, f.later.ech) << what << " after the answers";
    EXPECT_EQ(r.rep, f.later.rep) << what << " after the answers";
    EXPECT_EQ(r.keepsCells, f.later.keepsCells) << what << " after the answers";
  }
}

TEST(TermCapsFullFrames, KindsOfTheAnswers) {
  // The kind is finer than the family and selects the row of measurements. Numbers shared by
  // several terminals, such as 0 and 1, must stay Unknown, or one terminal would be given
  // another's abilities.
  struct D {
    int pp;
    qw::TermKind kind;
  } da[] = {
      {41, qw::TermKind::Xterm},  {85, qw::TermKind::RxvtUnicode}, {24, qw::TermKind::Mlterm},
      {65, qw::TermKind::Vte},    {83, qw::TermKind::Screen},      {84, qw::TermKind::Tmux},
      {1, qw::TermKind::Unknown}, {0, qw::TermKind::Unknown},      {-1, qw::TermKind::Unknown}};
  for (const D& d : da) EXPECT_EQ(qw::KindOfDa2(d.pp), d.kind) << d.pp;
  // A well-formed version from a terminal without measurements is Unknown, just like an empty one;
  // neither is an error.
  struct V {
    const char* text;
    qw::TermKind kind;
  } ver[] = {{"XTerm(379)", qw::TermKind::Xterm},        {"kitty(0.26.5)", qw::TermKind::Kitty},
             {"Konsole 22.12.3", qw::TermKind::Konsole}, {"tmux 3.3a", qw::TermKind::Tmux},
             {"mlterm(3.9.3)", qw::TermKind::Mlterm},    {"urxvt 9.31", qw::TermKind::RxvtUnicode},
             {"WezTerm 2024", qw::TermKind::Unknown},    {"", qw::TermKind::Unknown}};
  for (const V& v : ver) EXPECT_EQ(qw::KindOfVersion(v.text), v.kind) << v.text;
  // Every measured terminal is found by its kind, and by no other.
  for (std::size_t i = 0; i < qw::MeasuredTerminalCount; ++i) {
    const qw::MeasuredTerminal* m = qw::MeasuredKind(qw::MeasuredTerminals[i].kind);
    // Stops the test before the null pointer would be dereferenced below, and names the row that
    // failed.
    ASSERT_NE(m, nullptr) << qw::MeasuredTerminals[i].name;
    EXPECT_EQ(m->kind, qw::MeasuredTerminals[i].kind);
  }
  // Callers must expect null: it says that there are no measurements, and what terminfo declared
  // then stays in force.
  EXPECT_EQ(qw::MeasuredKind(qw::TermKind::Unknown), nullptr);
}

}  // namespace
