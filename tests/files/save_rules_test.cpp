// Whose files Save may write, and how: a file the user may not write is
// refused; hard links, a directory that takes no new file, and an owner or
// group a new file cannot be given make Save write the file in place,
// keeping a copy of the old contents until the write is done. The
// unprivileged cases run the editor in a child process as the user nobody
// (65534).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>

#include "files/filetest.h"
#include "support/unprivileged.h"

namespace {

using namespace filetest;
namespace kw = qw::kw;

class SaveRules : public FilesTest {
 protected:
  std::optional<std::string> oldState;
  bool hadState = false;

  void SetUp() override {
    FilesTest::SetUp();
    const char* state = std::getenv("XDG_STATE_HOME");
    hadState = state != nullptr;
    if (state) oldState = state;
    ASSERT_EQ(mkdir("state", 0755), 0);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    WriteFile("lfs", std::string(2399, '\n'));  // a page of 4798 bytes on disk
  }
  void TearDown() override {
    if (hadState) {
      setenv("XDG_STATE_HOME", oldState->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    FilesTest::TearDown();
  }

  // Queue: load "lfs" (a full page), save it as name, then Esc.
  void QueueSave(const std::string& name) {
    con.Press(CtrlL);
    con.Line("lfs");
    con.Press(CtrlS);
    con.Line(name);
    con.Press(kw::Esc);
  }
  // The Save dialog's answer, as it stood during its wait.
  std::string Answer() const {
    const Shot* s = ShotOf(900);
    return s ? ShotText(*s, 21, 12, 15) : std::string("(no answer)");
  }
  static std::string NotSaved() { return "File not saved "; }
  // The file a save of "lfs" writes.
  static std::string LfsPageFile() {
    std::string s;
    for (int n = 0; n < 2399; n++) s += "\r\n";
    return s;
  }
  // The old contents kept of the file called `name`: the files in a
  // directory named NAME-YYYYMMDD-HHMMSS-PID.old (or -N.old).
  std::vector<std::string> KeptCopies(const std::string& in, const std::string& name) const {
    std::vector<std::string> found;
    std::error_code ec;
    std::regex pattern(name + "-20[0-9]{6}-[0-9]{6}-[0-9]+(-[0-9]+)?\\.old");
    for (const auto& e : std::filesystem::directory_iterator(in, ec)) {
      std::string n = e.path().filename().string();
      if (std::regex_match(n, pattern)) found.push_back(e.path().string());
    }
    return found;
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  }
};

// --- as root: the hard-link rule and a failed write in place ---------------

TEST_F(SaveRules, AFileWithASecondHardLinkIsWrittenInPlace) {
  WriteFile("page", "old");
  ASSERT_EQ(link("page", "other"), 0);
  ino_t inode = Inode("page");
  QueueSave("page");
  RunEditor();
  EXPECT_EQ(Answer(), "File Saved     ");
  EXPECT_EQ(ReadFile("page"), LfsPageFile());
  EXPECT_EQ(ReadFile("other"), LfsPageFile());
  EXPECT_EQ(Inode("page"), inode);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"lfs", "other", "page", "state"}));
  // The file held what this run never loaded nor saved: its old contents
  // stay in the state directory, and nothing else does.
  std::vector<std::string> copies = KeptCopies("state/quillwright", "page");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadFile(copies[0]), "old");
  EXPECT_EQ(Entries("state/quillwright").size(), 1u);
}

// Root saving another user's file in a directory it may write: the file is
// replaced by a new one, which is given the old owner, group and mode (not
// root's, nor the creation mask's).
TEST_F(SaveRules, AnotherUsersFileReplacedByRootKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const uid_t owner = 54321;
  const gid_t group = 65432;
  WriteFile("page", "old");
  ASSERT_EQ(chown("page", owner, group), 0);
  ASSERT_EQ(chmod("page", 0604), 0);
  ino_t inode = Inode("page");
  QueueSave("page");
  RunEditor();
  EXPECT_EQ(Answer(), "File Saved     ");
  EXPECT_EQ(ReadFile("page"), LfsPageFile());
  struct stat st {};
  ASSERT_EQ(stat("page", &st), 0);
  EXPECT_NE(st.st_ino, inode);  // a new file took its place
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"lfs", "page", "state"}));
}

// A write in place that fails has the old contents put back from the copy,
// which then goes: nothing was replaced.
TEST_F(SaveRules, AFailedWriteInPlacePutsTheOldContentsBack) {
  std::string old(100, 'o');
  WriteFile("page", old);
  ASSERT_EQ(link("page", "other"), 0);
  QueueSave("page");
  // The copy (100 bytes) fits under the limit, the new page (4798) does not.
  WithFileSizeLimit(1000, [&] { RunEditor(); });
  EXPECT_EQ(Answer(), NotSaved());
  EXPECT_EQ(ReadFile("page"), old);
  EXPECT_EQ(ReadFile("other"), old);
  EXPECT_EQ(Inode("page"), Inode("other"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"lfs", "other", "page", "state"}));
  EXPECT_TRUE(Entries("state/quillwright").empty());
}

// --- as the user nobody ----------------------------------------------------

class SaveRulesAsNobody : public SaveRules {
 protected:
  uid_t uid = 0;
  gid_t gid = 0;

  void SetUp() override {
    SaveRules::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (geteuid() != 0) GTEST_SKIP() << "switching to the user nobody needs root";
    uid = qwtest::UnprivilegedUid();
    gid = qwtest::UnprivilegedGid();
    // nobody must reach the test's directory; "home" and the state
    // directory are its own.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod("lfs", 0644), 0);
    ASSERT_EQ(mkdir("home", 0755), 0);
    ASSERT_EQ(chown("home", uid, gid), 0);
    ASSERT_EQ(chown("state", uid, gid), 0);
    ASSERT_EQ(mkdir("locked", 0755), 0);  // root's: nobody may not add files
  }

