// What the terminal can do, decided from its description (terminfo, read by
// the back end) and the environment, and what its answers to the start-up
// queries change. Pure: the bytes to send are returned, never written, so
// every decision is a table test away.
#pragma once

#include <cstddef>
#include <string>

#include "term/keydecode.h"
#include "term/renderer.h"
#include "term/termentry.h"

namespace qw {

// The capabilities the decision reads (the back end fetches these).
extern const char* const TermEntryFlags[];
extern const char* const TermEntryNumbers[];
extern const char* const TermEntryStrings[];

// The environment's part; nullptr for a variable that is not set.
struct TermEnv {
  const char* term = nullptr;       // TERM
  const char* noColor = nullptr;    // NO_COLOR: set and not empty means no colour
  const char* colorTerm = nullptr;  // COLORTERM: truecolor / 24bit
  const char* colorFgBg = nullptr;  // COLORFGBG (rxvt): "fg;bg" palette indexes
};

enum class TermColours : unsigned char { None, Eight, Sixteen, Truecolor };

// Terminals told apart by name or by their answers, where it matters.
enum class TermFamily : unsigned char { Other, Rxvt, RxvtUnicode, Mlterm };

// Terminals told apart by their answers to the identification queries
// (XTVERSION, the secondary attributes) or a TERM only they set: what they
// were measured to do.
enum class TermKind : unsigned char {
  Unknown,
  Xterm,
  RxvtUnicode,
  Mlterm,
  Kitty,
  Alacritty,
  Vte,  // gnome-terminal, xfce4-terminal
  Konsole,
  Screen,
  Tmux,
};

// One terminal as measured in its own window (the erase and repeat tests
// and the resizes of the table in termcaps.cpp): the TERM it sets, whether
// an erase fills with the colour in use (bce), whether CSI n X (ech) and
// CSI n b (rep) work, and whether a resize keeps every cell where it was
// with the new cells blank in the default colours.
struct MeasuredTerminal {
  const char* name;
  TermKind kind;
  const char* term;
  bool bce, ech, rep, keepsCells;
};
extern const MeasuredTerminal MeasuredTerminals[];
extern const std::size_t MeasuredTerminalCount;

struct TermCaps {
  // Set when the terminal cannot be used (no cursor addressing): the one
  // line for standard error; the program ends with status 2.
  std::string refusal;
  // Set when terminfo does not know TERM (xterm's forms are assumed): the
  // line for standard error after the program has ended.
  std::string unknownNote;

  TermColours colours = TermColours::Sixteen;
  bool cursorShape = false;  // DECSCUSR
  bool linuxCursor = false;  // the Linux console's CSI ? n c
  bool saveRestore = false;  // sc and rc are ESC 7 and ESC 8 (DECSC/DECRC)
  TermFamily family = TermFamily::Other;
  // The application keypad (its + - * told from the main keyboard's). Off
  // where the terminal sends the same codes for keypad movement and digits.
  bool appKeypad = true;

  // Terminfo strings used, padding removed (or the xterm forms).
  std::string smcup, rmcup, smkx, rmkx;

  // The cursor colour (rxvt-unicode draws its cursor in the text colour,
  // which its default set-up makes black, over the editor's black cells).
  int fgIndex = -1;           // COLORFGBG's foreground palette index
  bool coloursAsked = false;  // the colour queries went out
  bool coloursDecided = false;
  std::string cursorAnswer;   // OSC 12's answer
  std::string fgAnswer;       // OSC 4's answer for fgIndex
  std::string cursorRestore;  // the colour to put back on exit; "" when unchanged
  int pendingDa = 0;          // primary device-attribute queries unanswered

  // Full frames. Until the answers are in, only what terminfo declares and
  // no measured terminal with this TERM lacks; then what the terminal
  // identified was measured to do.
  bool bce = false, ech = false, rep = false;
  bool keepsCells = false;  // a resize redraws only what the terminal lost
  TermKind kind = TermKind::Unknown;
  bool kindAnswered = false;  // kind is from an answer, not from TERM

  RenderCaps Render() const;
};

// The decision from the description and the environment.
TermCaps DecideTerminal(const TermEntry& entry, const TermEnv& env);

// The bytes that put the terminal into the editor's modes, and back.
std::string SetupBytes(const TermCaps& caps);
std::string RestoreBytes(const TermCaps& caps);
// The queries sent once after the set-up (counted into caps.pendingDa).
std::string QueryBytes(TermCaps& caps);
// One answer of the terminal: caps updated; returns the bytes to send now.
// `changed` is set when the set-up or restore bytes are different now.
std::string OnTermReply(TermCaps& caps, const TermReply& reply, bool& changed);

// The pieces of the decision.
TermFamily FamilyOfTerm(const char* term);
TermFamily FamilyOfDa2(int pp);
TermFamily FamilyOfVersion(const std::string& text);
bool KeypadSharesCodes(TermFamily family);
TermKind KindOfTerm(const char* term);
TermKind KindOfDa2(int pp);
TermKind KindOfVersion(const std::string& text);
const MeasuredTerminal* MeasuredKind(TermKind kind);
// A colour as X writes it (rgb:R/G/B with 1-4 hex digits, #RGB, #RRGGBB):
// its relative luminance 0..1, or -1 when it cannot be read.
double ColourLuminance(const std::string& colour);
// A colour that cannot be seen over black.
bool IsDarkColour(const std::string& colour);
// COLORFGBG's foreground palette index, or -1.
int ForegroundIndex(const char* colorFgBg);
// A terminfo string without its delay padding.
std::string WithoutPadding(const std::string& s);

// The cursor colour the editor sets where it has to: the PC's light grey.
inline constexpr const char* CursorColour = "rgb:aaaa/aaaa/aaaa";

}  // namespace qw
