// The printer's byte stream, the spooler's text, and writing to a reader
// that has gone away.
#include "files/printer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <ostream>
#include <string>

namespace {

using Page = std::array<unsigned char, 2400>;

// A page of blanks (attribute 0x17) with the given characters placed.
struct Put {
  // Both count from 1: rows go to 20 and columns to 60.
  int row, col;
  unsigned char c;
};
// Each cell is two bytes, the character at the even position and its attribute after it. Row 2,
// column 3 is (1 * 60 + 2) * 2 = 124, and the last cell, row 20, column 60, is 2398.
Page MakePage(std::initializer_list<Put> puts) {
  Page p;
  for (int n = 0; n < 2400; n += 2) {
    p[n] = ' ';
    p[n + 1] = 0x17;
  }
  for (const Put& u : puts) p[((u.row - 1) * 60 + (u.col - 1)) * 2] = u.c;
  return p;
}

// The stream written out by hand: rows of 60 characters.
std::string Rows(const std::string& lineBreak, const std::array<std::string, 20>& rows) {
  // Every row brings its own break in front, so three breaks come before the first row's text and
  // none follows the last row.
  std::string out = lineBreak + lineBreak;
  for (const std::string& r : rows) out += lineBreak + "\t" + r;
  return out;
}

std::array<std::string, 20> BlankRows() {
  std::array<std::string, 20> rows;
  rows.fill(std::string(60, ' '));
  return rows;
}

TEST(PrinterStream, BlankPageIsTwoBreaksThenTwentyTabbedRowsAndNothingAfter) {
  Page p = MakePage({});
  std::string s = qw::PrinterStream(p.data());
  EXPECT_EQ(s, Rows("\r\n", BlankRows()));
  // Two breaks of 2 bytes make 4, and each row is a break, a tab and 60 characters, 63 bytes; 1264
  // in all.
  EXPECT_EQ(s.size(), 4u + 20u * 63u);
  EXPECT_EQ(s.substr(s.size() - 1), " ");  // no line break or form feed at the end
}

TEST(PrinterStream, CharacterBytesOnlyEveryByteValueAndLineFeedAsCrLf) {
  Page p = MakePage({{1, 1, 'A'},
                     {1, 60, 'Z'},
                     {2, 1, 0x00},
                     {2, 2, 0xCD},
                     {2, 3, 0x0A},
                     {2, 4, 0x0D},
                     {2, 5, 0x1A},
                     {2, 6, 0x09},
                     {20, 60, 0xFF}});
  p[1] = 0x0A;  // attributes never print
  auto rows = BlankRows();
  rows[0][0] = 'A';
  rows[0][59] = 'Z';
  // The length is given because the literal starts with a zero byte. Six cells make seven bytes,
  // as the line feed becomes two, and the 54 blanks fill up the 60 cells.
  rows[1] = std::string("\x00\xCD\r\n\r\x1A\t", 7) + std::string(54, ' ');
  rows[19][59] = '\xFF';
  EXPECT_EQ(qw::PrinterStream(p.data()), Rows("\r\n", rows));
}

struct SpoolCase {
  const char* name;
  unsigned char c;
  // One page byte may become several here: 0x82 gives two bytes and 0x0D gives three.
  std::string utf8;
};
void PrintTo(const SpoolCase& c, std::ostream* os) { *os << c.name; }

class SpoolerText : public ::testing::TestWithParam<SpoolCase> {};

TEST_P(SpoolerText, EachCharacterAsTheGlyphTheScreenShows) {
  const SpoolCase& c = GetParam();
  Page p = MakePage({{5, 7, c.c}});
  auto rows = BlankRows();
  // Column 7 has six blanks before it and 53 after it, which keeps the row at 60 cells.
  rows[4] = std::string(6, ' ') + c.utf8 + std::string(53, ' ');
  EXPECT_EQ(qw::SpoolerText(p.data()), Rows("\n", rows));
}

INSTANTIATE_TEST_SUITE_P(
    Glyphs, SpoolerText,
    ::testing::Values(
        SpoolCase{"Letter", 'q', "q"}, SpoolCase{"NulIsABlank", 0x00, " "},
        SpoolCase{"LineFeedBreaksTheLine", 0x0A, "\n"},
        SpoolCase{"CarriageReturnIsItsGlyph", 0x0D, "\u266A"},
        SpoolCase{"TabIsItsGlyph", 0x09, "\u25CB"}, SpoolCase{"EscapeIsItsGlyph", 0x1B, "\u2190"},
        SpoolCase{"SubIsItsGlyph", 0x1A, "\u2192"}, SpoolCase{"Smiley", 0x01, "\u263A"},
        SpoolCase{"DeleteIsAHouse", 0x7F, "\u2302"}, SpoolCase{"EAcute", 0x82, "\u00E9"},
        SpoolCase{"DoubleCorner", 0xC9, "\u2554"}, SpoolCase{"DoubleLine", 0xCD, "\u2550"},
        SpoolCase{"NoBreakSpace", 0xFF, "\u00A0"}),
    [](const ::testing::TestParamInfo<SpoolCase>& info) { return std::string(info.param.name); });

TEST(SpoolerTextWhole, NoControlByteButItsOwnBreaksAndTabs) {
  Page p;
  // Both bytes of a cell hold the cell's number modulo 256, so the 1200 cells show every byte
  // value at least four times.
  for (int n = 0; n < 2400; n++) p[n] = static_cast<unsigned char>(n / 2 % 256);
  std::string s = qw::SpoolerText(p.data());
  int tabs = 0;
  for (unsigned char c : s) {
    ASSERT_TRUE(c >= 0x20 || c == '\n' || c == '\t') << int(c);
    if (c == '\t') tabs++;
  }
  // One tab for each row: cells holding 0x09 come out as a glyph and add none.
  EXPECT_EQ(tabs, 20);
}

TEST(WriteToReader, ReaderGoneGivesFalseAndTheProcessLives) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With no read end open, a write to the pipe fails and raises SIGPIPE, whose default action
  // would end the test process.
  close(fds[0]);
  EXPECT_FALSE(qw::WriteToReader(fds[1], "lost"));
  close(fds[1]);
  // No SIGPIPE left waiting, and none blocked afterwards.
  sigset_t pending, mask;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  // With a null set the call changes nothing and only reads the current mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
}

TEST(WriteToReader, WritesEverything) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Small enough for a Linux pipe's default buffer, so the write can finish although nothing reads
  // until afterwards in this same thread.
  std::string bytes(3000, 'w');
  // A writer that stopped at the first zero byte would send nothing.
  bytes[0] = '\0';
  EXPECT_TRUE(qw::WriteToReader(fds[1], bytes));
  // The read loop ends only when read returns 0, which needs the write end closed; otherwise it
  // would wait forever.
  close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  EXPECT_EQ(got, bytes);
}

}  // namespace
