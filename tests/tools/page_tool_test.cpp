// quillwright-page, run as a program: show, text, html and make on page files
// and texts, its refusals, its messages and its exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "files/pagecodec.h"
#include "support/sgr.h"
#include "tools/tool_run.h"

namespace {

using qwtest::Outcome;
using qwtest::RunOptions;
using qwtest::ScratchDir;

using Page = std::array<unsigned char, 2400>;

// The VGA palette by PC colour number, and the terminal's colour numbers
// (ANSI order: black, red, green, yellow, blue, magenta, cyan, white) back to
// the PC's (black, blue, green, cyan, red, magenta, brown, grey).
constexpr std::uint32_t Vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// Indexed by terminal colour 0 to 7. The table swaps bits 0 and 2, so it is its own inverse:
// terminal 3 (yellow) gives PC 6 (brown), and terminal 6 (cyan) gives PC 3. Bright colours are not
// in it; ParseDrawing takes 8 off before the lookup and adds it again after.
constexpr int AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The tests here start the page tool through this helper. With no options given it runs under a
// default RunOptions, where show prints plainly; tests that need a terminal, input, a directory or
// another standard output pass their own.
Outcome Tool(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return qwtest::RunProgram(qwtest::PageTool(), args, options);
}

// Splits at '\n' and leaves the line ends out. A final '\n' opens no further line, so "a\n\nb\n"
// gives "a", "", "b" and an empty string gives no lines. That is why a text of 20 ended lines
// counts as exactly 20.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t nl = s.find('\n', at);
    if (nl == std::string::npos) {
      lines.push_back(s.substr(at));
      break;
    }
    lines.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// UTF-8 glyphs of one row of a page, all 60 cells.
std::string RowGlyphs(const Page& p, int row) {
  std::string s;
  // A cell is two bytes, the character at the even offset and the attribute after it, so row 2,
  // column 3 has its character at (2 * 60 + 3) * 2 = 246. The attribute is not looked at.
  for (int col = 0; col < 60; col++) s += qw::Cp437Utf8(p[(row * 60 + col) * 2]);
  return s;
}

// Works on its own copy, and from the right only: blanks at the start of or inside a row carry
// layout and must stay. A row of nothing but blanks becomes empty.
std::string TrimBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The text output expected for a page: 20 rows, trailing blanks trimmed.
std::string ExpectedText(const Page& p) {
  std::string s;
  // A row that trims to nothing still gives its '\n', so a blank page is 20 line ends and not an
  // empty string.
  for (int row = 0; row < 20; row++) s += TrimBlanks(RowGlyphs(p, row)) + "\n";
  return s;
}

// A page whose attribute bytes take every value that a page file can carry
// (all but 0x0D and 0x1A, which reading drops or stops at), in runs of
// single cells, and whose characters take every value likewise, NUL and
// 0x0A included. The last cell's attribute is not stored and reads as 0.
Page AllBytesPage() {
  Page p{};
  for (int n = 0; n < 1200; n++) {
    // The attribute counts up while the character steps by 7. As 7 is odd, it shares no factor
    // with 256, so any 256 cells in a row meet all 256 character values; 1200 cells hold four such
    // rounds and 176 cells more. Cell 0 has attribute 0 and character 3, cell 1 has attribute 1
    // and character 0x0A.
    int a = n % 256, c = (n * 7 + 3) % 256;
    // Either byte value would make the page read back shorter or shifted, and the cell by cell
    // comparisons could not hold. ReadsAPageAsTheEditorLoadsIt tries those two values by
    // themselves.
    if (a == 0x0D || a == 0x1A) a = 0x4E;
    if (c == 0x0D || c == 0x1A) c = '#';
    p[2 * n] = static_cast<unsigned char>(c);
    p[2 * n + 1] = static_cast<unsigned char>(a);
  }
  // The loop left 1199 % 256 = 0xAF here. A page file has 2399 bytes, one short of the array, so
  // this value would be lost on the way through the file; 0 is what a reader of the page finds.
  p[2399] = 0;
  return p;
}

// Goes through the encoder instead of dumping the array, so a 0x0A in the page lands in the file
// as CR LF and the file grows by one byte for each.
void WritePage(const std::string& path, const Page& p) {
  qwtest::WriteFile(path, qw::EncodePageFile(p.data()));
}

// --- make, then text -------------------------------------------------------

// Twenty lines: every printable ASCII character, box glyphs, low CP437
// glyphs (0x0A among them, which the page file stores as CR LF), a full row
// and an empty one.
std::vector<std::string> SampleLines() {
  // 0x20 to 0x5B is exactly 60 characters and fills the first row to its edge; the other 35, 0x5C
  // to 0x7E, take the second. The first row starts with a blank, so 'A' (0x41) sits in column 0x41
  // - 0x20 = 33, counted from 0.
  std::string ascii1, ascii2;
  for (int c = 0x20; c <= 0x5B; c++) ascii1 += static_cast<char>(c);
  for (int c = 0x5C; c <= 0x7E; c++) ascii2 += static_cast<char>(c);
  std::vector<std::string> lines = {ascii1,
                                    ascii2,
                                    "╔═╦═╗ ┌─┬─┐ ░▒▓█",
                                    "║ ║ ║ │ │ │ ▀▄▌▐",
                                    "╠═╬═╣ ├─┼─┤ ╒╕╓╖",
                                    "╚═╩═╝ └─┴─┘ ╘╛╙╜",
                                    "☺☻♥♦♣♠•◘○◙ ÇüéâäàåçêëèïîìÄÅ αßΓπΣσµτ",
                                    "",
                                    std::string(60, 'W'),
                                    "   leading blanks stay"};
  while (lines.size() < 19) lines.push_back("line " + std::to_string(lines.size() + 1));
  lines.push_back("the last line");
  return lines;
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), that is, one per
// character. "╔═" is six bytes and counts as 2. The input must be valid UTF-8. For the sample
// lines the result is also the number of cells they fill, as each character takes one cell.
std::size_t CodePoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Checks both halves of the round trip: first the bytes of the page file against the typed lines,
// then the text read back against the input. Checking the text alone would miss wrong attributes,
// which the text command never prints.
TEST(PageToolMake, ThenTextGivesBackEveryPrintableAsciiCharacterAndBoxGlyphs) {
  ScratchDir dir;
  std::vector<std::string> lines = SampleLines();
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  qwtest::WriteFile(dir / "in.txt", text);

  Outcome made = Tool({"make", dir / "in.txt", dir / "OUT.PG"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");

  // The page file itself: typed cells in attribute 0x0F, the rest blanks
  // in 0x07; the one 0x0A character stored as CR LF.
  std::string file = qwtest::ReadFile(dir / "OUT.PG");
  // 2399 page bytes and one more for the CR put before the single 0x0A. A second ◙ in the sample
  // lines would make this 2401.
  EXPECT_EQ(file.size(), 2399u + 1u);
  Page p{};
  ASSERT_EQ(qw::DecodePageFile(reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                               p.data()),
            2399);
  for (int row = 0; row < 20; row++) {
    std::size_t typed = CodePoints(lines[row]);
    for (int col = 0; col < 60; col++) {
      int n = row * 60 + col;
      // Blanks inside a line count as typed: the three that lead "   leading blanks stay" must
      // have attribute 0x0F, while those that fill up the row after its end must have 0x07.
      if (static_cast<std::size_t>(col) < typed) {
        // Cell 1199 has its attribute at byte 2399, just past the 2399 bytes of the file, so there
        // is nothing to compare. Its character, at byte 2398, is stored and is still checked.
        if (n < 1199) {
          EXPECT_EQ(p[2 * n + 1], 0x0F) << "row " << row + 1 << " col " << col + 1;
        }
      } else {
        EXPECT_EQ(p[2 * n], 0x20) << "row " << row + 1 << " col " << col + 1;
        if (n < 1199) {
          EXPECT_EQ(p[2 * n + 1], 0x07) << "row " << row + 1 << " col " << col + 1;
        }
      }
    }
  }
  EXPECT_EQ(p[(0 * 60 + 33) * 2], 'A');
  EXPECT_EQ(p[(2 * 60 + 0) * 2], 0xC9);  // ╔
  EXPECT_EQ(p[(2 * 60 + 2) * 2], 0xCB);  // ╦
  EXPECT_EQ(p[(6 * 60 + 9) * 2], 0x0A);  // ◙

  Outcome back = Tool({"text", dir / "OUT.PG"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err, "");
  // Equality to the byte holds because the sample has exactly 20 lines, each without trailing
  // blanks. Fewer lines would come back with empty ones added.
  EXPECT_EQ(back.out, text);
}

// One page is made from the plain LF text, and the other ways of giving the same text must produce
// the same bytes: CR LF line ends with a byte order mark, a last line without its line end,
// standard input, and standard output as the target.
TEST(PageToolMake, LineEndsByteOrderMarkAndStandardStreamsMakeTheSamePage) {
  ScratchDir dir;
  qwtest::WriteFile(dir / "lf.txt", "one\n╔═╗ two\n");
  qwtest::WriteFile(dir / "crlf.txt", "\xEF\xBB\xBFone\r\n╔═╗ two\r\n");
  qwtest::WriteFile(dir / "nonl.txt", "one\n╔═╗ two");
  ASSERT_EQ(Tool({"make", dir / "lf.txt", dir / "lf.pg"}).status, 0);
  std::string want = qwtest::ReadFile(dir / "lf.pg");
  // The exact size shows that the reference is a whole page without an 0x0A character. Without
  // this check an empty or cut-off reference could be matched by outputs that are wrong in the
  // same way.
  ASSERT_EQ(want.size(), 2399u);
  for (const char* name : {"crlf", "nonl"}) {
    std::string txt = dir / (std::string(name) + ".txt"), pg = dir / (std::string(name) + ".pg");
    Outcome o = Tool({"make", txt, pg});
    EXPECT_EQ(o.status, 0) << name << ": " << o.err;
    EXPECT_EQ(qwtest::ReadFile(pg), want) << name;
  }
  RunOptions in;
  in.input = "one\n╔═╗ two\n";
  Outcome fromStdin = Tool({"make", "-", dir / "stdin.pg"}, in);
  EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_EQ(qwtest::ReadFile(dir / "stdin.pg"), want);
  // With "-" as the second name the page bytes themselves go to standard output, so nothing else
  // may be printed there; one extra message byte would break the comparison below.
  Outcome toStdout = Tool({"make", "-", "-"}, in);
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, want);
  // An empty text is a fresh blank page.
  qwtest::WriteFile(dir / "empty.txt", "");
  ASSERT_EQ(Tool({"make", dir / "empty.txt", dir / "empty.pg"}).status, 0);
  Outcome blank = Tool({"text", dir / "empty.pg"});
  EXPECT_EQ(blank.out, std::string(20, '\n'));
}

TEST(PageToolMake, TakesExactlyTwentyLinesOfSixtyCharacters) {
  ScratchDir dir;
  std::string text;
  // Each line is 59 letters and a glyph of three bytes: 60 characters in 62 bytes. A limit that
  // counted bytes would refuse it. The letter changes from 'a' to 't' down the page, so swapped or
  // repeated rows show up.
  for (int n = 0; n < 20; n++) text += std::string(59, 'a' + n % 26) + "═\n";
  qwtest::WriteFile(dir / "full.txt", text);
  Outcome o = Tool({"make", dir / "full.txt", dir / "full.pg"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Tool({"text", dir / "full.pg"}).out, text);
}

// One text that make must refuse. The line number counts from 1 and is the line the message must
// name, which need not be the first.
struct Refusal {
  const char* what;
  std::string text;
  int line;
  const char* reason;  // part of the message
};

TEST(PageToolMake, RefusesTextThatDoesNotFitAPageAndWritesNothing) {
  std::string twentyOne;
  for (int n = 0; n < 21; n++) twentyOne += "row\n";
  // The cases reach the limit from both sides of each rule. Sixty hyphens and a glyph make 61
  // characters, so the glyph counts as one. The byte 0xE9 opens a three-byte form but a line end
  // follows it. 0xC0 0xAF is a two-byte spelling of '/', which UTF-8 forbids. The glyphs of 0x0D
  // and 0x1A exist in CP437 but would not survive reading the page file back.
  const Refusal cases[] = {
      {"a line of 61 characters", "ok\n" + std::string(61, 'x') + "\n", 2, "61 characters"},
      {"61 characters with a box glyph last", std::string(60, '-') + "╗\n", 1, "61 characters"},
      {"21 lines", twentyOne, 21, "more than 20 lines"},
      {"a character CP437 lacks", "a\nb\nprice 5€\n", 3, "U+20AC"},
      {"a character beyond the BMP", "smile 😀", 1, "U+1F600"},
      {"a tab", "a\tb\n", 1, "tab"},
      {"a control character", "a\x01z\n", 1, "U+0001"},
      {"bytes that are not UTF-8", "ok\ncaf\xE9\n", 2, "not UTF-8"},
      {"an overlong UTF-8 form", "\xC0\xAF\n", 1, "not UTF-8"},
      {"the glyph of byte 0x0D", "x\ny\n♪\n", 3, "0x0D"},
      {"the glyph of byte 0x1A", "go →\n", 1, "0x1A"},
  };
  // Each case gets its own directory, so the list of names at the end shows what this one run left
  // behind.
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    qwtest::WriteFile(dir / "in.txt", c.text);
    Outcome o = Tool({"make", dir / "in.txt", dir / "out.pg"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(dir / "in.txt:" + std::to_string(c.line) + ":"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(dir / "out.pg: not written"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    // Neither the page file nor a temporary file is left behind.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.txt"});
  }
}

TEST(PageToolMake, KeepsAnExistingPageFileUnlessForced) {
  ScratchDir dir;
  qwtest::WriteFile(dir / "in.txt", "new text\n");
  // Nine bytes that are no page, so a rewritten file cannot be mistaken for the old one, neither
  // by content nor by size.
  qwtest::WriteFile(dir / "old.pg", "old bytes");
  ::chmod((dir / "old.pg").c_str(), 0640);

  Outcome refused = Tool({"make", dir / "in.txt", dir / "old.pg"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(dir / "old.pg: already exists"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos);
  EXPECT_EQ(qwtest::ReadFile(dir / "old.pg"), "old bytes");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.txt", "old.pg"}));

  // --force may stand before or after the file names.
  for (auto args : {std::vector<std::string>{"make", "--force", dir / "in.txt", dir / "old.pg"},
                    std::vector<std::string>{"make", dir / "in.txt", dir / "old.pg", "--force"}}) {
    // Put back before each round. Otherwise the second order of arguments would find the page made
    // by the first and pass even if it wrote nothing.
    qwtest::WriteFile(dir / "old.pg", "old bytes");
    Outcome forced = Tool(args);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(qwtest::ReadFile(dir / "old.pg").size(), 2399u);
    // "new text\n" is nine characters, the whole first row once its trailing blanks are trimmed.
    EXPECT_EQ(Tool({"text", dir / "old.pg"}).out.substr(0, 9), "new text\n");
    struct stat st;
    ASSERT_EQ(::stat((dir / "old.pg").c_str(), &st), 0);
    // The mask drops the file type bits. The mode was set by chmod, which the umask does not
    // touch, so 0640 here means that make kept the permissions of the file it replaced.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.txt", "old.pg"}));
  }
}

// --- text and show of page files -----------------------------------------

TEST(PageToolText, PrintsOnlyTheCharactersWhateverTheAttributeBytes) {
  ScratchDir dir;
  Page p = AllBytesPage();
  WritePage(dir / "all.pg", p);
  Outcome o = Tool({"text", dir / "all.pg"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // The expected text comes from the array in memory, not from the file, so an error in writing or
  // reading the page cannot cancel itself out.
  EXPECT_EQ(o.out, ExpectedText(p));
  EXPECT_EQ(Lines(o.out).size(), 20u);
  // NUL characters come out as blanks, 0x0A as its glyph: no control
  // character reaches the output but the line ends.
  for (unsigned char c : o.out) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);

  // Plain show, as when standard output is not a terminal: the name, then
  // the same lines.
  Outcome shown = Tool({"show", dir / "all.pg"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, dir / "all.pg" + "\n" + ExpectedText(p));

  // Several files follow one another.
  Page q{};
  // Two assignments joined by a comma, so both belong to the loop. A page of one letter follows
  // the mixed one, which makes a wrong order or a missing page plain to see.
  for (int n = 0; n < 1200; n++) q[2 * n] = 'q', q[2 * n + 1] = 0x1E;
  WritePage(dir / "q.pg", q);
  Outcome two = Tool({"text", dir / "all.pg", dir / "q.pg"});
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.out, ExpectedText(p) + ExpectedText(q));
  // The two commands join files differently: text runs the pages together with nothing between
  // them, while show puts an empty line before the second name.
  Outcome twoShown = Tool({"show", dir / "all.pg", dir / "q.pg"});
  EXPECT_EQ(twoShown.out,
            dir / "all.pg" + "\n" + ExpectedText(p) + "\n" + dir / "q.pg" + "\n" + ExpectedText(q));
}

TEST(PageToolText, ReadsAPageAsTheEditorLoadsIt) {
  ScratchDir dir;
  // A page byte 0x0D is dropped on reading, so everything after it moves one
  // byte on: here "A", then the attribute 0x07 of B read as a character.
  Page shifted{};
  // Blanks in the attribute bytes too, so that after the shift by one byte the rest of the page
  // still reads as blanks.
  for (int n = 0; n < 1200; n++) shifted[2 * n] = 0x20, shifted[2 * n + 1] = 0x20;
  // The bytes 41 0D 42 07 43 07 20 are read as 41 42 07 43 07 20. The pairs are now 'A' with
  // attribute 0x42, then 0x07 with 0x43, then 0x07 with 0x20: "A" and two bullets, with B and C
  // turned into attributes. One dropped byte also leaves 2398 of 2399, hence the warning below.
  shifted[0] = 'A', shifted[1] = 0x0D, shifted[2] = 'B', shifted[3] = 0x07, shifted[4] = 'C',
  shifted[5] = 0x07;
  WritePage(dir / "cr.pg", shifted);
  Outcome cr = Tool({"text", dir / "cr.pg"});
  EXPECT_EQ(cr.status, 0);
  EXPECT_EQ(Lines(cr.out).at(0), "A••");
  EXPECT_NE(cr.err.find(dir / "cr.pg: warning: the page ends after 2398 of its 2399 bytes"),
            std::string::npos)
      << cr.err;

  // A byte 0x1A ends the data: here the attribute of row 2, column 2.
  Page eof{};
  for (int n = 0; n < 1200; n++) eof[2 * n] = 'x', eof[2 * n + 1] = 0x07;
  // Byte (60 + 1) * 2 + 1 = 123, so bytes 0 to 122 are read. The last of them is the character of
  // row 2, column 2, which therefore still shows: one full row, "xx", and 18 empty rows.
  eof[(60 + 1) * 2 + 1] = 0x1A;
  WritePage(dir / "eof.pg", eof);
  Outcome ended = Tool({"text", dir / "eof.pg"});
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out, std::string(60, 'x') + "\nxx\n" + std::string(18, '\n'));
  EXPECT_NE(ended.err.find("ends after 123 of its 2399 bytes"), std::string::npos) << ended.err;

  // A plain text file is read as the editor reads it: its bytes alternate
  // between characters and attributes.
  qwtest::WriteFile(dir / "plain.txt", "Hello\r\nWorld\r\n");
  Outcome plain = Tool({"text", dir / "plain.txt"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(Lines(plain.out).at(0), "HloWrd");

  // More than a page: the rest is ignored, without a word.
  std::string longer = qw::EncodePageFile(AllBytesPage().data()) + "trailing junk";
  qwtest::WriteFile(dir / "long.pg", longer);
  Outcome more = Tool({"text", dir / "long.pg"});
  EXPECT_EQ(more.status, 0);
  // Unlike a page that is too short, which is read with a warning, one that is too long gives no
  // message at all.
  EXPECT_EQ(more.err, "");
  EXPECT_EQ(more.out, ExpectedText(AllBytesPage()));

  // Standard input.
  RunOptions in;
  in.input = qw::EncodePageFile(AllBytesPage().data());
  Outcome piped = Tool({"text", "-"}, in);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, ExpectedText(AllBytesPage()));
}

// One cell of a terminal drawing: its glyph and the attribute its colours
// stand for.
struct DrawnCell {
  std::string glyph;
  // The PC attribute byte as a number, or -1 if the colours in force when the cell was drawn do
  // not make one.
  int attr;
};

// Follow the SGR sequences of a drawing back to PC attributes: 16-colour
// codes or 24-bit colours.
std::vector<std::vector<DrawnCell>> ParseDrawing(const std::string& out, std::string& header,
                                                 std::string& problem) {
  std::vector<std::vector<DrawnCell>> rows;
  std::vector<DrawnCell> row;
  // One pen lasts for the whole drawing. Colours carry over from cell to cell and across line ends
  // until another sequence changes them, as on a terminal.
  qwtest::SgrPen pen;
  std::size_t at = 0;
  std::size_t nl = out.find('\n');
  header = out.substr(0, nl);
  at = nl + 1;
  // The PC colour of a pen's colour (-1: none).
  auto pcOf = [](int colour) {
    // A 24-bit colour must equal a palette entry exactly; a near match gives -1 and so fails the
    // comparison of that cell.
    if (qwtest::IsRgb(colour)) {
      for (int n = 0; n < 16; n++)
        if (Vga[n] == qwtest::RgbOf(colour)) return n;
      return -1;
    }
    if (colour < 0) return -1;
    // Terminal colours 8 to 15 are the bright ones: 11 becomes AnsiToPc[3] + 8 = 14, the PC's
    // yellow.
    return colour < 8 ? AnsiToPc[colour] : AnsiToPc[colour - 8] + 8;
  };
  while (at < out.size()) {
    unsigned char c = static_cast<unsigned char>(out[at]);
    if (c == 0x1B) {
      // An SGR sequence is ESC, '[', the parameters and a closing 'm'. For ESC[0;44m the text
      // handed to the pen is "0;44": it starts 2 past the ESC and is m - at - 2 long. On any
      // problem the rows read so far are returned, so callers must look at the problem text before
      // they use them.
      std::size_t m = out.find('m', at);
      if (out.compare(at, 2, "\x1b[") != 0 || m == std::string::npos) {
        problem = "bad escape sequence";
        return rows;
      }
      std::vector<int> unknown = pen.Apply(qwtest::SgrParamList(out.substr(at + 2, m - at - 2)),
                                           qwtest::sgr::Blink | qwtest::sgr::Rgb);
      if (!unknown.empty()) {
        problem = "unexpected SGR parameter " + std::to_string(unknown[0]);
        return rows;
      }
      at = m + 1;
    } else if (c == '\n') {
      // A row counts once its line end is seen. Cells after the last '\n' are not returned, so a
      // drawing without its final line end comes out one row short.
      rows.push_back(row);
      row.clear();
      at++;
    } else {
      // The first byte of a UTF-8 character tells its length: 0xE2, which opens ╔, gives 3. The
      // whole glyph becomes one cell.
      std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      int fg = pcOf(pen.fg), bg = pcOf(pen.bg);
      // Blink is bit 7, the background bits 4 to 6 and the foreground bits 0 to 3: blinking yellow
      // (14) on red (4) is 0x80 | 0x40 | 0x0E = 0xCE. The background has three bits, so a bright
      // one cannot be an attribute and gives -1.
      int attr = fg < 0 || bg < 0 || bg > 7 ? -1 : (pen.blink ? 0x80 : 0) | (bg << 4) | fg;
      row.push_back({out.substr(at, len), attr});
      at += len;
    }
  }
  return rows;
}

TEST(PageToolShow, DrawsEveryCellInItsColoursOnATerminal) {
  ScratchDir dir;
  Page p = AllBytesPage();
  WritePage(dir / "all.pg", p);
  struct Mode {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
  };
  // The same page is drawn under two environments, and ParseDrawing brings both kinds of colour
  // code back to the same attributes, so one set of checks serves for both.
  const Mode modes[] = {
      {"16 colours", {{"TERM", "xterm"}}},
      {"24-bit colours", {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.what);
    RunOptions tty;
    tty.terminal = true;
    tty.env = m.env;
    Outcome o = Tool({"show", dir / "all.pg"}, tty);
    EXPECT_EQ(o.status, 0) << o.err;
    std::string header, problem;
    auto rows = ParseDrawing(o.out, header, problem);
    // Must come before the rows are used, as they are incomplete after a problem. The size checks
    // below likewise stop the test before an index can run past the end.
    ASSERT_EQ(problem, "");
    EXPECT_EQ(header, dir / "all.pg");
    ASSERT_EQ(rows.size(), 20u);
    for (int r = 0; r < 20; r++) {
      ASSERT_EQ(rows[r].size(), 60u) << "row " << r + 1;
      for (int c = 0; c < 60; c++) {
        int n = r * 60 + c;
        EXPECT_EQ(rows[r][c].glyph, qw::Cp437Utf8(p[2 * n])) << "row " << r + 1 << " col " << c + 1;
        EXPECT_EQ(rows[r][c].attr, p[2 * n + 1]) << "row " << r + 1 << " col " << c + 1;
      }
    }
  }
}

TEST(PageToolShow, PlainOnATerminalWithNoColorOrADumbTerminal) {
  ScratchDir dir;
  Page p = AllBytesPage();
  WritePage(dir / "all.pg", p);
  const std::vector<std::pair<std::string, std::string>> envs[] = {
      {{"TERM", "xterm"}, {"NO_COLOR", "1"}},
      {{"TERM", "dumb"}},
  };
  for (const auto& env : envs) {
    RunOptions tty;
    tty.terminal = true;
    tty.env = env;
    Outcome o = Tool({"show", dir / "all.pg"}, tty);
    EXPECT_EQ(o.status, 0);
    // The terminal is real in these runs, so the environment alone has to keep escape sequences
    // out.
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(o.out, dir / "all.pg" + "\n" + ExpectedText(p)) << env.back().first;
  }
}

TEST(PageToolShow, FileNamesCannotSendEscapeSequences) {
  ScratchDir dir;
  // ESC ] 0 ; starts the sequence that sets a terminal's window title, and BEL ends it. The name
  // is a legal file name, so show has to print it somehow.
  std::string name = dir / "evil\x1b]0;x\x07.pg";
  WritePage(name, AllBytesPage());
  Outcome o = Tool({"show", name});
  EXPECT_EQ(o.status, 0);
  // Each control byte becomes one question mark and the printable rest, "]0;x", stays as harmless
  // text. Standard output is no terminal here, so plain output is covered as well.
  EXPECT_EQ(Lines(o.out).at(0), dir / "evil?]0;x?.pg");
  Outcome missing = Tool({"text", dir / "gone\x1b[2J.pg"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.find('\x1b'), std::string::npos);
  EXPECT_NE(missing.err.find("gone?[2J.pg: No such file or directory"), std::string::npos);
}

TEST(PageToolShow, C1ControlsAndStrayBytesInFileNamesAreQuestionMarks) {
  ScratchDir dir;
  struct Case {
    std::string name, shown;
  };
  // A control character stored as two bytes must give one question mark, not two, and so must a
  // lone byte 0x9B. The raw case is written as two literals because "\x9B2" would take the 2 as
  // another hex digit. The last case guards the other direction: é and ╔ hold bytes above 0x7F and
  // must come through unchanged.
  const Case cases[] = {
      {"csi\u009B2J.pg", "csi?2J.pg"},  // CSI as UTF-8
      {"raw\x9B"
       "2J.pg",
       "raw?2J.pg"},  // CSI as one byte
      {"nel\u0085osc\u009D0;x\u009C.pg", "nel?osc?0;x?.pg"},
      {"caf\u00E9 \u2554.pg", "caf\u00E9 \u2554.pg"},  // other characters stay
  };
  for (const Case& c : cases) {
    WritePage(dir / c.name, AllBytesPage());
    Outcome o = Tool({"show", dir / c.name});
    EXPECT_EQ(o.status, 0) << c.shown;
    EXPECT_EQ(Lines(o.out).at(0), dir / c.shown);
    Outcome missing = Tool({"text", dir / ("gone-" + c.name)});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("gone-" + c.shown + ": No such file or directory"),
              std::string::npos)
        << missing.err;
    // The name reaches the user by two ways, the heading on standard output and the error message,
    // and both are searched. None of the expected names has a byte 0x9B within a valid character,
    // so any found is a control that got through.
    for (const std::string& text : {Lines(o.out).at(0), missing.err}) {
      EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << c.shown;
      EXPECT_EQ(text.find('\x9B'), std::string::npos) << c.shown;
    }
  }
}

// --- html ------------------------------------------------------------------

// A strict reading of the document with Python's HTML parser: every element
// closed in order, nothing fetched or run; then the page's rows, each as its
// text and the colours of every character.
const char HtmlCheck[] = R"PY(
import sys, re
from html.parser import HTMLParser
VOID = {"meta", "br", "hr", "img", "input", "link", "area", "base", "col", "embed", "source", "track", "wbr"}
class Check(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.problems, self.doctype = [], [], False
        self.in_pre, self.in_title, self.title = False, False, ""
        self.cells, self.style = [], []
    def handle_decl(self, decl):
        self.doctype = decl.lower() == "doctype html"
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ("script", "iframe", "object", "embed", "link", "img"):
            self.problems.append("element " + tag)
        for k, v in attrs:
            if k in ("src", "href") or k.startswith("on") or "url(" in (v or ""):
                self.problems.append("attribute " + k)
        if tag == "pre": self.in_pre = True
        if tag == "title": self.in_title = True
        if tag == "span":
            st = dict(p.split(":", 1) for p in a.get("style", "").split(";") if p)
            self.style.append((st.get("color", "?"), st.get("background-color", "?"),
                               "1" if "blink" in a.get("class", "").split() else "0"))
        if tag not in VOID: self.stack.append(tag)
    def handle_startendtag(self, tag, attrs):
        self.problems.append("self-closing " + tag)
    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.problems.append("misnested </%s>" % tag)
        else:
            self.stack.pop()
        if tag == "pre": self.in_pre = False
        if tag == "title": self.in_title = False
        if tag == "span" and self.style: self.style.pop()
    def handle_data(self, data):
        if self.in_title: self.title += data
        if self.in_pre:
            for ch in data:
                self.cells.append((ch, self.style[-1] if self.style else None))
doc = sys.stdin.buffer.read().decode("utf-8")
c = Check(); c.feed(doc); c.close()
if not c.doctype: c.problems.append("no doctype")
if c.stack: c.problems.append("unclosed " + " ".join(c.stack))
if "@import" in doc or "url(" in doc: c.problems.append("external resource")
if not re.search(r'<meta charset="utf-8">', doc, re.I): c.problems.append("no charset")
out = sys.stdout.buffer
out.write(("problems:" + ",".join(c.problems) + "\n").encode())
out.write(("title:" + c.title + "\n").encode())
row_text, row_cols = "", []
for ch, st in c.cells:
    if ch == "\n":
        out.write((row_text + "\t" + " ".join(row_cols) + "\n").encode())
        row_text, row_cols = "", []
    else:
        row_text += ch
        row_cols.append("/".join(st) if st else "none")
if row_text: out.write((row_text + "\t" + " ".join(row_cols) + "\n").encode())
)PY";

std::string Hex(std::uint32_t rgb) {
  // Room for '#', six digits and the closing NUL, so the colour may have no more than 24 bits.
  // 0x0000AA gives "#0000AA", in capitals as in the document.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", rgb);
  return buf;
}

std::string Python() {
  for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"})
    if (qwtest::Exists(p)) return p;
  // An empty result tells the caller that there is no interpreter and that the test should be
  // skipped, not failed.
  return "";
}

TEST(PageToolHtml, IsWellFormedAndHoldsThePageInOrderInItsColours) {
  std::string python = Python();
  if (python.empty()) GTEST_SKIP() << "no python3 for the HTML parser";
  ScratchDir dir;
  Page p = AllBytesPage();
  // The characters &, < and > would be read as markup if they went into the title as they are. The
  // parser turns character references back into characters, so the title it reports must equal the
  // raw name.
  std::string name = dir / "a&b <c>.pg";
  WritePage(name, p);
  Outcome html = Tool({"html", name});
  ASSERT_EQ(html.status, 0) << html.err;
  EXPECT_EQ(html.err, "");
  qwtest::WriteFile(dir / "check.py", HtmlCheck);
  RunOptions in;
  in.input = html.out;
  // The script is given as a file, which leaves standard input free for the document to be
  // checked.
  Outcome checked = qwtest::RunProgram(python, {dir / "check.py"}, in);
  ASSERT_EQ(checked.status, 0) << checked.err;
  std::vector<std::string> lines = Lines(checked.out);
  // One line of problems, one with the title and 20 rows. The rows start at index 2.
  ASSERT_EQ(lines.size(), 22u) << checked.out;
  EXPECT_EQ(lines[0], "problems:");
  EXPECT_EQ(lines[1], "title:" + name);
  for (int r = 0; r < 20; r++) {
    const std::string& line = lines[2 + r];
    std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    // All 60 glyphs, trailing blanks included, unlike the text command: the blanks carry
    // background colours. The tab that ends the glyphs is not mistaken for one of them, as byte
    // 0x09 is shown as a glyph.
    EXPECT_EQ(line.substr(0, tab), RowGlyphs(p, r)) << "row " << r + 1;
    std::stringstream cols(line.substr(tab + 1));
    std::string cell;
    for (int c = 0; c < 60; c++) {
      ASSERT_TRUE(cols >> cell) << "row " << r + 1 << " col " << c + 1;
      // The checker writes each cell as foreground/background/blink. Attribute 0x9E has foreground
      // 14, background 1 and bit 7 set, so the expected word is "#FFFF55/#0000AA/1".
      unsigned char a = p[(r * 60 + c) * 2 + 1];
      EXPECT_EQ(cell,
                Hex(Vga[a & 0x0F]) + "/" + Hex(Vga[(a >> 4) & 7]) + "/" + (a & 0x80 ? "1" : "0"))
          << "row " << r + 1 << " col " << c + 1;
    }
  }
}

// --- command line ----------------------------------------------------------

TEST(PageToolCommandLine, ExitStatusesAndMessages) {
  ScratchDir dir;
  WritePage(dir / "good.pg", AllBytesPage());
  qwtest::WriteFile(dir / "in.txt", "text\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    bool onStdout;       // where the message goes
    std::string phrase;  // part of it
  };
  // Status 2 is for a command line that makes no sense, 1 for a file that cannot be used, 0 for
  // help and version. --help wins even after a good file name. In the last case only the path and
  // the colon are fixed, as the reason that follows is left open.
  const Case cases[] = {
      {{}, 2, false, "Usage: quillwright-page"},
      {{"frobnicate"}, 2, false, "unknown command 'frobnicate'"},
      {{"text"}, 2, false, "no FILE"},
      {{"show"}, 2, false, "no FILE"},
      {{"html"}, 2, false, "exactly one FILE"},
      {{"html", dir / "good.pg", dir / "good.pg"}, 2, false, "exactly one FILE"},
      {{"make", dir / "in.txt"}, 2, false, "TEXTFILE and a PAGEFILE"},
      {{"make", dir / "in.txt", dir / "x.pg", dir / "y.pg"}, 2, false, "TEXTFILE and a PAGEFILE"},
      {{"text", "--force", dir / "good.pg"}, 2, false, "--force"},
      {{"text", "-x", dir / "good.pg"}, 2, false, "unknown option '-x'"},
      {{"--help"}, 0, true, "make [--force] TEXTFILE PAGEFILE"},
      {{"text", dir / "good.pg", "--help"}, 0, true, "Exit status"},
      {{"--version"}, 0, true, "quillwright-page (Quillwright) "},
      {{"text", dir / "missing.pg"}, 1, false, dir / "missing.pg: No such file or directory"},
      {{"show", dir / "missing.pg"}, 1, false, dir / "missing.pg: No such file or directory"},
      {{"html", dir / "missing.pg"}, 1, false, dir / "missing.pg: No such file or directory"},
      {{"text", dir.path()}, 1, false, dir.path() + ": Is a directory"},
      {{"make", dir / "missing.txt", dir / "x.pg"},
       1,
       false,
       dir / "missing.txt: No such file or directory"},
      {{"make", dir / "in.txt", dir / "no/such/dir/x.pg"},
       1,
       false,
       dir / "no/such/dir/x.pg: No such file or directory"},
      {{"make", "--force", dir / "in.txt", dir.path()}, 1, false, dir.path() + ": "},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE("quillwright-page" + shown);
    Outcome o = Tool(c.args);
    EXPECT_EQ(o.status, c.status);
    const std::string& where = c.onStdout ? o.out : o.err;
    EXPECT_NE(where.find(c.phrase), std::string::npos)
        << "stdout: " << o.out << "stderr: " << o.err;
    // Each usage error must also point to --help, whatever else its message says.
    if (c.status == 2) {
      EXPECT_NE(o.err.find("--help"), std::string::npos);
    }
    if (c.onStdout) {
      EXPECT_EQ(o.err, "");
    }
    // A failed run leaves standard output empty, so a pipe never gets a message in place of a
    // page.
    if (c.status != 0) {
      EXPECT_EQ(o.out, "");
    }
  }
  // Nothing was made by the failed makes.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"good.pg", "in.txt"}));
}

TEST(PageToolCommandLine, GoesOnPastAFileItCannotReadAndFailsAtTheEnd) {
  ScratchDir dir;
  Page p = AllBytesPage();
  WritePage(dir / "good.pg", p);
  // The missing file comes first, so the good page can only appear if the tool goes on after the
  // failure. The status must still remember it at the end.
  Outcome o = Tool({"text", dir / "missing.pg", dir / "good.pg"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, ExpectedText(p));
  EXPECT_NE(o.err.find(dir / "missing.pg: No such file or directory"), std::string::npos);
}

TEST(PageToolCommandLine, DashDashEndsTheOptions) {
  ScratchDir dir;
  WritePage(dir / "-odd.pg", AllBytesPage());
  RunOptions inDir;
  // The name has to begin with '-' to look like an option. A full path would begin with '/', so
  // the tool runs inside the directory and gets the bare name.
  inDir.cwd = dir.path();
  Outcome o = Tool({"text", "--", "-odd.pg"}, inDir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, ExpectedText(AllBytesPage()));
}

TEST(PageToolCommandLine, AFailedWriteToStandardOutputIsAFailure) {
  if (!qwtest::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  WritePage(dir / "good.pg", AllBytesPage());
  for (const char* cmd : {"text", "show", "html"}) {
    RunOptions full;
    // Writes to /dev/full fail as on a full disk. The output may be small enough to wait in a
    // buffer, so the error may show only when that is flushed, and the tool must notice it there
    // too.
    full.stdoutPath = "/dev/full";
    Outcome o = Tool({cmd, dir / "good.pg"}, full);
    EXPECT_EQ(o.status, 1) << cmd;
    EXPECT_NE(o.err.find("standard output: No space left on device"), std::string::npos)
        << cmd << ": " << o.err;
  }
}

}  // namespace
