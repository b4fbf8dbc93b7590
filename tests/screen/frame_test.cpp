/*
 * Checks which characters and attributes the frame drawing leaves on the headless 80x25 screen.
 * One test plays the editor from start-up and compares every cell with a text fixture. The others
 * reset the state, call a drawing procedure directly and read the cells back. Screen, window and
 * attribute all live in the global qw::Con, so ResetAll, which Editor's constructor also calls,
 * has to come before any drawing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "screen/frame.h"
#include "support/harness.h"

namespace {

using namespace qwtest;

// Decode one UTF-8 line of the fixture into CP437 bytes.
std::string Cp437Line(const std::string& utf8) {
  std::string out;
  for (std::size_t n = 0; n < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[n]);
    char32_t cp;
    // The lead byte alone gives the length, and 0x7F >> len keeps its payload bits. For E2 95 94,
    // len is 3 and the mask 0x0F, so cp goes 0x2, 0x95, 0x2554.
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    cp = len == 1 ? b : b & (0x7F >> len);
    for (int m = 1; m < len; ++m) cp = cp << 6 | (static_cast<unsigned char>(utf8[n + m]) & 0x3F);
    n += static_cast<std::size_t>(len);
    // Each character gives exactly one byte, '?' if CP437 lacks it, so the caller can check a
    // row's width by its size.
    int byte = qw::UnicodeToCp437(cp);
    out.push_back(static_cast<char>(byte < 0 ? '?' : byte));
  }
  return out;
}

TEST(StartUpScreen, MatchesTheFixtureCellForCell) {
  std::ifstream in(QW_SOURCE_DIR "/tests/screen/fixtures/startup.txt");
  ASSERT_TRUE(in) << "fixture missing";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.empty() || line[0] != '#') lines.push_back(line);
  // 25 rows of characters, then 25 rows of attributes: screen row y is at index y - 1 and again at
  // y + 24. Empty lines are counted, so a stray one fails here.
  ASSERT_EQ(lines.size(), 50u);

  Editor ed;
  ed.Press(qw::kw::Esc);
  ed.Run();
  for (int y = 1; y <= 25; ++y) {
    std::string chars = Cp437Line(lines[static_cast<std::size_t>(y - 1)]);
    const std::string& attrs = lines[static_cast<std::size_t>(y + 24)];
    ASSERT_EQ(chars.size(), 80u) << "row " << y;
    ASSERT_EQ(attrs.size(), 160u) << "row " << y;
    for (int x = 1; x <= 80; ++x) {
      // Two hex digits a cell: column 3 reads the digits at offsets 4 and 5.
      int attr = std::stoi(attrs.substr(static_cast<std::size_t>(x - 1) * 2, 2), nullptr, 16);
      EXPECT_EQ(CharAt(x, y), static_cast<unsigned char>(chars[static_cast<std::size_t>(x - 1)]))
          << "char at (" << x << "," << y << ")";
      EXPECT_EQ(AttrAt(x, y), attr) << "attr at (" << x << "," << y << ")";
    }
  }
}

TEST(Boxes, DrawnFromTheTextAreaWindowLandOnTheSameCells) {
  for (auto draw : {&qw::DrawBox1, &qw::DrawBox2}) {
    qw::HeadlessConsole console;
    ResetAll(console);
    qw::window(1, 1, 80, 25);
    draw();
    std::string fromFull = ScreenImage();
    unsigned char attrFull = qw::Con.attr;

    ResetAll(console);
    // The same box drawn from a smaller window must not shift or clip, and that window must be
    // current again afterwards.
    qw::window(4, 4, 63, 23);
    draw();
    EXPECT_EQ(ScreenImage(), fromFull);
    EXPECT_EQ(qw::Con.attr, attrFull);
    EXPECT_EQ(qw::Con.attr, 0x20);
    EXPECT_EQ(qwtest::CurrentWindow(), (qwtest::Rect{4, 4, 63, 23}));
  }
}

TEST(Boxes, DialogBoxTouchesOnlyItsBorder) {
  qw::HeadlessConsole console;
  ResetAll(console);
  // A recognisable background under the whole screen.
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      // Neighbouring cells get different letters, so a moved or overwritten cell shows up in the
      // comparison.
      qw::Con.cells[y - 1][x - 1][0] = static_cast<unsigned char>('a' + (x + y) % 26);
      qw::Con.cells[y - 1][x - 1][1] = 0x17;
    }
  std::string before = ScreenImage();
  qw::DrawBox2();
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      bool border =
          (y == 9 || y == 14) ? (x >= 18 && x <= 54) : (y >= 10 && y <= 13 && (x == 18 || x == 54));
      // ScreenImage holds character and attribute pairs row by row: cell (18,9) starts at (8 * 80
      // + 17) * 2 = 1314.
      std::size_t at = (static_cast<std::size_t>(y - 1) * 80 + static_cast<std::size_t>(x - 1)) * 2;
      if (!border) {
        EXPECT_EQ(ScreenImage().substr(at, 2), before.substr(at, 2)) << x << "," << y;
      } else {
        EXPECT_EQ(AttrAt(x, y), 0x20) << x << "," << y;
      }
    }
  EXPECT_EQ(CharAt(18, 9), 0xC9);
  EXPECT_EQ(CharAt(54, 9), 0xBB);
  EXPECT_EQ(CharAt(18, 14), 0xC8);
  EXPECT_EQ(CharAt(54, 14), 0xBC);
  EXPECT_EQ(CharAt(36, 9), 0xCD);
  EXPECT_EQ(CharAt(54, 12), 0xBA);
}

TEST(Boxes, HelpBoxTitleSitsInTheTopEdge) {
  qw::HeadlessConsole console;
  ResetAll(console);
  qw::DrawBox1();
  std::string top = TextAt(18, 9, 32);
  std::string wantTop = "\xC9";
  // 1 + 11 + 6 + 13 + 1 = 32 characters, columns 18 to 49.
  wantTop.append(11, '\xCD').append(" HELP ").append(13, '\xCD').append("\xBB");
  std::string wantBottom = "\xC8";
  wantBottom.append(30, '\xCD').append("\xBC");
  EXPECT_EQ(top, wantTop);
  EXPECT_EQ(TextAt(18, 19, 32), wantBottom);
  for (int y = 10; y <= 18; ++y) {
    EXPECT_EQ(CharAt(18, y), 0xBA);
    EXPECT_EQ(CharAt(49, y), 0xBA);
  }
}

TEST(Frame, DrawBoxLeavesTheBannerAttribute) {
  qw::HeadlessConsole console;
  ResetAll(console);
  qw::DrawBox();
  EXPECT_EQ(qw::Con.attr, 0x03);
  EXPECT_EQ(qw::Con.cursorType, 2);  // the shape is not the frame's business
}

}  // namespace
