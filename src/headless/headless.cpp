/*
 * Feeds scripted key words to the editor and records what it asks of the console, on a clock that
 * moves only as keys are read or idles pass. A run is cut short by exception: HeadlessExit on
 * exit, HeadlessOutOfKeys when the script is used up.
 */
#include "headless/headless.h"

#include "console/keys.h"
#include "rescue/rescue.h"

namespace qw {

std::uint16_t HeadlessConsole::ReadKey() {
  // The live copy's timing, as the terminal's key wait has it.
  for (; !idles.empty() && idles.front() <= keysRead; idles.pop_front()) {
    // An idle holds the number of keys to be read before it: Idle() after two queued keys, none
    // read yet, stores 2 and passes in the third call, even when that call then throws.
    clockMs += rescue::LiveIdleMs;
    if (rescue::LiveDue()) rescue::LiveIdle();
  }
  if (keys.empty()) throw HeadlessOutOfKeys{};
  std::uint16_t key = keys.front();
  keys.pop_front();
  ++keysRead;
  clockMs += keyMs;
  if (rescue::LiveDue()) rescue::LiveKeyArrived(clockMs);
  return key;
}

void HeadlessConsole::Beep() { ++beeps; }

void HeadlessConsole::Delay(unsigned ms) { delays.push_back(ms); }

void HeadlessConsole::Today(int& y, int& m, int& d) {
  y = year;
  m = month;
  d = day;
}

void HeadlessConsole::Exit(int status) { throw HeadlessExit{status}; }

void HeadlessConsole::Type(const std::string& text) {
  for (unsigned char c : text) {
    std::uint16_t key = AsciiKeyWord(c);
    // Characters beyond ASCII arrive as an Alt+keypad entry: scan code 0.
    keys.push_back(key ? key : c);
  }
}

void HeadlessConsole::Line(const std::string& text) {
  Type(text);
  keys.push_back(kw::Enter);
}

unsigned char CharAt(int x, int y) { return Con.cells[y - 1][x - 1][0]; }
unsigned char AttrAt(int x, int y) { return Con.cells[y - 1][x - 1][1]; }

std::string TextAt(int x, int y, int n) {
  std::string s;
  // Stops at the right edge, so the result can be shorter than n.
  for (int c = x; c < x + n && c <= ScreenCols; ++c) s.push_back(static_cast<char>(CharAt(c, y)));
  return s;
}

}  // namespace qw
