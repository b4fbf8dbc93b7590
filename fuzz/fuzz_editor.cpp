// The whole editor, headless, from start-up, driven by arbitrary keys and
// typed lines. At every key it reads: the cursor is inside the text area,
// and every cell outside the text area and the side panel (the frame, the
// banner, the margins) is as start-up drew it, the file-name slot aside:
// the rows written since the last key at every key, all rows at the end.
// AddressSanitizer watches every page and the clipboard.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/loop.h"
#include "console/console.h"
#include "console/keys.h"
#include "editor/state.h"
#include "headless/headless.h"
#include "scratch.h"
#include "screen/frame.h"

namespace {

namespace kw = qw::kw;

std::uint16_t Typed(char c) { return qw::AsciiKeyWord(static_cast<unsigned char>(c)); }

// Keys an input byte below KeyCount stands for: the editing loop's table,
// the menus' and dialogs' keys, and keys nothing should react to.
// clang-format off
const std::uint16_t KeyTable[] = {
    kw::Esc, kw::Backspace, kw::Tab, kw::AltE, kw::CtrlE, kw::CtrlR, kw::AltT, kw::CtrlI, kw::CtrlP,
    kw::Enter,
    kw::CtrlS, kw::CtrlD, kw::AltF, kw::AltH, kw::CtrlL, kw::AltX, kw::CtrlX, kw::CtrlC, kw::CtrlV,
    kw::F10,
    kw::Home, kw::Up, kw::PgUp, kw::Left, kw::Right, kw::End, kw::Down, kw::PgDn, kw::Insert,
    kw::Del,
    // keys nothing should react to; 0 is the null key word
    kw::F1, kw::KeypadEnter, kw::KeypadPlus, kw::KeypadMinus, kw::KeypadStar, kw::KeypadSlash,
    kw::ShiftTab, kw::CtrlEnter, kw::CtrlBackspace, kw::CharOnly(0),
    kw::AltA, kw::AltB, kw::AltC, kw::AltD, kw::AltS, kw::AltQ, kw::AltW, kw::AltN, kw::AltO,
    kw::AltP,
    // + - _ \ / blank as typed
    Typed('+'), Typed('-'), Typed('_'), Typed('\\'), Typed('/'), Typed(' '),
    kw::AltV, kw::CtrlA, kw::CtrlB, kw::CtrlF,
};
constexpr int KeyCount = sizeof KeyTable / sizeof KeyTable[0];

// Lines an input byte picks after LineMark: names, counts and answers as a
// user might type them, good and bad.
const std::string Lines[] = {
    "a.pg",  "B.PG",  "page",   "abcdefghijkl", "abcdefghijklm", "x y", "..",   ".",
    "/",     "nodir/f", "5",    "0",            "-1",            "60",  "61",   "2147483648",
    "99999999999999999999", "y", "n", "Y",      "N",             "",    "1",    "59",
    std::string(130, 'L'),  // longer than a typed line may be
};
// clang-format on
constexpr int LineCount = sizeof Lines / sizeof Lines[0];
constexpr std::uint8_t LineMark = 0xFE;  // next byte picks a line from Lines
constexpr std::uint8_t RawMark = 0xFF;   // next two bytes are a raw key word
constexpr int PrintableBase = 0x80;      // bytes from here type 0x20 + (b - base) % 95

// Cells that nothing after start-up may change: everything but the text
// area, the side panel and the file-name slot.
bool Fixed(int x, int y) {
  if (x >= qw::TextLeft && x <= qw::TextRight && y >= qw::TextTop && y <= qw::TextBottom)
    return false;
  if (x >= 65 && x <= 79 && y >= 4 && y <= 23 && y != 5 && y != 11 && y != 19 && y != 22)
    return false;
  // The name, a blank and ten double lines: at most 12 + 1 + 10 cells.
  if (y == qw::NameSlotY && x >= qw::NameSlotX && x < qw::NameSlotX + 23) return false;
  return true;
}

// The fixed cells as a mask over the console's cell array, 8 bytes a word
// (a row is 160 bytes: 20 words), 0xFF for each byte of a fixed cell.
constexpr int RowWords = qw::ScreenCols * 2 / 8;
constexpr int CellWords = qw::ScreenRows * RowWords;
static_assert(qw::ScreenCols * 2 % 8 == 0);
const std::uint64_t* FixedMask() {
  static const std::uint64_t* const mask = [] {
    auto* m = new std::uint64_t[CellWords]();
    auto* bytes = reinterpret_cast<unsigned char*>(m);
    for (int y = 1; y <= qw::ScreenRows; ++y)
      for (int x = 1; x <= qw::ScreenCols; ++x)
        if (Fixed(x, y)) {
          std::size_t at = static_cast<std::size_t>(((y - 1) * qw::ScreenCols + (x - 1)) * 2);
          bytes[at] = bytes[at + 1] = 0xFF;
        }
    return m;
  }();
  return mask;
}

// For each row, the words of the mask that hold a fixed cell (a row of the
// text area has 6 of its 20): the check looks at those only.
struct MaskedWords {
  int count = 0;
  std::uint8_t word[RowWords];
};
const MaskedWords* RowMasks() {
  static const MaskedWords* const rows = [] {
    auto* m = new MaskedWords[qw::ScreenRows];
    for (int r = 0; r < qw::ScreenRows; ++r)
      for (int w = 0; w < RowWords; ++w)
        if (FixedMask()[r * RowWords + w] != 0)
          m[r].word[m[r].count++] = static_cast<std::uint8_t>(w);
    return m;
  }();
  return rows;
}

#define NoAsan __attribute__((no_sanitize("address")))

void Fail(const char* what) {
  std::fprintf(stderr, "editor fuzzer: %s (CurRow %d, CurCol %d, Key %04X)\n", what, qw::CurRow,
               qw::CurCol, static_cast<unsigned>(static_cast<std::uint16_t>(qw::Key)));
  std::abort();
}

class CheckingConsole : public qw::HeadlessConsole {
 public:
  std::uint64_t frame[CellWords];  // the cells as start-up drew them
  bool haveFrame = false;

