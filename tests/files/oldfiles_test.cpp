// The old contents of files a save replaced: a file that does not hold what
// this run last loaded from or saved to it keeps them in the state
// directory as NAME-YYYYMMDD-HHMMSS-PID.old (the newest twenty of those
// stay), named in the report; and a write in place, which signals that end
// the program wait for, keeps them there until it is done, so that one cut
// short by SIGKILL is named at the next start.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <regex>

#include "files/filetest.h"
#include "files/oldfiles.h"
#include "files/pagecodec.h"
#include "files/pagefile.h"
#include "files/statedir.h"
#include "rescue/rescue.h"
#include "support/report.h"

namespace {

using namespace filetest;
namespace kw = qw::kw;
namespace fs = std::filesystem;

TEST(OldFileName, IsExactlyTheCopiesPatternEndingInOld) {
  const std::pair<const char*, long long> cases[] = {
      {"notes.txt-20240101-120000-42.old", 20240101120000LL},
      {"a-20240101-120000-42-3.old", 20240101120000LL},
      {"report-20240101-120000-final.old", -1},
      {"a-20240101-120000-42-1.old", -1},  // an attempt's number begins at 2
      {"a-20240101-120000-42-07.old", -1},
      {"-20240101-120000-42.old", -1},  // no name
      {"a-2024010-120000-42.old", -1},
      {"a-20240101-120000-.old", -1},
      {"a-20240101-120000-42.pg", -1},
      {".a-20240101-120000-42.old", -1},
      {"x.old", -1},
  };
  for (const auto& [name, stamp] : cases) {
    long long got = -1;
    EXPECT_EQ(qw::IsOldFileName(name, got), stamp >= 0) << name;
    if (stamp >= 0) {
      EXPECT_EQ(got, stamp) << name;
    }
  }
  std::string made = qw::OldFileName("notes.txt", 1);
  long long stamp;
  EXPECT_TRUE(std::regex_match(
      made, std::regex("notes\\.txt-20[0-9]{6}-[0-9]{6}-" + std::to_string(getpid()) + "\\.old")))
      << made;
  EXPECT_TRUE(qw::IsOldFileName(made, stamp));
  EXPECT_TRUE(qw::IsOldFileName(qw::OldFileName("notes.txt", 2), stamp));
}

class OldFiles : public FilesTest {
 protected:
  std::optional<std::string> saved[3];
  static constexpr const char* Vars[3] = {"XDG_STATE_HOME", "HOME", "TMPDIR"};
  void SetUp() override {
    FilesTest::SetUp();
    for (int n = 0; n < 3; ++n)
      if (const char* v = std::getenv(Vars[n])) saved[n] = v;
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  }
  void TearDown() override {
    for (int n = 0; n < 3; ++n) {
      if (saved[n])
        setenv(Vars[n], saved[n]->c_str(), 1);
      else
        unsetenv(Vars[n]);
    }
    qw::SetInPlaceHook(nullptr);
    FilesTest::TearDown();
  }
  std::string Kept() const { return dir + "/state/quillwright"; }
  // The .old files kept, oldest name first.
  std::vector<std::string> OldNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Kept(), ec)) {
      long long stamp;
      if (qw::IsOldFileName(e.path().filename().string(), stamp))
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  std::string Report() { return qwtest::ReportText(); }
  // Type `text` and save it as `name`; the Save box's answer.
  std::string TypeAndSave(const std::string& text, const std::string& name) {
    con.shots.clear();
    con.Type(text);
    con.Press(CtrlS);
    con.Line(name);
    RunEditor();
    const Shot* s = ShotOf(900);
    return s ? ShotText(*s, 21, 12, 15) : "(no answer)";
  }
  // The page file of the page on the screen.
  static std::string ShownPageFile() {
    std::string page = qwtest::TextAreaImage();
    return qw::EncodePageFile(reinterpret_cast<const unsigned char*>(page.data()));
  }
};

const std::string Saved = "File Saved     ";

