// The screen renderer: from the console's 80x25 cells, cursor and cursor
// shape to the bytes that bring a terminal from what it last showed to the
// current screen. Pure: the bytes go into a string the caller writes out.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

namespace qw {

// What the terminal can do.
struct RenderCaps {
  int colours = 16;          // 16, 8 (bright foregrounds then use bold), or 0:
                             // monochrome, as the PC's monochrome adapter showed
                             // colour programs (bright as bold, a background that
                             // is not black in reverse video, blink as blink)
  bool truecolor = false;    // exact VGA colours by 24-bit SGR
  bool cursorShape = true;   // takes DECSCUSR (CSI Ps SP q)
  bool linuxCursor = false;  // the Linux console: its own CSI ? n c instead
  bool saveRestore = false;  // ESC 7 / ESC 8 save and restore the cursor and the
                             // rendition (DECSC/DECRC): a way back in 4 bytes
  bool bce = false;          // an erase leaves its cells blank in the background
                             // colour in use (and its foreground), not the default's
  bool ech = false;          // CSI n X erases n cells from the cursor, which stays
  bool rep = false;          // CSI n b writes the glyph just written n times more
  bool keepsCells = false;   // a resize keeps every cell where it was, and the
                             // cells it adds are blank in the default colours
};

// The one line shown when the terminal is too small for the screen.
inline constexpr const char* TooSmallMessage =
    "Make the terminal at least 80x24, or press Esc to quit";

class Renderer {
 public:
  explicit Renderer(RenderCaps caps = {}) { SetCaps(caps); }

  // The terminal's size in cells. A change forgets what the terminal shows,
  // except on a terminal that keeps its cells: there only the rows of the
  // screen it did not show before are drawn again.
  void SetSize(int cols, int rows);
  // What the terminal can do, as its answers have told it.
  void SetCaps(const RenderCaps& caps) {
    // The first frame goes out before the terminal has answered: one that
    // turns out not to do what it was drawn with is drawn again whole.
    if ((caps_.bce && !caps.bce) || (caps_.ech && !caps.ech) || (caps_.rep && !caps.rep))
      Invalidate();
    caps_ = caps;
  }
  // Forget what the terminal shows: the next Render draws everything (at
  // start, after a resize, after the program was suspended).
  void Invalidate();
  // Append the bytes that update the terminal to show `screen`.
  void Render(const ConsoleState& screen, std::string& out);
  // Rows of the screen that are shown (25, or 24 on a 24-row terminal; 0
  // when the terminal is too small).
  int ShownRows() const;
  // Sound the bell with the next Render: any number of beeps before it
  // make one BEL.
  void Bell() { bell_ = true; }

  // The SGR bytes from attribute `from` (-1: unknown) to `to`, written at p
  // (at most MaxAttrBytes; the end of what was written), and their number,
  // counted without writing them.
  static constexpr std::size_t MaxAttrBytes = 48;
  char* AttrBytes(int from, unsigned char to, char* p) const;
  int AttrLen(int from, unsigned char to) const;

 private:
  // A stretch of changed cells in one row, all in one attribute.
  struct Run {
    int y, x0, x1;
    unsigned char attr;
  };
  // A few runs (a keystroke's worth) are drawn in the order that costs the
  // fewest bytes; more go top to bottom.
  static constexpr int MaxOrdered = 5;
  // How this frame's runs go out: their order, and the run before which
  // the terminal saves its cursor and rendition, restored after the last
  // run (-1: no save).
  struct Plan {
    int order[MaxOrdered] = {0, 1, 2, 3, 4};
    int savePoint = -1;
  };
  static_assert(MaxOrdered == 5);
  // What the orders of this frame's runs cost in bytes of moves and SGR,
  // from the terminal's state before the frame (0) or after run i (1 + i).
  struct Costs {
    int runs = 0;
    int step[MaxOrdered + 1][MaxOrdered];  // to the start of another run j
    int end[MaxOrdered + 1];               // on to the cursor, after the last run
    int back[MaxOrdered + 1];  // to the cursor by a save there and a restore after the last
  };

  // The three steps of a frame: the changes as runs, their order, their bytes.
  // The order counts the bytes of moves and SGR (glyphs cost the same in any
  // order) from each run's end to each other run's start once, then takes
  // the cheapest order, the first in lexicographic order of the cheapest,
  // with the cheapest save point of it (the first of the cheapest).
  void CollectRuns(const ConsoleState& s, int rows);
  Plan OrderRuns(int cursorX, int cursorY) const;
  Costs CountCosts(int cursorX, int cursorY) const;
  static Plan CheapestOrder(const Costs& costs);
  void EmitRuns(const ConsoleState& s, const Plan& plan, std::string& out);
  // A run's glyphs at p (one with a stretch of a glyph), with the
  // terminal's erase (ech) for stretches of
  // blanks and its repeat (rep) for stretches of one glyph where they are
  // shorter; the end. The cursor is left after the run, or at the start of
  // the erase that ends it unless the next run is on this row (moveOn).
  char* RunGlyphs(const ConsoleState& s, const Run& r, bool moveOn, char* p);
  // Whether a run holds enough of one glyph in a row for the erase or the
  // repeat to pay (fewer never do).
  [[gnu::noinline]] static bool HasStretch(const ConsoleState& s, const Run& r);
  // Erase the screen in the colour of most of its blanks, where the terminal
  // has bce (on a bigger terminal the rest again in the default colours):
  // the cells are then as shown and only the others are drawn. False when
  // that does not pay.
  bool EraseInColour(const ConsoleState& s, int rows, std::string& out);
  // Whether an erase in attribute `attr` gives exactly that attribute's
  // blank (no blink, no bold standing for a bright colour, not monochrome).
  bool Erasable(unsigned char attr) const;
  // The cursor: its place, shape and visibility.
  void PlaceCursor(const ConsoleState& s, bool show, std::string& out);

  // The shortest way from (fromX, fromY) (-1: unknown) to (x, y): an
  // absolute move, a relative one, or a carriage return and a relative one;
  // with `rewrite`, cells already shown may be written again (`again`)
  // instead of a move to the right. Counted, not written.
  struct Move {
    enum Kind : unsigned char { None, Cup, Relative, Return } kind = None;
    bool again = false;
    int len = 0;
  };
  Move PlanMove(int fromX, int fromY, int x, int y, bool rewrite) const;
  // The bytes of moves are written into a buffer at `p` (at most
  // MaxMoveBytes); it returns the end of what it wrote.
  static constexpr std::size_t MaxMoveBytes = 16;
  char* MoveBytes(int fromX, int fromY, int x, int y, bool rewrite, char* p) const;
  char* MoveTo(int x, int y, char* p);
  char* SetAttr(unsigned char attr, char* p);
  int RewriteCost(int fromX, int toX, int y, int attr) const;

  RenderCaps caps_;
  int cols_ = 80, rows_ = 25;
  bool valid_ = false;           // shown_ holds what the terminal shows
  bool tooSmall_ = false;        // the size message is on the terminal
  unsigned long long seen_ = 0;  // the screen's count of writes at the last frame
  unsigned char shown_[ScreenRows][ScreenCols][2] = {};
  int termX_ = -1, termY_ = -1;  // terminal cursor (1-based), -1 unknown
  int sgr_ = -1;                 // attribute the terminal writes in, -1 unknown
  int visible_ = -1;             // cursor shown (1) or hidden (0), -1 unknown
  int shape_ = -1;               // last cursor type sent, -1 unknown
  bool bell_ = false;            // a beep waits for the next Render
  std::vector<Run> runs_;        // this frame's changes
};

}  // namespace qw
