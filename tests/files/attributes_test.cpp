// Save keeps a file's POSIX ACL and its extended attributes: the new file
// that replaces it is given exactly the old one's, and one the directory's
// default ACL gave it that the old had not is taken away.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/filetest.h"
#include "support/unprivileged.h"

namespace {

using namespace filetest;
namespace kw = qw::kw;

const char* const Acl = "system.posix_acl_access";

// The attribute's value, or "(none)".
std::string Attribute(const std::string& path, const char* name) {
  char buf[4096];
  ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? std::string("(none)") : std::string(buf, static_cast<std::size_t>(n));
}

class Attributes : public FilesTest {
 protected:
  std::string state;
  void TearDown() override {
    std::error_code ec;
    if (!state.empty()) std::filesystem::remove_all(state, ec);
    FilesTest::TearDown();
  }
  void SetUp() override {
    FilesTest::SetUp();
    if (HasFatalFailure()) return;
    // Where the file system takes neither, there is nothing to keep.
    WriteFile("probe", "x");
    if (setxattr("probe", "user.qwprobe", "1", 1, 0) != 0)
      GTEST_SKIP() << dir << ": the file system takes no extended attributes ("
                   << std::strerror(errno) << ")";
    if (std::system("command -v setfacl >/dev/null") != 0)
      GTEST_SKIP() << "setfacl is not installed (the acl package)";
    if (std::system("setfacl -m u:12345:rw probe 2>/dev/null") != 0)
      GTEST_SKIP() << dir << ": the file system takes no ACL";
    unlink("probe");
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the unprivileged user reaches in
    // The unprivileged user's own state directory, beside the test's
    // directory (the tests' own is root's when they run as root).
    state = dir + ".state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    ASSERT_TRUE(qwtest::GiveToUnprivileged(state));
  }
  // Save a typed page as `name`: the box's answer.
  std::string Save(const std::string& name) {
    con.shots.clear();
    con.Type("new");
    con.Press(CtrlS);
    con.Line(name);
    con.Press(kw::Esc);
    RunEditor();
    const Shot* s = ShotOf(900);
    return s ? ShotText(*s, 21, 12, 15) : "(no answer)";
  }
};

TEST_F(Attributes, AreKeptBySave) {
  struct Case {
    const char* what;
    const char* setup;  // shell commands in the test's directory
    bool unprivileged;
  };
  const Case cases[] = {
      {"an ACL and a user attribute",
       "setfacl -m u:12345:rw,g:54321:r f && setfattr -n user.note -v hi f", false},
      {"an ACL with no named entries but a mask", "setfacl -m m::r f", false},
      {"no ACL, in a directory with a default one", "setfacl -d -m u:12345:rwx .", false},
      {"the unprivileged user's file with an ACL",
       "setfacl -m u:12345:r f && setfattr -n user.note -v mine f", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qwtest::ResetAll(con);
    std::system("setfacl -k . 2>/dev/null");
    unlink("f");
    WriteFile("f", "old");
    ASSERT_EQ(chmod("f", 0640), 0);
    if (c.unprivileged) {
      ASSERT_TRUE(qwtest::GiveToUnprivileged("f"));
      ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    }
    ASSERT_EQ(std::system(c.setup), 0) << c.setup;
    const std::string acl = Attribute("f", Acl), note = Attribute("f", "user.note");
    struct stat before {};
    ASSERT_EQ(stat("f", &before), 0);
    std::string answer;
    if (c.unprivileged) {
      qwtest::Unprivileged u = qwtest::RunUnprivileged([&](int fd) {
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        std::string said = Save("f");
        if (write(fd, said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(1);
      });
      ASSERT_TRUE(u.ran) << u.said;
      answer = u.said;
      ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    } else {
      answer = Save("f");
    }
    EXPECT_EQ(answer, "File Saved     ");
    EXPECT_EQ(ReadFile("f").substr(0, 2), "n\x0F");
    EXPECT_EQ(Attribute("f", Acl), acl);
    EXPECT_EQ(Attribute("f", "user.note"), note);
    struct stat after {};
    ASSERT_EQ(stat("f", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
  std::system("setfacl -k . 2>/dev/null");
}

}  // namespace
