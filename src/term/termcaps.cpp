#include "term/termcaps.h"

#include <cstdlib>
#include <cstring>

namespace qw {

const char* const TermEntryFlags[] = {"Tc", "RGB", "bce", nullptr};
const char* const TermEntryNumbers[] = {"colors", nullptr};
const char* const TermEntryStrings[] = {"cup", "smcup", "rmcup", "smkx", "rmkx", "Ss",
                                        "sc",  "rc",    "ech",   "rep",  nullptr};

// Measured in each terminal's own window (Debian 12's versions, started at
// 100x30 with the TERM it sets): on the alternate screen, CSI 2J and CSI K
// after a background colour was set (bce: the cells in that colour, or in
// the default), CSI 5 X inside a row of X (ech: five blanks, the cursor
// staying), a box line then CSI 9 b (rep: ten lines; after an SGR no
// terminal repeats); an 80x25 pattern of glyphs and colours with the
// cursor at 40,12 through window sizes 120x35, 80x25, 100x30, 81x26,
// 80x25, 100x30, each screenshot's 80x25 cells compared with the
// pattern's (the cells a resize adds: in the default colours everywhere);
// then the editor itself, started at 80x25 after a shell's output, its
// screen compared before and after 100x30 and back.
//
//   terminal        TERM                   DA2 / XTVERSION      bce ech rep  resize keeps cells
//   xterm 379       xterm                  41 / XTerm(379)       y   y   y   y
//   rxvt-unicode    rxvt-unicode-256color  85 / -                y   y   -   - (1)
//   mlterm 3.9      mlterm                 24 / -                y   y   y   - (2)
//   kitty 0.26      xterm-kitty            1 / kitty(0.26.5)     y   y   y   y (the cursor moves)
//   alacritty 0.11  alacritty              0 / -                 y   y   y   y
//   xfce4-terminal  xterm-256color         65 (VTE 0.70) / -     y   y   y   y
//   konsole 22.12   xterm-256color         1 / Konsole 22.12.3   y   y   y   y
//   gnome-terminal  xterm-256color         65 (VTE 0.70) / -     y   y   y   y
//   GNU screen 4.9  screen                 83 / -                -   y*  -   - (redraws it all)
//   tmux 3.3a       tmux-256color          84 / tmux 3.3a        y   y   -   y
//
// * GNU screen erases in the default colours (its bce is off by default),
//   which the editor never uses.
// (1) Growing, it brings lines of the normal screen's scrollback in above
//     the alternate screen's, which moves down: kept only without history.
// (2) Growing from 80x25 to 100x30, the bottom row was lost.
const MeasuredTerminal MeasuredTerminals[] = {
    {"xterm", TermKind::Xterm, "xterm", true, true, true, true},
    {"rxvt-unicode", TermKind::RxvtUnicode, "rxvt-unicode-256color", true, true, false, false},
    {"mlterm", TermKind::Mlterm, "mlterm", true, true, true, false},
    {"kitty", TermKind::Kitty, "xterm-kitty", true, true, true, true},
    {"alacritty", TermKind::Alacritty, "alacritty", true, true, true, true},
    {"xfce4-terminal", TermKind::Vte, "xterm-256color", true, true, true, true},
    {"konsole", TermKind::Konsole, "xterm-256color", true, true, true, true},
    {"gnome-terminal", TermKind::Vte, "xterm-256color", true, true, true, true},
    {"GNU screen", TermKind::Screen, "screen", false, true, false, false},
    {"tmux", TermKind::Tmux, "tmux-256color", true, true, false, true},
};
const std::size_t MeasuredTerminalCount = sizeof MeasuredTerminals / sizeof MeasuredTerminals[0];

namespace {

bool StartsWith(const char* s, const char* prefix) {
  return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool Set(const char* v) { return v && *v; }

// The OSC queries of rxvt-unicode's colours. BEL ends them: rxvt-unicode
// ends its answer the way the query ended, and for ST it sends a bare ESC.
std::string ColourQueries(TermCaps& caps) {
  caps.coloursAsked = true;
  std::string q = "\x1b]12;?\x07";
  if (caps.fgIndex >= 0) q += "\x1b]4;" + std::to_string(caps.fgIndex) + ";?\x07";
  return q;
}

// The primary device attributes: every terminal answers them, and answers
// in order, so their answer says that all earlier answers are in.
std::string Sentinel(TermCaps& caps) {
  ++caps.pendingDa;
  return "\x1b[c";
}

// A terminal identified by an answer: the first one counts (XTVERSION's
// answer comes before the secondary attributes').
void KindSeen(TermCaps& caps, TermKind kind) {
  if (kind == TermKind::Unknown || caps.kindAnswered) return;
  caps.kind = kind;
  caps.kindAnswered = true;
}

// All answers are in: the full frames from now on as the terminal
// identified was measured to do; an unknown one keeps the first frame's.
void Identified(TermCaps& caps) {
  const MeasuredTerminal* m = MeasuredKind(caps.kind);
  if (!m) return;
  caps.bce = m->bce;
  caps.ech = m->ech;
  caps.rep = m->rep;
  caps.keepsCells = m->keepsCells;
}

// A family seen in an answer: what it changes.
std::string FamilySeen(TermCaps& caps, TermFamily family, bool& changed) {
  std::string out;
  if (family == TermFamily::Other) return out;
  if (caps.family == TermFamily::Other) caps.family = family;
  if (KeypadSharesCodes(family) && caps.appKeypad) {
    caps.appKeypad = false;
    out += "\x1b>";  // the numeric keypad
    changed = true;
  }
  if (family == TermFamily::RxvtUnicode && !caps.coloursAsked) {
    out += ColourQueries(caps);
    out += Sentinel(caps);
  }
  return out;
}

}  // namespace

std::string WithoutPadding(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      std::size_t end = s.find('>', i + 2);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    r.push_back(s[i]);
  }
  return r;
}

TermFamily FamilyOfTerm(const char* term) {
  if (StartsWith(term, "rxvt-unicode")) return TermFamily::RxvtUnicode;
  if (StartsWith(term, "rxvt")) return TermFamily::Rxvt;
  if (StartsWith(term, "mlterm")) return TermFamily::Mlterm;
  return TermFamily::Other;
}

TermFamily FamilyOfDa2(int pp) {
  switch (pp) {
    case 85:
      return TermFamily::RxvtUnicode;  // 'U'
    case 82:
      return TermFamily::Rxvt;  // 'R'
    case 24:
      return TermFamily::Mlterm;  // mlterm answers as a VT320
    default:
      return TermFamily::Other;
  }
}

TermFamily FamilyOfVersion(const std::string& text) {
  const char* t = text.c_str();
  if (StartsWith(t, "rxvt-unicode") || StartsWith(t, "urxvt")) return TermFamily::RxvtUnicode;
  if (StartsWith(t, "rxvt")) return TermFamily::Rxvt;
  if (StartsWith(t, "mlterm")) return TermFamily::Mlterm;
  return TermFamily::Other;
}

bool KeypadSharesCodes(TermFamily family) { return family != TermFamily::Other; }

// Only the TERMs that one terminal alone sets (xterm's names are set by
// many, screen's by tmux too).
TermKind KindOfTerm(const char* term) {
  if (StartsWith(term, "rxvt-unicode")) return TermKind::RxvtUnicode;
  if (StartsWith(term, "mlterm")) return TermKind::Mlterm;
  if (StartsWith(term, "xterm-kitty")) return TermKind::Kitty;
  if (StartsWith(term, "alacritty")) return TermKind::Alacritty;
  if (StartsWith(term, "tmux")) return TermKind::Tmux;
  return TermKind::Unknown;
}

TermKind KindOfDa2(int pp) {
  switch (pp) {
    case 41:
      return TermKind::Xterm;
    case 85:
      return TermKind::RxvtUnicode;
    case 24:
      return TermKind::Mlterm;
    case 65:
      return TermKind::Vte;
    case 83:
      return TermKind::Screen;  // 'S'
    case 84:
      return TermKind::Tmux;  // 'T'
    default:
      return TermKind::Unknown;  // 0 and 1 are answered by many
  }
}

TermKind KindOfVersion(const std::string& text) {
  const char* t = text.c_str();
  if (StartsWith(t, "XTerm(")) return TermKind::Xterm;
  if (StartsWith(t, "kitty(")) return TermKind::Kitty;
  if (StartsWith(t, "Konsole ")) return TermKind::Konsole;
  if (StartsWith(t, "tmux ")) return TermKind::Tmux;
  if (StartsWith(t, "mlterm")) return TermKind::Mlterm;
  if (StartsWith(t, "rxvt-unicode") || StartsWith(t, "urxvt")) return TermKind::RxvtUnicode;
  return TermKind::Unknown;
}

const MeasuredTerminal* MeasuredKind(TermKind kind) {
  for (const MeasuredTerminal& m : MeasuredTerminals)
    if (kind != TermKind::Unknown && m.kind == kind) return &m;
  return nullptr;
}

double ColourLuminance(const std::string& colour) {
  double c[3];
  auto hex = [](const std::string& s, double& v) {
    if (s.empty() || s.size() > 4) return false;
    unsigned n = 0;
    for (char ch : s) {
      int d = ch >= '0' && ch <= '9'   ? ch - '0'
              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      n = n * 16 + static_cast<unsigned>(d);
    }
    v = n / static_cast<double>((1u << (4 * s.size())) - 1);
    return true;
  };
  if (colour.rfind("rgb:", 0) == 0 || colour.rfind("rgba:", 0) == 0) {
    std::size_t at = colour.find(':') + 1;
    for (int i = 0; i < 3; ++i) {
      if (at > colour.size()) return -1;
      std::size_t end = colour.find('/', at);
      if (end == std::string::npos) end = colour.size();
      if (!hex(colour.substr(at, end - at), c[i])) return -1;
      at = end + 1;
    }
  } else if (colour.size() > 1 && colour[0] == '#' && (colour.size() - 1) % 3 == 0 &&
             colour.size() <= 13) {
    std::size_t w = (colour.size() - 1) / 3;
    for (int i = 0; i < 3; ++i)
      if (!hex(colour.substr(1 + i * w, w), c[i])) return -1;
  } else {
    return -1;
  }
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

bool IsDarkColour(const std::string& colour) {
  double y = ColourLuminance(colour);
  return y >= 0 && y < 0.15;  // pure red (0.21) still shows over black; dark blue (0.06) hardly
}

int ForegroundIndex(const char* colorFgBg) {
  if (!colorFgBg || !*colorFgBg) return -1;
  char* end = nullptr;
  long v = std::strtol(colorFgBg, &end, 10);
  if (end == colorFgBg || (*end != ';' && *end != '\0') || v < 0 || v > 255) return -1;
  return static_cast<int>(v);
}

RenderCaps TermCaps::Render() const {
  RenderCaps r;
  r.colours = colours == TermColours::None ? 0 : colours == TermColours::Eight ? 8 : 16;
  r.truecolor = colours == TermColours::Truecolor;
  r.cursorShape = cursorShape;
  r.linuxCursor = linuxCursor;
  r.saveRestore = saveRestore;
  r.bce = bce;
  r.ech = ech;
  r.rep = rep;
  r.keepsCells = keepsCells;
  return r;
}

TermCaps DecideTerminal(const TermEntry& entry, const TermEnv& env) {
  TermCaps caps;
  const char* term = env.term;
  std::string name = term ? term : "";

  // Without cursor addressing there is no full-screen program.
  if (name.empty() || name == "dumb" || (entry.known && !entry.String("cup"))) {
    caps.refusal = "quillwright: this terminal (TERM=" + name +
                   ") cannot position the cursor; set TERM to your terminal's name";
    return caps;
  }
  if (!entry.known)
    caps.unknownNote = "quillwright: the terminal type TERM=" + name +
                       " is not in this system's terminfo database; xterm's sequences were used";

  // Colours. A multiplexer keeps the palette (GNU screen has no 24-bit
  // colour, tmux would only turn it into its nearest palette colour).
  bool multiplexer = StartsWith(term, "screen") || StartsWith(term, "tmux");
  bool direct = env.colorTerm && (std::strcmp(env.colorTerm, "truecolor") == 0 ||
                                  std::strcmp(env.colorTerm, "24bit") == 0);
  int n = entry.known ? entry.Number("colors") : 16;
  if (Set(env.noColor) || n < 8)
    caps.colours = TermColours::None;
  else if (direct && !multiplexer)
    caps.colours = TermColours::Truecolor;
  else
    caps.colours = n < 16 ? TermColours::Eight : TermColours::Sixteen;

  caps.linuxCursor = StartsWith(term, "linux");
  caps.cursorShape =
      !caps.linuxCursor &&
      (entry.String("Ss") || StartsWith(term, "xterm") || StartsWith(term, "tmux") ||
       StartsWith(term, "screen") || StartsWith(term, "rxvt") || StartsWith(term, "kitty") ||
       StartsWith(term, "foot") || StartsWith(term, "alacritty") || StartsWith(term, "wezterm"));

  caps.family = FamilyOfTerm(term);
  caps.appKeypad = !KeypadSharesCodes(caps.family);

  auto str = [&entry](const char* cap, const char* fallback) {
    const std::string* s = entry.known ? entry.String(cap) : nullptr;
    return s ? WithoutPadding(*s) : std::string(fallback);
  };
  caps.smcup = str("smcup", "\x1b[?1049h");
  caps.rmcup = str("rmcup", "\x1b[?1049l");
  caps.smkx = str("smkx", "\x1b[?1h\x1b=");
  caps.rmkx = str("rmkx", "\x1b[?1l\x1b>");
  caps.fgIndex = ForegroundIndex(env.colorFgBg);
  // The cursor and rendition saved and restored by ESC 7 / ESC 8 (DECSC,
  // DECRC), which the renderer uses as its way back to the cursor: only
  // where the entry names exactly those (or xterm's forms are assumed).
  caps.saveRestore = !entry.known || (str("sc", "") ==
                                          "\x1b"
                                          "7" &&
                                      str("rc", "") ==
                                          "\x1b"
                                          "8");

  // The erase in colour, the erase of blanks and the repeat of a glyph:
  // declared by terminfo in the forms the renderer writes, and done by
  // every measured terminal that sets this TERM.
  caps.bce = entry.known && entry.Flag("bce");
  caps.ech = str("ech", "") == "\x1b[%p1%dX";
  caps.rep = str("rep", "") == "%p1%c\x1b[%p2%{1}%-%db";
  for (const MeasuredTerminal& m : MeasuredTerminals) {
    if (name != m.term) continue;
    caps.bce = caps.bce && m.bce;
    caps.ech = caps.ech && m.ech;
    caps.rep = caps.rep && m.rep;
  }
  caps.kind = KindOfTerm(term);
  return caps;
}

std::string SetupBytes(const TermCaps& caps) {
  // The alternate screen, bracketed paste, the keypad, then the key
  // protocols that tell Ctrl+I from Tab: kitty's (disambiguate, pushed on
  // the alternate screen's own stack) and xterm's modifyOtherKeys level 2.
  std::string s = caps.smcup;
  s += "\x1b[?2004h";
  s += caps.appKeypad ? caps.smkx : std::string("\x1b>");
  s += "\x1b[>1u\x1b[>4;2m";
  if (!caps.cursorRestore.empty()) s += std::string("\x1b]12;") + CursorColour + "\x07";
  return s;
}

std::string RestoreBytes(const TermCaps& caps) {
  // The exact reverse, with the cursor's shape, colour and the text
  // attributes reset.
  std::string s = "\x1b[<u\x1b[>4;0m";
  s += caps.rmkx;
  s += "\x1b[?2004l";
  if (caps.cursorShape) s += "\x1b[0 q";
  if (caps.linuxCursor) s += "\x1b[?0c";
  if (!caps.cursorRestore.empty()) s += "\x1b]12;" + caps.cursorRestore + "\x07";
  s += "\x1b[?25h\x1b[0m";
  s += caps.rmcup;
  return s;
}

std::string QueryBytes(TermCaps& caps) {
  // The kitty protocol's flags (after the push), rxvt-unicode's colours,
  // the terminal's version and secondary attributes (which tell rxvt-unicode
  // and mlterm by any TERM), and the sentinel last.
  std::string q = "\x1b[?u";
  if (caps.family == TermFamily::RxvtUnicode) q += ColourQueries(caps);
  q += "\x1b[>q\x1b[>c";
  q += Sentinel(caps);
  return q;
}

std::string OnTermReply(TermCaps& caps, const TermReply& reply, bool& changed) {
  using K = TermReply::Kind;
  switch (reply.kind) {
    case K::SecondaryDa:
      KindSeen(caps, KindOfDa2(reply.Param(0, -1)));
      return FamilySeen(caps, FamilyOfDa2(reply.Param(0, -1)), changed);
    case K::Version:
      KindSeen(caps, KindOfVersion(reply.text));
      return FamilySeen(caps, FamilyOfVersion(reply.text), changed);
    case K::Osc: {
      if (!caps.coloursAsked || caps.coloursDecided) return "";
      const std::string& t = reply.text;
      if (t.rfind("12;", 0) == 0) {
        caps.cursorAnswer = t.substr(3);
      } else if (caps.fgIndex >= 0) {
        std::string lead = "4;" + std::to_string(caps.fgIndex) + ";";
        if (t.rfind(lead, 0) == 0) caps.fgAnswer = t.substr(lead.size());
      }
      return "";
    }
    case K::PrimaryDa: {
      if (caps.pendingDa > 0) --caps.pendingDa;
      if (caps.pendingDa == 0) Identified(caps);
      if (caps.pendingDa > 0 || !caps.coloursAsked || caps.coloursDecided) return "";
      caps.coloursDecided = true;
      // The cursor's colour as answered; where the terminal does not tell
      // it, the text colour it is then drawn in.
      const std::string& colour = caps.cursorAnswer.empty() ? caps.fgAnswer : caps.cursorAnswer;
      if (colour.empty() || !IsDarkColour(colour)) return "";
      caps.cursorRestore = colour;
      changed = true;
      return std::string("\x1b]12;") + CursorColour + "\x07";
    }
    case K::KittyFlags:
      return "";
  }
  return "";
}

}  // namespace qw
