// New and Print through the editor.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/loop.h"
#include "clipboard/clipboard.h"
#include "editor/state.h"
#include "files/files.h"
#include "files/filetest.h"
#include "files/pagecodec.h"
#include "rescue/rescue.h"
#include "support/typed.h"

namespace {

using qwtest::Typed;

using namespace filetest;
namespace kw = qw::kw;

// ---------------------------------------------------------------- New

class NewPage : public FilesTest {
 protected:
  // Start the editor with some typing, up to the end of the keys.
  void StartWith(const std::string& text) {
    con.Type(text);
    RunEditor();
  }
  // Run New; true when it asked (it then waited for an answer that was
  // not there).
  bool NewAsks() {
    bool asked = Play([] { qw::New(); }).outOfKeys;
    if (asked) {
      EXPECT_EQ(TextAt(19, 10, 28), "File Not Saved, save (Y/N) ?");
      EXPECT_EQ(AttrAt(19, 10), 0x2F);
    }
    return asked;
  }
  void ExpectClearedPage() {
    for (int n = 0; n < qw::PageBytes; n++) ASSERT_EQ(qw::Page(qw::WorkPage)[n], 0x20) << n;
    for (int row = 1; row <= 20; row++)
      for (int col = 1; col <= 60; col++) {
        ASSERT_EQ(TextChar(row, col), ' ');
        ASSERT_EQ(TextAttr(row, col), 0x06);
      }
    EXPECT_EQ(TextAt(24, 3, 21), Slot("NONAME.TXT"));
    EXPECT_EQ(AttrAt(24, 3), 0x06);
    EXPECT_EQ(qw::CurRow, 1);
    EXPECT_EQ(qw::CurCol, 1);
    EXPECT_EQ(qw::RowMax, 1);
    for (int r = 0; r < 20; r++) EXPECT_EQ(qw::ColMax[r], 1);
    EXPECT_EQ(qw::Con.cursorType, 0);
    EXPECT_EQ(qw::Con.winLeft, 1);
    EXPECT_EQ(qw::Con.winBottom, 25);
    EXPECT_EQ(AttrAt(66, 6), 0x75);  // File marked in the main panel
    EXPECT_EQ(qw::Con.attr, 0x75);
  }
};

TEST_F(NewPage, AsksExactlyWhenThePageDiffersFromTheOneBegun) {
  RunEditor();
  EXPECT_FALSE(NewAsks());  // nothing typed since start-up
  ExpectClearedPage();

  qwtest::ResetAll(con);
  StartWith("a");
  EXPECT_TRUE(NewAsks());

  // The page New begins is the new reference: a second New asks nothing.
  qwtest::ResetAll(con);
  StartWith("a");
  con.Line("n");
  ASSERT_FALSE(Play([] { qw::New(); }).outOfKeys);
  EXPECT_FALSE(NewAsks());
}

// Print, Copy and a failed Save change nothing on the page, so the work they
// leave is as unsaved as before.
TEST_F(NewPage, AfterPrintCopyOrAFailedSaveItStillAsks) {
  StartWith("abc");
  setenv("QUILLWRIGHT_PRINTER", (dir + "/out").c_str(), 1);
  Play([] { qw::Print(); });
  unsetenv("QUILLWRIGHT_PRINTER");
  EXPECT_TRUE(NewAsks());

  qwtest::ResetAll(con);
  StartWith("abc");
  con.Line("2");
  Play([] { qw::Copy(); });
  EXPECT_TRUE(NewAsks());

  qwtest::ResetAll(con);
  StartWith("abc");
  con.Line("nodir/x.pg");
  Play([] { qw::Save(); });
  EXPECT_EQ(ShotText(*ShotOf(900), 21, 12, 15), "File not saved ");
  EXPECT_TRUE(NewAsks());
}

// Yes starts a Save; when that Save fails, the page is not cleared.
TEST_F(NewPage, YesWhoseSaveFailsLeavesThePage) {
  StartWith("precious");
  std::string before = qwtest::TextAreaImage();
  std::string work(reinterpret_cast<const char*>(qw::Page(qw::WorkPage)), 2400);
  con.Line("y");
  con.Line("nodir/x.pg");
  ASSERT_FALSE(Play([] { qw::New(); }).outOfKeys);
  EXPECT_EQ(qwtest::TextAreaImage(), before);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(qw::Page(qw::WorkPage)), 2400), work);
  EXPECT_EQ(qw::CurCol, 9);
  EXPECT_EQ(qw::Con.cursorType, 0);
  EXPECT_EQ(AttrAt(66, 6), 0x75);  // File marked in the main panel, as after any New
  EXPECT_TRUE(NewAsks());          // still unsaved
}