  std::uint16_t ReadKey() override {
    Verify();
    return HeadlessConsole::ReadKey();
  }

  [[noreturn]] void Exit(int status) override {
    Verify();
    HeadlessConsole::Exit(status);
  }

  // As constructed, for the next input; the key queue keeps its memory.
  void Reset() {
    keys.clear();
    beeps = 0;
    delays.clear();
    keysRead = 0;
    haveFrame = false;
    seen_ = 0;
  }

  // At the end of the input: every row, marked or not (a write to the
  // frame that marked no row shows here).
  void VerifyAll() {
    if (!haveFrame) return;
    for (int r = 0; r < qw::ScreenRows; ++r)
      CheckRow(r, "a cell of the frame changed, its row unmarked");
  }

 private:
  // Con.writes when the cells were last looked at: only the rows written
  // since (Con.changedAt) can have changed.
  unsigned long long seen_ = 0;

  // Word by word under the mask (no memcmp: it would go through the
  // sanitizer's interceptor and feed the fuzzer's comparison tables with
  // screens). The harness's own reads, of fixed arrays at indices below
  // their sizes, go unchecked by AddressSanitizer: it watches the editor,
  // and these loops ran at every key.
  NoAsan void CheckRow(int r, const char* what) {
    const std::uint64_t* mask = FixedMask() + r * RowWords;
    const std::uint64_t* was = frame + r * RowWords;
    const auto* cells = &qw::Con.cells[r][0][0];
    const MaskedWords& words = RowMasks()[r];
    std::uint64_t diff = 0;
    for (int k = 0; k < words.count; ++k) {
      int w = words.word[k];
      std::uint64_t now;
      std::memcpy(&now, cells + w * 8, 8);
      diff |= (now ^ was[w]) & mask[w];
    }
    if (diff == 0) return;
    const auto* before = reinterpret_cast<const unsigned char*>(frame);
    const auto* after = &qw::Con.cells[0][0][0];
    const auto* fixed = reinterpret_cast<const unsigned char*>(FixedMask());
    for (std::size_t b = static_cast<std::size_t>(r) * RowWords * 8;; ++b)
      if (fixed[b] && before[b] != after[b]) {
        int cell = static_cast<int>(b / 2);
        std::fprintf(stderr, "cell (%d,%d) %s was %02X, now %02X\n", cell % qw::ScreenCols + 1,
                     cell / qw::ScreenCols + 1, b % 2 ? "attribute" : "character", before[b],
                     after[b]);
        Fail(what);
      }
  }

  NoAsan void Verify() {
    if (!haveFrame) {
      std::memcpy(frame, qw::Con.cells, sizeof frame);
      haveFrame = true;
    } else {
      for (int r = 0; r < qw::ScreenRows; ++r)
        if (qw::Con.changedAt[r] > seen_) CheckRow(r, "a cell of the frame changed");
    }
    seen_ = qw::Con.writes;
    if (qw::CurRow < 1 || qw::CurRow > 20) Fail("CurRow outside 1-20");
    if (qw::CurCol < 1 || qw::CurCol > 60) Fail("CurCol outside 1-60");
  }
};

void Script(CheckingConsole& console, const std::uint8_t* data, std::size_t size) {
  for (std::size_t n = 0; n < size; ++n) {
    std::uint8_t b = data[n];
    if (b < KeyCount) {
      console.Press(KeyTable[b]);
    } else if (b == LineMark && n + 1 < size) {
      console.Line(Lines[data[++n] % LineCount]);
    } else if (b == RawMark && n + 2 < size) {
      console.Press(static_cast<std::uint16_t>(data[n + 1] << 8 | data[n + 2]));
      n += 2;
    } else if (b >= PrintableBase) {
      console.Type(std::string(1, static_cast<char>(0x20 + (b - PrintableBase) % 95)));
    } else {
      // Alt and Ctrl with a letter, by the byte's value.
      unsigned char letter = static_cast<unsigned char>('a' + (b - KeyCount) % 26);
      console.Press((b - KeyCount) / 26 % 2 ? qw::CtrlKeyWord(letter) : qw::AltKeyWord(letter));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qwfuzz::ScratchDir();
  // Printing goes to a file in the scratch directory, not to a spooler.
  setenv("QUILLWRIGHT_PRINTER", (qwfuzz::ScratchDir() + "/prn").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return -1;
  // One console for every input, reset: no allocation for its key queue.
  static CheckingConsole& console = *new CheckingConsole;
  console.Reset();
  qw::ConsoleStart(&console);
  qw::ResetProgramState();
  Script(console, data, size);
  try {
    qw::main();
  } catch (const qw::HeadlessExit&) {
  } catch (const qw::HeadlessOutOfKeys&) {}
  console.VerifyAll();
  qwfuzz::EmptyScratchDir();
  return 0;
}
