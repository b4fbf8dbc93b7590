// Symbolic links are followed as the kernel's rule for sticky shared
// directories has them followed, whatever the system's setting: a link in a
// sticky directory that others may write, owned by neither the user nor the
// directory's owner, is neither saved through nor loaded.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/filetest.h"
#include "files/pagefile.h"
#include "support/unprivileged.h"

namespace {

using namespace filetest;
namespace kw = qw::kw;

TEST(FollowLinksRule, IsTheKernelsForStickySharedDirectories) {
  struct Case {
    unsigned long link, dirOwner;
    unsigned mode;
    unsigned long user;
    bool follows;
  };
  const Case cases[] = {
      {7, 0, 01777, 0, false},  // another's link in root's /tmp, followed by root
      {7, 0, 01777, 8, false},  // ... by a third user
      {7, 0, 01777, 7, true},   // the user's own link
      {0, 0, 01777, 7, true},   // the directory's owner's link
      {7, 0, 00777, 0, true},   // not sticky
      {7, 0, 01775, 0, true},   // sticky, but only its group may write it
      {7, 0, 01757, 0, false},  // others may write it: the group does not matter
  };
  for (const Case& c : cases)
    EXPECT_EQ(qw::MayFollowLink(c.link, c.dirOwner, c.mode, c.user), c.follows)
        << c.link << " in " << c.dirOwner << "'s " << std::oct << c.mode << " by " << std::dec
        << c.user;
}

class Links : public FilesTest {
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
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the unprivileged user reaches in
    // The unprivileged user's own state directory, beside the test's
    // directory (the tests' own is root's when they run as root).
    state = dir + ".state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    ASSERT_TRUE(qwtest::GiveToUnprivileged(state));
    ASSERT_EQ(mkdir("st", 0700), 0);
    ASSERT_EQ(chmod("st", 01777), 0);  // sticky, open to all, as /tmp
    WriteFile("victim", "precious");
    ASSERT_EQ(chmod("victim", 0666), 0);
  }
  // Save a page with text under `name`, then Load `name`, in this process:
  // the two boxes' texts.
  std::pair<std::string, std::string> SaveThenLoad(const std::string& name) {
    qwtest::ResetAll(con);
    con.shots.clear();
    con.Type("new page");
    con.Press(CtrlS);
    con.Line(name);
    con.Press(CtrlL);
    con.Line(name);
    RunEditor();
    const Shot* saved = ShotOf(900);
    const Shot* loaded =
        saved ? ShotOf(900, static_cast<std::size_t>(saved - con.shots.data()) + 1) : nullptr;
    return {saved ? ShotText(*saved, 21, 12, 15) : "(no answer)",
            loaded ? ShotText(*loaded, 19, 11, 14) : "(loaded)"};
  }
  // The same as the unprivileged user: "SAVE|LOAD".
  std::string SaveThenLoadUnprivileged(const std::string& name) {
    qwtest::Unprivileged u = qwtest::RunUnprivileged([&](int fd) {
      setenv("XDG_STATE_HOME", state.c_str(), 1);
      auto [saved, loaded] = SaveThenLoad(name);
      std::string said = saved + "|" + loaded;
      if (write(fd, said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(1);
    });
    EXPECT_TRUE(u.ran) << u.said;
    return u.said;
  }
  // A symbolic link made by the unprivileged user.
  void LinkAsUnprivileged(const std::string& to, const std::string& at) {
    qwtest::Unprivileged u = qwtest::RunUnprivileged([&](int) {
      if (symlink(to.c_str(), at.c_str()) != 0) _exit(1);
    });
    ASSERT_TRUE(u.ran) << u.said;
  }
  static uid_t LinkOwner(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_uid;
  }
};

const std::string NotSaved = "File not saved ";
const std::string NotFound = "File not found";

// Root, the user the planted link is meant for: a link made by another user
// (nobody) in the sticky directory is refused, to a file, to a name yet to be
// made, and as a directory on the way; nothing is written or made.
TEST_F(Links, APlantedLinkIsRefusedToRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user's is made by root";
  LinkAsUnprivileged("../victim", "st/qs1.pg");
  LinkAsUnprivileged("../made", "st/qs2.pg");
  LinkAsUnprivileged("..", "st/up");
  ASSERT_EQ(LinkOwner("st/qs1.pg"), qwtest::UnprivilegedUid());
  for (const char* name : {"st/qs1.pg", "st/qs2.pg", "st/up/victim"}) {
    SCOPED_TRACE(name);
    auto [saved, loaded] = SaveThenLoad(name);
    EXPECT_EQ(saved, NotSaved);
    EXPECT_EQ(loaded, NotFound);
    EXPECT_EQ(ReadFile("victim"), "precious");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"st", "victim"}));
    EXPECT_EQ(Entries("st"), (std::vector<std::string>{"qs1.pg", "qs2.pg", "up"}));
  }
}

// A user who is not root is refused a link of a third user's the same way.
TEST_F(Links, APlantedLinkIsRefusedToAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of a third user's is made by root";
  ASSERT_EQ(symlink("../victim", "st/qs1.pg"), 0);
  ASSERT_EQ(lchown("st/qs1.pg", 54321, 54321), 0);
  EXPECT_EQ(SaveThenLoadUnprivileged("st/qs1.pg"), NotSaved + "|" + NotFound);
  EXPECT_EQ(ReadFile("victim"), "precious");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"st", "victim"}));
}

// Links the rule lets the user follow are followed: its own in the sticky
// directory, the directory owner's there, and any outside a sticky one.
TEST_F(Links, LinksTheRuleAllowsAreFollowed) {
  ASSERT_EQ(mkdir("plain", 0777), 0);
  ASSERT_EQ(chmod("plain", 0777), 0);
  ASSERT_EQ(symlink("../victim", "st/owners"), 0);  // the directory's owner's
  ASSERT_EQ(symlink("../victim", "plain/any"), 0);
  LinkAsUnprivileged("../victim", "st/mine");
  struct Case {
    const char* name;
    bool unprivileged;
  };
  const Case cases[] = {{"st/owners", false},
                        {"st/owners", true},
                        {"st/mine", true},
                        {"plain/any", false},
                        {"plain/any", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.unprivileged ? " unprivileged" : ""));
    WriteFile("victim", "precious");
    std::string said = c.unprivileged ? SaveThenLoadUnprivileged(c.name) : [&] {
      auto [s, l] = SaveThenLoad(c.name);
      return s + "|" + l;
    }();
    EXPECT_EQ(said, "File Saved     |(loaded)");
    EXPECT_EQ(ReadFile("victim").substr(0, 2), "n\x0F");
  }
}

}  // namespace