TEST_F(NewPage, AnswerOtherThanYesClearsWithoutSaving) {
  for (const char* answer : {"n", "N", "x", "q yes"}) {
    qwtest::ResetAll(con);
    StartWith("some text");
    con.Line(answer);
    ASSERT_FALSE(Play([] { qw::New(); }).outOfKeys) << answer;
    ExpectClearedPage();
    EXPECT_TRUE(Entries().empty()) << answer;
  }
}

TEST_F(NewPage, YesSavesTheDocumentWithoutTheDialogThenClears) {
  StartWith("keep me");
  std::string before = qwtest::TextAreaImage();
  con.Line("y");
  con.Line("kept");
  ASSERT_FALSE(Play([] { qw::New(); }).outOfKeys);
  EXPECT_EQ(ReadFile("kept"),
            qw::EncodePageFile(reinterpret_cast<const unsigned char*>(before.data())));
  EXPECT_EQ(ShotText(*ShotOf(900), 21, 12, 11), "File Saved ");
  ExpectClearedPage();
}

// The answer takes its whole line: "yes" is a yes, and Save then asks for
// the name.
TEST_F(NewPage, AnsweringYesSavesOnlyAfterSaveAskedForTheName) {
  StartWith("abc");
  con.Line("yes");
  con.Line("named");
  ASSERT_FALSE(Play([] { qw::New(); }).outOfKeys);
  EXPECT_EQ(Entries(), std::vector<std::string>{"named"});
  EXPECT_EQ(ReadFile("named").substr(0, 2), "a\x0F");
  ExpectClearedPage();
}

TEST_F(NewPage, RightAfterASaveNothingIsAsked) {
  StartWith("abc");
  con.Line("s");
  Play([] { qw::Save(); });
  EXPECT_FALSE(NewAsks());
  ExpectClearedPage();
}

TEST_F(NewPage, AfterALoadItAsksOnlyOnceThePageChanged) {
  WriteFile("other", "xyz");
  StartWith("abc");
  con.Line("s");
  Play([] { qw::Save(); });
  con.Line("other");
  Play([] { qw::Load(); });
  EXPECT_FALSE(NewAsks());
  // Typing into the loaded page makes it unsaved.
  qwtest::ResetAll(con);
  StartWith("abc");
  con.Line("other");
  Play([] { qw::Load(); });
  con.Type("q");
  Play([] { qw::main(); });
  EXPECT_TRUE(NewAsks());
}

TEST_F(NewPage, AfterNewTheFirstInsertShowsTheWorkingPageInBlackOnGreen) {
  StartWith("abc");
  con.Line("n");
  Play([] { qw::New(); });
  EXPECT_EQ(TextAttr(10, 30), 0x06);
  // The editing loop again (its start-up leaves the pages alone), then an
  // insertion: the whole working page is put on the screen.
  con.Press(kw::Insert);
  con.Type("z");
  Play([] { qw::main(); });
  EXPECT_EQ(TextChar(1, 1), 'z');
  EXPECT_EQ(TextAttr(1, 1), 0x0F);
  EXPECT_EQ(TextChar(1, 2), ' ');
  EXPECT_EQ(TextAttr(1, 2), 0x20);
  EXPECT_EQ(TextAttr(10, 30), 0x20);
  EXPECT_EQ(TextAttr(20, 60), 0x20);
}

// ---------------------------------------------------------------- Print

