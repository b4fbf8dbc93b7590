// Save and Load through the editor: the dialogs, the page files they write
// and read, and the name in the frame.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/loop.h"
#include "editor/state.h"
#include "files/files.h"
#include "files/filetest.h"
#include "files/pagecodec.h"

namespace {

using namespace filetest;
using qwtest::TextAreaImage;
namespace kw = qw::kw;

// Type a few rows in overwrite mode (attribute 0x0F) and some in insert
// mode, so the page has text, blanks and attribute variety.
void TypeSomePage(RecordingConsole& con) {
  con.Type("Hello, page!");
  con.Press(kw::Enter);
  con.Type("second row ~ {braces} 0123456789");
  con.Press({kw::Enter, kw::Enter, kw::Tab});
  con.Press(kw::Insert);
  con.Type("inserted");
  con.Press(kw::Insert);
}

TEST_F(FilesTest, SaveShowsItsDialogWritesThePageAndNamesIt) {
  TypeSomePage(con);
  con.Press(CtrlS);
  con.Line("page.txt");
  ASSERT_TRUE(RunEditor().outOfKeys);

  // The dialog at its wait: the question, the name echoed, the answer.
  const Shot* s = ShotOf(900);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ShotChar(*s, 18, 9), 0xC9);
  EXPECT_EQ(ShotText(*s, 23, 10, 17), "Enter File Name :");
  EXPECT_EQ(ShotAttr(*s, 23, 10), 0x2F);
  EXPECT_EQ(ShotText(*s, 20, 11, 8), "page.txt");
  EXPECT_EQ(ShotText(*s, 21, 12, 11), "File Saved ");
  EXPECT_EQ(ShotAttr(*s, 21, 12), 0x2F);
  EXPECT_EQ(ShotAttr(*s, 40, 13), 0x20);  // the cleared interior
  EXPECT_EQ(s->cursorType, 2);

  // The file: the text area as it was, in the page file format.
  std::string area = TextAreaImage();
  EXPECT_EQ(ReadFile("page.txt"),
            qw::EncodePageFile(reinterpret_cast<const unsigned char*>(area.data())));
  EXPECT_EQ(ReadFile("page.txt").size(), 2399u);
  EXPECT_EQ(ReadFile("page.txt").substr(0, 4),
            "H\x0F"
            "e\x0F");
  // The dialog is gone and the name stands in the frame.
  EXPECT_EQ(area, std::string(reinterpret_cast<const char*>(qw::Page(qw::DialogPage)), 2400));
  EXPECT_EQ(TextAt(24, 3, 19), Slot("PAGE.TXT"));
  EXPECT_EQ(AttrAt(24, 3), 0x06);
  EXPECT_EQ(AttrAt(32, 3), 0x06);
}

TEST_F(FilesTest, SaveReturnsOnTheFullScreenInBrownWithTheCursorHidden) {
  con.Type("x");
  RunEditor();
  con.Line("a");
  Play([] { qw::Save(); });
  EXPECT_EQ(qw::Con.attr, 6);
  EXPECT_EQ(qw::Con.cursorType, 0);
  EXPECT_EQ(qwtest::CurrentWindow(), (qwtest::Rect{1, 1, 80, 25}));
}