TEST_F(OldFiles, ASaveOverAFileThisRunDidNotWriteKeepsItsOldContents) {
  WriteFile("notes.txt", "my notes");
  EXPECT_EQ(TypeAndSave("a page", "notes.txt"), Saved);
  EXPECT_EQ(ReadFile("notes.txt"), ShownPageFile());
  std::vector<std::string> names = OldNames();
  ASSERT_EQ(names.size(), 1u);
  std::string kept = Kept() + "/" + names[0];
  EXPECT_EQ(names[0].rfind("notes.txt-", 0), 0u) << names[0];
  EXPECT_EQ(ReadFile(kept), "my notes");
  EXPECT_EQ(Mode(kept), 0600u);
  EXPECT_EQ(Report(), "quillwright: the old contents of notes.txt are kept in " + kept + "\n");

  // The same page saved again under the same name, and a changed one: the
  // file holds what this run saved, so nothing more is kept.
  EXPECT_EQ(TypeAndSave("", "notes.txt"), Saved);
  EXPECT_EQ(TypeAndSave(" more", "notes.txt"), Saved);
  EXPECT_EQ(OldNames(), names);
  EXPECT_EQ(Report(), "");

  // Changed by someone else since: kept again.
  WriteFile("notes.txt", "theirs");
  EXPECT_EQ(TypeAndSave("!", "./notes.txt"), Saved);
  std::vector<std::string> now = OldNames();
  ASSERT_EQ(now.size(), 2u);
  now.erase(std::find(now.begin(), now.end(), names[0]));
  EXPECT_EQ(ReadFile(Kept() + "/" + now[0]), "theirs");
}

TEST_F(OldFiles, ASaveOverTheFileItLoadedKeepsNothing) {
  WriteFile("page.pg", "hi");
  con.Press(CtrlL);
  con.Line("page.pg");
  RunEditor();
  EXPECT_EQ(TypeAndSave("x", "page.pg"), Saved);
  EXPECT_EQ(ReadFile("page.pg"), ShownPageFile());
  EXPECT_TRUE(OldNames().empty());
  // A file with a second name is written in place: its copy, made while it
  // is written, goes too.
  ASSERT_EQ(link("page.pg", "other"), 0);
  EXPECT_EQ(TypeAndSave("y", "page.pg"), Saved);
  EXPECT_EQ(ReadFile("other"), ShownPageFile());
  EXPECT_TRUE(fs::is_empty(Kept()));
  EXPECT_EQ(Report(), "");
}

// The .old files are pruned among themselves by the time in their names,
// the newest twenty kept; the recovery copies and look-alike names are not
// theirs to touch.
TEST_F(OldFiles, TheNewestTwentyStayByTheTimeInTheirNames) {
  RunEditor();  // makes the directory
  for (int n = 0; n < 25; ++n) {
    // Later names, earlier modification times.
    std::string name = Kept() + "/f-2020010" + std::to_string(1 + n / 10) + "-00000" +
                       std::to_string(n % 10) + "-1.old";
    WriteFile(name, "old");
    struct timespec times[2] = {{1900000000 - n, 0}, {1900000000 - n, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  }
  const std::vector<std::string> others = {"f-20190101-000000-1.pg", "report-20190101-000000-x.old",
                                           "mine.old"};
  for (const std::string& o : others) WriteFile(Kept() + "/" + o, "keep");
  WriteFile("theirs", "theirs");
  EXPECT_EQ(TypeAndSave("x", "theirs"), Saved);
  std::vector<std::string> names = OldNames();
  ASSERT_EQ(names.size(), 20u);
  // The one just kept (named today) and the 19 latest of the 25.
  EXPECT_EQ(names.front(), "f-20200101-000006-1.old");
  EXPECT_EQ(names.back().rfind("theirs-", 0), 0u);
  for (const std::string& o : others) EXPECT_EQ(ReadFile(Kept() + "/" + o), "keep") << o;
}

// With no place to keep the old contents in, the file is not replaced.
TEST_F(OldFiles, NoPlaceForTheOldContentsNoSave) {
  WriteFile("afile", "x");
  for (const char* v : Vars) setenv(v, (dir + "/afile").c_str(), 1);
  WriteFile("notes.txt", "my notes");
  EXPECT_EQ(TypeAndSave("a page", "notes.txt"), "File not saved ");
  EXPECT_EQ(ReadFile("notes.txt"), "my notes");
  // A new file replaces nothing, and is saved.
  EXPECT_EQ(TypeAndSave("", "new.pg"), Saved);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"afile", "new.pg", "notes.txt"}));
}

// --- a write in place cut short ----------------------------------------------