class PrintPage : public FilesTest {
 protected:
  std::string out;
  void SetUp() override {
    FilesTest::SetUp();
    out = dir + "/printer.out";
    setenv("QUILLWRIGHT_PRINTER", out.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILLWRIGHT_PRINTER");
    FilesTest::TearDown();
  }
  // The text area's characters as the printer must receive them.
  static std::string Expected() {
    std::string e = "\r\n\r\n";
    for (int row = 1; row <= 20; row++) {
      e += "\r\n\t";
      for (int col = 1; col <= 60; col++) {
        unsigned char c = TextChar(row, col);
        if (c == 0x0A) e += '\r';
        e += static_cast<char>(c);
      }
    }
    return e;
  }
};

TEST_F(PrintPage, CtrlVAppendsTheExactBytesToThePrinterFile) {
  WriteFile(out, "before|");
  con.Type("Hello printer");
  con.Press(kw::Enter);
  con.Type("row two");
  con.Press(CtrlV);
  con.Press(kw::Esc);
  ASSERT_TRUE(RunEditor().exited);
  std::string e =
      "\r\n\r\n\r\n\tHello printer" + std::string(47, ' ') + "\r\n\trow two" + std::string(53, ' ');
  for (int row = 3; row <= 20; row++) e += "\r\n\t" + std::string(60, ' ');
  EXPECT_EQ(ReadFile(out), "before|" + e);
  // One wait of no time, to show "Opening printer"; no failure's wait.
  ASSERT_EQ(con.shots.size(), 1u);
  EXPECT_EQ(con.shots[0].ms, 0u);
}

TEST_F(PrintPage, EveryCharacterByteGoesOutAndNothingChanges) {
  con.Type("abc");
  RunEditor();
  // Cells no key can type: NUL, a line feed, box drawing, 0xFF.
  qw::Con.cells[3][3][0] = 0x00;
  qw::Con.cells[4][10][0] = 0x0A;
  qw::Con.cells[5][62][0] = 0xCD;
  qw::Con.cells[22][62][0] = 0xFF;
  std::string area = qwtest::TextAreaImage();
  std::string work(reinterpret_cast<const char*>(qw::Page(qw::WorkPage)), 2400);
  std::int16_t row = qw::CurRow, col = qw::CurCol;
  std::string expect = Expected();
  ASSERT_FALSE(Play([] { qw::Print(); }).outOfKeys);
  ASSERT_FALSE(Play([] { qw::Print(); }).outOfKeys);
  EXPECT_EQ(ReadFile(out), expect + expect);
  EXPECT_EQ(ReadFile(out).substr(0, 7), std::string("\r\n\r\n\r\n\t"));
  EXPECT_EQ(qwtest::TextAreaImage(), area);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(qw::Page(qw::WorkPage)), 2400), work);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(qw::Page(qw::DialogPage)), 2400), area);
  EXPECT_EQ(qw::CurRow, row);
  EXPECT_EQ(qw::CurCol, col);
  EXPECT_EQ(qw::Con.cursorType, 2);
  EXPECT_EQ(qw::Con.winLeft, 1);
  EXPECT_EQ(qw::Con.winRight, 80);
}

// The printer not ready: the two messages, a wait, then one key; the box
// stays until the text area is next redrawn.
class PrinterNotReady : public PrintPage {
 protected:
  void ExpectNotReady() {
    con.Press(Typed('a'));  // the key that continues
    con.Press(Typed('z'));  // left for the caller
    std::string before = qwtest::TextAreaImage();
    ASSERT_FALSE(Play([] { qw::Print(); }).outOfKeys);
    const Shot* s = ShotOf(900);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ShotText(*s, 20, 10, 15), "Opening printer");
    EXPECT_EQ(ShotText(*s, 20, 11, 18), "Printer not ready ");
    EXPECT_EQ(ShotAttr(*s, 20, 11), 0x2F);
    EXPECT_EQ(ShotText(*s, 20, 12, 25), "Press any key to continue");
    EXPECT_EQ(ShotAttr(*s, 44, 12), 0x2F);
    EXPECT_EQ(con.keys.size(), 1u);  // exactly one key taken
    // Once the key is pressed the box goes and the text is back.
    EXPECT_EQ(qwtest::TextAreaImage(), before);
    EXPECT_EQ(qw::Con.winLeft, 1);
    EXPECT_EQ(qw::Con.winBottom, 25);
    EXPECT_EQ(qw::Con.cursorType, 2);
  }
  // A stand-in for lp in a directory of its own, alone on PATH.
  void FakeLp(const std::string& script) {
    ASSERT_EQ(mkdir("bin", 0755), 0);
    WriteFile("bin/lp", "#!/bin/sh\n" + script);
    ASSERT_EQ(chmod("bin/lp", 0755), 0);
    if (!oldPath) {
      const char* path = std::getenv("PATH");
      oldPath = path ? path : "";
    }
    setenv("PATH", (dir + "/bin:/bin:/usr/bin").c_str(), 1);
    unsetenv("QUILLWRIGHT_PRINTER");
  }
  void RestorePath() {
    if (oldPath && !oldPath->empty()) setenv("PATH", oldPath->c_str(), 1);
  }
  void TearDown() override {
    RestorePath();
    PrintPage::TearDown();
  }
  std::optional<std::string> oldPath;
};