TEST_F(FilesTest, SavedPageLoadsBackCellForCellAfterARestart) {
  TypeSomePage(con);
  con.Press(CtrlS);
  con.Line("rt");
  con.Press(kw::Esc);
  ASSERT_TRUE(RunEditor().exited);
  std::string saved = TextAreaImage();

  // A new run of the program: every page zero again.
  RecordingConsole fresh;
  qwtest::ResetAll(fresh);
  fresh.Press(CtrlL);
  fresh.Line("rt");
  ASSERT_TRUE(Play([] { qw::main(); }).outOfKeys);
  const Shot* s = nullptr;
  for (const Shot& shot : fresh.shots)
    if (shot.ms == 500) s = &shot;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ShotText(*s, 19, 12, 7), "Opening");

  std::string loaded = TextAreaImage();
  // Every cell comes back but the last attribute, which a page file never
  // holds: it shows what the load page held before, zero after start-up.
  EXPECT_EQ(loaded.substr(0, 2399), saved.substr(0, 2399));
  EXPECT_EQ(static_cast<unsigned char>(loaded[2399]), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(qw::Page(qw::WorkPage)), 2399),
            saved.substr(0, 2399));
  EXPECT_EQ(qw::Page(qw::WorkPage)[2399], 0);
  EXPECT_EQ(TextAt(24, 3, 13), Slot("RT"));
  EXPECT_EQ(TextChar(1, 1), 'H');
  EXPECT_EQ(TextAttr(1, 1), 0x0F);
}

TEST_F(FilesTest, LoadReturnsWithTheUnderlineCursorAndBrownOnSuccess) {
  WriteFile("p", "abc");
  RunEditor();
  std::int16_t row = qw::CurRow, col = qw::CurCol;
  con.Line("p");
  Play([] { qw::Load(); });
  EXPECT_EQ(qw::Con.attr, 6);
  EXPECT_EQ(qw::Con.cursorType, 2);
  EXPECT_EQ(qw::Con.winRight, 80);
  EXPECT_EQ(qw::CurRow, row);
  EXPECT_EQ(qw::CurCol, col);
}

TEST_F(FilesTest, LoadingAPlainTextFileFillsCharactersAndAttributesAlternately) {
  WriteFile("notes.txt", "ab\r\ncd");
  con.Press(CtrlL);
  con.Line("notes.txt");
  ASSERT_TRUE(RunEditor().outOfKeys);
  EXPECT_EQ(TextChar(1, 1), 'a');
  EXPECT_EQ(TextAttr(1, 1), 'b');
  EXPECT_EQ(TextChar(1, 2), 0x0A);  // the line end arrives as 0x0A
  EXPECT_EQ(TextAttr(1, 2), 'c');
  EXPECT_EQ(TextChar(1, 3), 'd');
  // From the end of the data on, the load page keeps its zero bytes.
  EXPECT_EQ(TextAttr(1, 3), 0);
  EXPECT_EQ(TextChar(20, 60), 0);
  EXPECT_EQ(qw::Page(qw::WorkPage)[4], 'd');
  EXPECT_EQ(TextAt(24, 3, 20), Slot("NOTES.TXT"));
}

// A short file shows only itself: the cells it does not reach are blank
// cells in attribute 0, whatever a file loaded before left.
TEST_F(FilesTest, AShortFileAfterAFullOneShowsOnlyItself) {
  WriteFile("long", std::string(2399, 'L'));
  WriteFile("short", "ss\x1Azz");
  con.Press(CtrlL);
  con.Line("long");
  con.Press(CtrlL);
  con.Line("short");
  RunEditor();
  EXPECT_EQ(TextChar(1, 1), 's');
  EXPECT_EQ(TextAttr(1, 1), 's');
  for (int cell = 1; cell < 1200; cell++) {
    ASSERT_EQ(TextChar(cell / 60 + 1, cell % 60 + 1), 0) << cell;
    ASSERT_EQ(TextAttr(cell / 60 + 1, cell % 60 + 1), 0) << cell;
  }
  for (int n = 2; n < 2399; n++) ASSERT_EQ(qw::Page(qw::WorkPage)[n], 0) << n;
  // Saved again, it is the short file's page and nothing of the long one.
  con.Line("again");
  Play([] { qw::Save(); });
  EXPECT_EQ(ReadFile("again"), "ss" + std::string(2397, '\0'));
}

