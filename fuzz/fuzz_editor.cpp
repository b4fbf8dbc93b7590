// The whole editor, headless, from start-up, driven by arbitrary keys and
// typed lines. At every key it reads: the cursor is inside the text area,
// and every cell outside the text area and the side panel (the frame, the
// banner, the margins) is as start-up drew it, the file-name slot aside.
// AddressSanitizer watches every page and the clipboard.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/keys.h"
#include "editor/editor.h"
#include "scratch.h"
#include "screen/screen.h"

namespace {

// Keys an input byte below KeyCount stands for: the editing loop's table,
// the menus' and dialogs' keys, and keys nothing should react to.
// clang-format off
constexpr std::uint16_t KeyTable[] = {
    // Esc, Backspace, Tab, Alt+E, Ctrl+E, Ctrl+R, Alt+T, Ctrl+I, Ctrl+P, Enter
    0x011B, 0x0E08, 0x0F09, 0x1200, 0x1205, 0x1312, 0x1400, 0x1709, 0x1910, 0x1C0D,
    // Ctrl+S, Ctrl+D, Alt+F, Alt+H, Ctrl+L, Alt+X, Ctrl+X, Ctrl+C, Ctrl+V, F10
    0x1F13, 0x2004, 0x2100, 0x2300, 0x260C, 0x2D00, 0x2D18, 0x2E03, 0x2F16, 0x4400,
    // Home, Up, PgUp, Left, Right, End, Down, PgDn, Insert, Del
    0x4700, 0x4800, 0x4900, 0x4B00, 0x4D00, 0x4F00, 0x5000, 0x5100, 0x5200, 0x5300,
    // F1, keypad Enter + - * /, Shift+Tab, Ctrl+Enter, Ctrl+Backspace, Ctrl+2
    0x3B00, 0xE00D, 0x4E2B, 0x4A2D, 0x372A, 0xE02F, 0x0F00, 0x1C0A, 0x0E7F, 0x0000,
    // Alt+A, B, C, D, S, Q, W, N, O, P
    0x1E00, 0x3000, 0x2E00, 0x2000, 0x1F00, 0x1000, 0x1100, 0x3100, 0x1800, 0x1900,
    // + - _ \ / blank as typed, Alt+V, Ctrl+A, Ctrl+B, Ctrl+F
    0x0D2B, 0x0C2D, 0x0C5F, 0x2B5C, 0x352F, 0x3920, 0x2F00, 0x1E01, 0x3002, 0x2106,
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

// The fixed cells as runs of bytes in the console's cell array.
struct Span {
  std::size_t at, len;
};
const std::vector<Span>& FixedSpans() {
  static const std::vector<Span> spans = [] {
    std::vector<Span> out;
    for (int y = 1; y <= qw::ScreenRows; ++y)
      for (int x = 1; x <= qw::ScreenCols; ++x) {
        if (!Fixed(x, y)) continue;
        std::size_t at = static_cast<std::size_t>(((y - 1) * qw::ScreenCols + (x - 1)) * 2);
        if (!out.empty() && out.back().at + out.back().len == at)
          out.back().len += 2;
        else
          out.push_back({at, 2});
      }
    return out;
  }();
  return spans;
}

void Fail(const char* what) {
  std::fprintf(stderr, "editor fuzzer: %s (CurRow %d, CurCol %d, Key %04X)\n", what, qw::CurRow,
               qw::CurCol, static_cast<unsigned>(static_cast<std::uint16_t>(qw::Key)));
  std::abort();
}

class CheckingConsole : public qw::HeadlessConsole {
 public:
  unsigned char frame[qw::ScreenRows][qw::ScreenCols][2];
  bool haveFrame = false;

  std::uint16_t ReadKey() override {
    Verify();
    return HeadlessConsole::ReadKey();
  }

  [[noreturn]] void Exit(int status) override {
    Verify();
    HeadlessConsole::Exit(status);
  }

 private:
  void Verify() {
    if (!haveFrame) {
      std::memcpy(frame, qw::Con.cells, sizeof frame);
      haveFrame = true;
    } else {
      const auto* was = &frame[0][0][0];
      const auto* now = &qw::Con.cells[0][0][0];
      for (const Span& s : FixedSpans())
        if (std::memcmp(was + s.at, now + s.at, s.len) != 0) {
          for (std::size_t b = s.at; b < s.at + s.len; ++b)
            if (was[b] != now[b]) {
              int cell = static_cast<int>(b / 2);
              std::fprintf(stderr, "cell (%d,%d) %s was %02X, now %02X\n",
                           cell % qw::ScreenCols + 1, cell / qw::ScreenCols + 1,
                           b % 2 ? "attribute" : "character", was[b], now[b]);
              break;
            }
          Fail("a cell of the frame changed");
        }
    }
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
  CheckingConsole console;
  qw::ConsoleStart(&console);
  qw::ResetEditorState();
  Script(console, data, size);
  try {
    qw::main();
  } catch (const qw::HeadlessExit&) {
  } catch (const qw::HeadlessOutOfKeys&) {}
  qwfuzz::EmptyScratchDir();
  return 0;
}