// Every printer that cannot take the page, each set up once the editor has
// started; the report after the end says why, in one line.
TEST_F(PrinterNotReady, WhenThePrinterCannotTakeThePage) {
  struct Case {
    const char* what;
    std::function<void()> printer;
    std::string reason;  // the report's line begins with "printing failed: " and this
  };
  const Case cases[] = {
      {"a printer file that cannot be opened",
       [&] { setenv("QUILLWRIGHT_PRINTER", (dir + "/nodir/out").c_str(), 1); },
       dir + "/nodir/out: No such file or directory\n"},
      {"a printer name that is a directory", [&] { setenv("QUILLWRIGHT_PRINTER", dir.c_str(), 1); },
       dir + ": Is a directory\n"},
      {"a FIFO nobody reads, not waited for",
       [&] {
         ASSERT_EQ(mkfifo("fifo", 0644), 0);
         setenv("QUILLWRIGHT_PRINTER", (dir + "/fifo").c_str(), 1);
       },
       dir + "/fifo: No such device or address\n"},
      {"a write that fails", [] { setenv("QUILLWRIGHT_PRINTER", "/dev/full", 1); },
       "/dev/full: No space left on device\n"},
      {"lp ending with an error", [&] { FakeLp("cat > /dev/null\nexit 1\n"); },
       "lp: ended with status 1\n"},
      {"lp saying why",
       [&] {
         FakeLp(
             "cat > /dev/null\necho >&2\necho 'lp: No default destination' >&2\n"
             "echo 'second line' >&2\nexit 1\n");
       },
       "lp: No default destination\n"},
      {"no lp",
       [&] {
         FakeLp("exit 0\n");
         ASSERT_EQ(unlink("bin/lp"), 0);
         setenv("PATH", (dir + "/bin").c_str(), 1);  // not the system's either
       },
       "lp: No such file or directory\n"},
      {"lp going away without reading", [&] { FakeLp("exec 0<&-\nexit 1\n"); }, "lp: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As in a test of its own: a fresh editor, the printer file, PATH and
    // the directory as at the start.
    con.keys.clear();
    con.shots.clear();
    qwtest::ResetAll(con);
    setenv("QUILLWRIGHT_PRINTER", out.c_str(), 1);
    RestorePath();
    std::error_code ec;
    for (const char* name : {"bin", "fifo"}) std::filesystem::remove_all(name, ec);
    RunEditor();
    c.printer();
    alarm(20);  // a blocked open ends the test process
    ExpectNotReady();
    alarm(0);
    ASSERT_EQ(qw::rescue::NoteCount(), 1);
    EXPECT_EQ(
        (qw::rescue::NoteText(0) + std::string("\n")).rfind("printing failed: " + c.reason, 0), 0u)
        << qw::rescue::NoteText(0);
  }
}

TEST_F(PrinterNotReady, OtherwiseLpGetsTheLinesAsUtf8) {
  con.Type("Lp page");
  RunEditor();
  qw::Con.cells[4][3][0] = 0xC9;  // text-area row 2, column 1
  qw::Con.cells[4][4][0] = 0x00;
  qw::Con.cells[4][5][0] = 0x82;
  FakeLp("printf '%s|' \"$@\" > args\ncat > got\n");
  ASSERT_FALSE(Play([] { qw::Print(); }).outOfKeys);
  ASSERT_EQ(con.shots.size(), 1u);  // "Opening printer" shown; no failure's wait
  EXPECT_EQ(con.shots[0].ms, 0u);
  EXPECT_EQ(ReadFile("args"), "-o|document-format=text/plain|");
  std::string e =
      "\n\n\n\tLp page" + std::string(53, ' ') + "\n\t\u2554 \u00E9" + std::string(57, ' ');
  for (int row = 3; row <= 20; row++) e += "\n\t" + std::string(60, ' ');
  EXPECT_EQ(ReadFile("got"), e);
  EXPECT_NE(CharAt(18, 9), 0xC9);  // the box is gone
}

}  // namespace
