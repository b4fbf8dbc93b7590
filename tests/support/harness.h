// Runs the editor from start-up on the headless console with scripted keys.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "app/loop.h"
#include "console/console.h"
#include "console/keys.h"
#include "editor/state.h"
#include "headless/headless.h"

namespace qwtest {

// How a headless run ended.
struct RunEnd {
  bool exited = false;  // exit() was called
  int status = -1;      // its status
  bool outOfKeys = false;
};

// One test's editor: fresh console and editor state, keys queued with the
// helpers, then Run() plays them through the editor's main from start-up.
class Editor {
 public:
  Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  qw::HeadlessConsole console;

  Editor& Press(std::uint16_t keyWord) {
    console.Press(keyWord);
    return *this;
  }
  Editor& Press(std::initializer_list<std::uint16_t> keyWords) {
    for (auto kword : keyWords) console.Press(kword);
    return *this;
  }
  Editor& Type(const std::string& text) {
    console.Type(text);
    return *this;
  }
  Editor& Line(const std::string& text) {
    console.Line(text);
    return *this;
  }
  // Play every queued key through the editor, from start-up.
  RunEnd Run();
  // Play queued keys through a procedure of the editor (state as left).
  template <typename F>
  RunEnd Call(F&& f);
};

// Fresh console and editor state on the headless back end, without running
// the editor's start-up.
void ResetAll(qw::HeadlessConsole& console);

// Run f on the current state, catching the end of the program and the end
// of the scripted keys.
template <typename F>
RunEnd Play(F&& f) {
  RunEnd end;
  try {
    f();
  } catch (const qw::HeadlessExit& e) {
    end.exited = true;
    end.status = e.status;
  } catch (const qw::HeadlessOutOfKeys&) {
    end.outOfKeys = true;
  }
  return end;
}

template <typename F>
RunEnd Editor::Call(F&& f) {
  return Play(f);
}

// The character bytes of the clip, up to the first NUL (character or
// attribute).
std::string ClipChars();

// The current window as {left, top, right, bottom}.
inline std::array<int, 4> CurrentWindow() {
  return {qw::Con.winLeft, qw::Con.winTop, qw::Con.winRight, qw::Con.winBottom};
}
using Rect = std::array<int, 4>;

// The scratch directory the tests' XDG_STATE_HOME points at (recovery
// copies go to its quillwright/ directory).
std::string StateHome();

// Screen inspection, absolute 1-based.
using qw::AttrAt;
using qw::CharAt;
using qw::TextAt;

// Page cell (row, col), 1-based.
inline unsigned char PageChar(int page, int row, int col) {
  return qw::Page(page)[qw::CellOffset(row, col)];
}
inline unsigned char PageAttr(int page, int row, int col) {
  return qw::Page(page)[qw::CellOffset(row, col) + 1];
}

// A snapshot of all 80x25 cells, for cell-for-cell comparisons.
std::string ScreenImage();
// The text area's 2400 bytes as they stand on the screen.
std::string TextAreaImage();

}  // namespace qwtest
