// The headless back end: key words are scripted in, and the screen, beeps,
// delays and the exit status are read out. Used by the tests, the fuzzers
// and the benchmarks; the program's whole run can be driven through it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"

namespace qw {

// Thrown by the headless back end when the program calls exit().
struct HeadlessExit {
  int status;
};
// Thrown when the program waits for a key and no scripted key is left.
struct HeadlessOutOfKeys {};

class HeadlessConsole : public ConsoleBackend {
 public:
  std::deque<std::uint16_t> keys;  // scripted key words, taken from the front
  int beeps = 0;
  std::vector<unsigned> delays;  // every delay asked for, in ms
  int year = 1995, month = 7, day = 4;
  int keysRead = 0;
  // The tests' clock in milliseconds (what the live copy's timing reads):
  // each key read moves it on by keyMs, each Idle() by a second.
  long long clockMs = 0;
  unsigned keyMs = 0;

  std::uint16_t ReadKey() override;
  void Beep() override;
  void Delay(unsigned ms) override;
  void Today(int& y, int& m, int& d) override;
  [[noreturn]] void Exit(int status) override;

  // Script helpers.
  void Press(std::uint16_t keyWord) { keys.push_back(keyWord); }
  // Each character as the key word a US keyboard gives it.
  void Type(const std::string& text);
  // A typed line: the text, then Enter.
  void Line(const std::string& text);
  // The keyboard idle for a second before the next key queued (or, when
  // none follows, before the keys run out), as the key wait sees it.
  void Idle() { idles.push_back(keysRead + static_cast<int>(keys.size())); }
  std::deque<int> idles;  // the number of keys read when each comes
};

// Screen inspection (absolute, 1-based).
unsigned char CharAt(int x, int y);
unsigned char AttrAt(int x, int y);
// The characters of row y from column x, n cells long.
std::string TextAt(int x, int y, int n);

}  // namespace qw