// The message is shown for as long as Save's, then the box goes and the
// text area is as it was: the box never becomes part of the page.
TEST_F(FilesTest, MissingFileIsNotFoundThenTheTextComesBack) {
  con.Type("abc");
  RunEditor();
  std::string before = qwtest::TextAreaImage();
  con.Line("nothere");
  ASSERT_FALSE(Play([] { qw::Load(); }).outOfKeys);
  const Shot* shot = ShotOf(900);
  ASSERT_NE(shot, nullptr);
  // Written through standard output: it takes the box's black on green.
  EXPECT_EQ(ShotText(*shot, 19, 11, 14), "File not found");
  EXPECT_EQ(ShotAttr(*shot, 19, 11), 0x20);
  EXPECT_EQ(ShotText(*shot, 23, 10, 17), "Enter File Name :");
  EXPECT_EQ(ShotChar(*shot, 18, 9), 0xC9);
  EXPECT_EQ(ShotOf(500), nullptr);  // no "Opening" wait
  EXPECT_EQ(qwtest::TextAreaImage(), before);
  EXPECT_EQ(TextAt(24, 3, 10), "NONAME.TXT");
  EXPECT_EQ(qw::Page(qw::WorkPage)[0], 'a');
  EXPECT_EQ(qw::Page(qw::LoadPage)[0], 0);
  // Saved now, the page holds no trace of the box.
  con.Line("after");
  Play([] { qw::Save(); });
  EXPECT_EQ(ReadFile("after"),
            qw::EncodePageFile(reinterpret_cast<const unsigned char*>(before.data())));
}

TEST_F(FilesTest, FailedLoadLeavesTheAttributeGreenAndTheOldName) {
  RunEditor();
  con.Line("one");
  Play([] { qw::Save(); });
  con.Line("missing");
  Play([] { qw::Load(); });
  EXPECT_EQ(qw::Con.attr, 0x2F);
  EXPECT_EQ(qw::Con.cursorType, 2);
  EXPECT_EQ(qw::Con.winLeft, 1);
  EXPECT_EQ(qw::Con.winBottom, 25);
  EXPECT_EQ(TextAt(24, 3, 14), Slot("ONE"));
}

