// Every failed Save and Load shows its fixed message on the screen and adds
// a line with its reason to the report after the end.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files/filetest.h"
#include "rescue/rescue.h"
#include "support/report.h"
#include "support/unprivileged.h"

namespace {

using namespace filetest;
namespace kw = qw::kw;

using qwtest::ReportText;

class FailureReport : public FilesTest {
 protected:
  // The dialog's message during its wait, at the place each one has.
  std::string Message(bool save) const {
    const Shot* s = ShotOf(900);
    if (s == nullptr) return "(no message)";
    return save ? ShotText(*s, 21, 12, 15) : ShotText(*s, 19, 11, 14);
  }
};

TEST_F(FailureReport, EachFailedSaveOrLoadIsOneLineWithItsReason) {
  ASSERT_EQ(mkdir("adir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  struct Case {
    bool save;
    const char* name;
    std::string message, line;
  };
  const Case cases[] = {
      {true, "nodir/a.pg", "File not saved ",
       "quillwright: nodir/a.pg not saved: No such file or directory\n"},
      {false, "missing.pg", "File not found",
       "quillwright: missing.pg not loaded: No such file or directory\n"},
      {false, "adir", "File not found", "quillwright: adir not loaded: Is a directory\n"},
      {false, "fifo", "File not found", "quillwright: fifo not loaded: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qwtest::ResetAll(con);
    con.shots.clear();
    con.Press(c.save ? CtrlS : CtrlL);
    con.Line(c.name);
    ASSERT_TRUE(RunEditor().outOfKeys);
    EXPECT_EQ(Message(c.save), c.message);  // the screen keeps its fixed text
    EXPECT_EQ(ReportText(), c.line);
    EXPECT_EQ(ReportText(), "");  // once
  }
  // A save that succeeds adds nothing.
  qwtest::ResetAll(con);
  con.Press(CtrlS);
  con.Line("good.pg");
  ASSERT_TRUE(RunEditor().outOfKeys);
  EXPECT_EQ(ReportText(), "");
}

TEST_F(FailureReport, AFullFileAndAForbiddenDirectoryAreTold) {
  con.Type("big");
  con.Press(CtrlS);
  con.Line("big.pg");
  WithFileSizeLimit(100, [&] { ASSERT_TRUE(RunEditor().outOfKeys); });
  EXPECT_EQ(Message(true), "File not saved ");
  EXPECT_EQ(ReportText(), "quillwright: big.pg not saved: File too large\n");

  // A directory the user may not write into (root would write anyway: the
  // save runs as a user who is not).
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir("locked", 0555), 0);
  qwtest::Unprivileged child = qwtest::RunUnprivileged([&](int fd) {
    qwtest::ResetAll(con);
    con.shots.clear();
    con.Press(CtrlS);
    con.Line("locked/x.pg");
    RunEditor();
    std::string said = Message(true) + "|" + ReportText();
    if (write(fd, said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(1);
  });
  ASSERT_TRUE(child.ran) << child.said;
  EXPECT_EQ(child.said, "File not saved |quillwright: locked/x.pg not saved: Permission denied\n");
}

}  // namespace