// The old contents: longer than the new page, so that a write cut short
// shows their tail.
const std::string OldContents(6000, 'o');

class InPlace : public OldFiles {
 protected:
  void SetUp() override {
    OldFiles::SetUp();
    WriteFile("page", OldContents);
    ASSERT_EQ(link("page", "other"), 0);  // written in place
  }
  // Run a save of a typed page as "page" in a child, with `hook` in the
  // middle of the write; how the child ended, and the page it saved.
  int SaveInChild(void (*hook)(int), std::string& page) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      qw::SetInPlaceHook(hook);
      con.Type("a new page");
      con.Press(CtrlS);
      con.Line("page");
      RunEditor();
      std::string p = ShownPageFile();
      _exit(write(fds[1], p.data(), p.size()) == static_cast<ssize_t>(p.size()) ? 0 : 1);
    }
    close(fds[1]);
    page.clear();
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) page.append(buf, n);
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
  }
  // What NameInterruptedSaves writes.
  std::string Named() {
    std::string path = dir + "/named";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string state;
    if (qw::RecoveryDirectory(state)) qw::NameInterruptedSaves(state, fd);
    ::close(fd);
    return ReadFile(path);
  }
};

// SIGTERM in the middle of the write waits for its end: the file is the
// new page whole, under both names, and what is kept is kept for good.
TEST_F(InPlace, ASignalInTheMiddleWaitsForTheEnd) {
  std::string page;
  int status = SaveInChild([](int) { raise(SIGTERM); }, page);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  std::string saved = ReadFile("page");
  EXPECT_EQ(saved.size(), 2399u);  // the page has no line feed to stretch it
  EXPECT_EQ(saved.substr(0, 2), "a\x0F");
  EXPECT_EQ(saved.find('o'), std::string::npos) << "the old tail is left";
  EXPECT_EQ(ReadFile("other"), saved);
  // The old contents (a file this run had not written) stay, no longer
  // marked as a save's: nothing is named at the next start.
  std::vector<std::string> names = OldNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(ReadFile(Kept() + "/" + names[0]), OldContents);
  EXPECT_EQ(Mode(Kept() + "/" + names[0]), 0600u);
  EXPECT_EQ(Named(), "");
}

// SIGKILL cannot wait: the copy of the old contents, still marked, is named
// at the next start (once), unless a running save holds it.
TEST_F(InPlace, SigkillInTheMiddleLeavesTheOldContentsNamedAtTheNextStart) {
  std::string page;
  int status = SaveInChild([](int) { raise(SIGKILL); }, page);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  std::vector<std::string> names = OldNames();
  ASSERT_EQ(names.size(), 1u);
  std::string kept = Kept() + "/" + names[0];
  EXPECT_EQ(ReadFile(kept), OldContents);
  EXPECT_EQ(Mode(kept), 0400u);
  // A save still going on holds its lock: not named.
  int held = ::open(kept.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(Named(), "");
  close(held);
  EXPECT_EQ(Named(),
            "quillwright: a save was cut short; the old contents of the file it was "
            "writing are kept in " +
                kept + "\n");
  EXPECT_EQ(Mode(kept), 0600u);
  EXPECT_EQ(Named(), "");
}

// A write that fails and whose old contents cannot be put back (the file's
// descriptor swapped for one that takes nothing) keeps them, named in the
// report; one that fails and is put back keeps nothing.
TEST_F(InPlace, AFailedWriteNotPutBackKeepsTheOldContentsNamedInTheReport) {
  qw::SetInPlaceHook([](int fd) {
    int none = ::open("/dev/null", O_RDONLY);
    dup2(none, fd);
    close(none);
  });
  con.Type("a new page");
  con.Press(CtrlS);
  con.Line("page");
  RunEditor();
  const Shot* s = ShotOf(900);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ShotText(*s, 21, 12, 15), "File not saved ");
  std::vector<std::string> names = OldNames();
  ASSERT_EQ(names.size(), 1u);
  std::string kept = Kept() + "/" + names[0];
  EXPECT_EQ(ReadFile(kept), OldContents);
  EXPECT_EQ(Mode(kept), 0600u);
  EXPECT_EQ(Report(), "quillwright: the old contents of page are kept in " + kept +
                          "\nquillwright: page not saved: Invalid argument\n");
}

}  // namespace