// Anything but a regular file is not a page file: no wait on a FIFO's
// writer, no reading of a directory.
TEST_F(FilesTest, LoadOfADirectoryOrAFifoIsNotFoundWithoutBlocking) {
  ASSERT_EQ(mkdir("adir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(symlink("fifo", "tofifo"), 0);
  for (const char* name : {"adir", "fifo", "tofifo", "/dev/null", "."}) {
    qwtest::ResetAll(con);
    con.shots.clear();
    con.Press(CtrlL);
    con.Line(name);
    alarm(20);  // a blocked open ends the test process
    ASSERT_TRUE(RunEditor().outOfKeys) << name;
    alarm(0);
    ASSERT_EQ(con.shots.size(), 1u) << name;
    EXPECT_EQ(ShotText(con.shots[0], 19, 11, 14), "File not found") << name;
    EXPECT_EQ(TextAt(24, 3, 10), "NONAME.TXT") << name;
  }
}

TEST_F(FilesTest, NameSlotAfterATwelveThenAOneCharacterName) {
  con.Press(CtrlS);
  con.Line("abcdefgh.ijk");
  con.Press(CtrlS);
  con.Line("x");
  RunEditor();
  // The blank after the long name, at column 36, is left standing.
  std::string expect = "X " + std::string(10, '\xCD') + " " + std::string(10, '\xCD');
  EXPECT_EQ(TextAt(24, 3, 23), expect);
  EXPECT_EQ(CharAt(36, 3), ' ');
  EXPECT_EQ(AttrAt(36, 3), 0x06);
  EXPECT_EQ(CharAt(47, 3), 0xCD);  // the frame beyond is untouched
  EXPECT_TRUE(std::filesystem::is_regular_file("abcdefgh.ijk"));
  EXPECT_TRUE(std::filesystem::is_regular_file("x"));
}

TEST_F(FilesTest, LowerCaseNameCreatesTheFileAsTyped) {
  con.Press(CtrlS);
  con.Line("lower.pg");
  RunEditor();
  EXPECT_EQ(Entries(), std::vector<std::string>{"lower.pg"});
  EXPECT_EQ(TextAt(24, 3, 19), Slot("LOWER.PG"));
}

// A name takes its whole line: the second word is dropped and the next
// dialog asks for a name of its own.
TEST_F(FilesTest, TwoWordsSaveUnderTheFirstAndDropTheSecond) {
  WriteFile("second", "zz");
  con.Type("q");
  con.Press(CtrlS);
  con.Line("first second");
  con.Press(CtrlL);
  con.Line("first");
  ASSERT_TRUE(RunEditor().outOfKeys);
  EXPECT_EQ(ReadFile("first").substr(0, 2), "q\x0F");
  EXPECT_EQ(ReadFile("second"), "zz");
  EXPECT_EQ(TextChar(1, 1), 'q');
  EXPECT_EQ(TextAt(24, 3, 16), Slot("FIRST"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"first", "second"}));
}

// A refused name drops the rest of its line too, and the question comes
// again.
TEST_F(FilesTest, ARefusedNameDropsTheRestOfItsLine) {
  con.Type("q");
  con.Press(CtrlS);
  con.Line("thirteen.char other");
  con.Line("third");
  ASSERT_TRUE(RunEditor().outOfKeys);
  EXPECT_EQ(con.beeps, 1);
  EXPECT_EQ(Entries(), std::vector<std::string>{"third"});
}

TEST_F(FilesTest, ThirteenCharacterNamesAreRefusedWithABeepAndAskedAgain) {
  WriteFile("twelve.chars", "ok");
  con.Press(CtrlS);
  con.Line("thirteen.char");
  con.Line("good");
  con.Press(CtrlL);
  con.Line(std::string(127, 'n'));  // as long as a line can be
  con.Line("twelve.chars");
  ASSERT_TRUE(RunEditor().outOfKeys);
  EXPECT_EQ(con.beeps, 2);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"good", "twelve.chars"}));
  EXPECT_EQ(TextChar(1, 1), 'o');
  EXPECT_EQ(TextAt(24, 3, 23), Slot("TWELVE.CHARS"));
}

TEST_F(FilesTest, RefusedNameDrawsTheDialogAgainWithoutANewCapture) {
  con.Type("keep");
  RunEditor();
  con.Line("thirteen.char");
  con.Line("k");
  Play([] { qw::Save(); });
  // The page saved and put back is the text area before the first dialog.
  EXPECT_EQ(ReadFile("k").substr(0, 8),
            "k\x0F"
            "e\x0F"
            "e\x0F"
            "p\x0F");
  EXPECT_EQ(TextChar(1, 1), 'k');
  EXPECT_NE(CharAt(18, 9), 0xC9);
}

TEST_F(FilesTest, SaveKeepsThePermissionBitsAndFollowsASymbolicLink) {
  WriteFile("real.pg", "old");
  ASSERT_EQ(chmod("real.pg", 0640), 0);
  ASSERT_EQ(symlink("real.pg", "link"), 0);
  ASSERT_EQ(symlink("made.pg", "dangling"), 0);
  con.Type("new");
  con.Press(CtrlS);
  con.Line("link");
  con.Press(CtrlS);
  con.Line("dangling");
  ASSERT_TRUE(RunEditor().outOfKeys);
  EXPECT_EQ(ReadFile("real.pg").substr(0, 6),
            "n\x0F"
            "e\x0F"
            "w\x0F");
  EXPECT_EQ(ReadFile("made.pg"), ReadFile("real.pg"));
  struct stat st;
  ASSERT_EQ(lstat("link", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("real.pg", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A new file gets the usual mode for the umask.
  mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat("made.pg", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling", "link", "made.pg", "real.pg"}));
}

}  // namespace