  // A file made by root with the given contents, owner, group and mode.
  void Make(const std::string& path, const std::string& bytes, uid_t owner, gid_t group,
            mode_t mode) {
    WriteFile(path, bytes);
    ASSERT_EQ(chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  // Run the queued save in a child that has become nobody (and, with
  // fileLimit, has that file-size limit with SIGXFSZ ignored): the Save
  // dialog's answer.
  std::string SaveAs(const std::string& name, rlim_t fileLimit = 0) {
    QueueSave(name);
    qwtest::Unprivileged child = qwtest::RunUnprivileged([&](int fd) {
      if (fileLimit != 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit r;
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = fileLimit;
        setrlimit(RLIMIT_FSIZE, &r);
      }
      RunEditor();
      std::string said = Answer();
      if (write(fd, said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(1);
    });
    EXPECT_TRUE(child.ran) << child.said;
    return child.said;
  }

  static struct stat Stat(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st;
  }
};

TEST_F(SaveRulesAsNobody, ItsOwnReadOnlyFileIsNotSaved) {
  Make("home/ro", "old", uid, gid, 0444);
  EXPECT_EQ(SaveAs("home/ro"), NotSaved());
  EXPECT_EQ(ReadFile("home/ro"), "old");
  EXPECT_EQ(Stat("home/ro").st_mode & 07777, 0444u);
  EXPECT_EQ(Entries("home"), std::vector<std::string>{"ro"});
}

TEST_F(SaveRulesAsNobody, RootsFileInItsOwnDirectoryIsNotSaved) {
  Make("home/roots", "old", 0, 0, 0644);
  EXPECT_EQ(SaveAs("home/roots"), NotSaved());
  EXPECT_EQ(ReadFile("home/roots"), "old");
  EXPECT_EQ(Stat("home/roots").st_uid, 0u);
  EXPECT_EQ(Entries("home"), std::vector<std::string>{"roots"});
}

TEST_F(SaveRulesAsNobody, ItsFileInADirectoryItMayNotWriteIsSavedInPlace) {
  Make("locked/mine", "old", uid, gid, 0644);
  ino_t inode = Inode("locked/mine");
  EXPECT_EQ(SaveAs("locked/mine"), "File Saved     ");
  EXPECT_EQ(ReadFile("locked/mine"), LfsPageFile());
  EXPECT_EQ(Inode("locked/mine"), inode);
  EXPECT_EQ(Entries("locked"), std::vector<std::string>{"mine"});
  // Its old contents, which this run had not loaded, are kept in the state
  // directory, the user's own.
  std::vector<std::string> copies = KeptCopies("state/quillwright", "mine");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadFile(copies[0]), "old");
  EXPECT_EQ(Stat(copies[0]).st_uid, uid);
  EXPECT_EQ(Stat(copies[0]).st_mode & 07777, 0600u);
}

TEST_F(SaveRulesAsNobody, AFailedWriteInADirectoryItMayNotWritePutsTheOldContentsBack) {
  std::string old(100, 'o');
  Make("locked/mine", old, uid, gid, 0644);
  EXPECT_EQ(SaveAs("locked/mine", 1000), NotSaved());
  EXPECT_EQ(ReadFile("locked/mine"), old);
  EXPECT_EQ(Entries("locked"), std::vector<std::string>{"mine"});
  EXPECT_TRUE(Entries("state/quillwright").empty());
}

struct Kept {
  const char* what;
  bool rootOwner;  // else nobody owns it
  bool rootGroup;  // else nobody's group
  mode_t mode;
};
void PrintTo(const Kept& k, std::ostream* os) { *os << k.what; }

class OwnerAndGroup : public SaveRulesAsNobody, public ::testing::WithParamInterface<Kept> {};

// A new file could not be given the old owner or group: the file itself is
// written, and keeps both.
TEST_P(OwnerAndGroup, ThatANewFileCannotTakeAreKeptByWritingInPlace) {
  const Kept& k = GetParam();
  uid_t owner = k.rootOwner ? 0 : uid;
  gid_t group = k.rootGroup ? 0 : gid;
  Make("home/shared", "old", owner, group, k.mode);
  ino_t inode = Inode("home/shared");
  EXPECT_EQ(SaveAs("home/shared"), "File Saved     ");
  EXPECT_EQ(ReadFile("home/shared"), LfsPageFile());
  struct stat st = Stat("home/shared");
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, k.mode);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(Entries("home"), std::vector<std::string>{"shared"});
}

INSTANTIATE_TEST_SUITE_P(Files, OwnerAndGroup,
                         ::testing::Values(Kept{"RootsFileWritableByItsGroup", true, false, 0664},
                                           Kept{"ItsFileInRootsGroup", false, true, 0640},
                                           Kept{"RootsFileWritableByAll", true, true, 0666}),
                         [](const ::testing::TestParamInfo<Kept>& info) {
                           return std::string(info.param.what);
                         });

// Where nothing stands in the way, Save still replaces the file by a new
// one, with its mode, owner and group.
TEST_F(SaveRulesAsNobody, ItsOwnFileInItsOwnDirectoryIsReplacedKeepingItsMode) {
  Make("home/plain", "old", uid, gid, 0640);
  EXPECT_EQ(SaveAs("home/plain"), "File Saved     ");
  EXPECT_EQ(ReadFile("home/plain"), LfsPageFile());
  struct stat st = Stat("home/plain");
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries("home"), std::vector<std::string>{"plain"});
}

}  // namespace
