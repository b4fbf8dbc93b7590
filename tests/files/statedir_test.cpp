// Where the recovery copies go: $XDG_STATE_HOME/quillwright, else
// ~/.local/state/quillwright, the home directory being $HOME or else the
// password file's entry for the user; each directory made is the user's
// alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "files/statedir.h"
#include "support/files.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// The environment variable as it was, put back at the end of the scope.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedEnv() { Set(name_, value_ ? value_->c_str() : nullptr); }
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

class StateDirectory : public ::testing::Test {
 protected:
  std::string dir;
  SavedEnv xdg{"XDG_STATE_HOME"}, home{"HOME"}, tmp{"TMPDIR"};
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qw-statedir-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // `s` with each '@' as the scratch directory.
  std::string At(const std::string& s) const {
    std::string out;
    for (char c : s) out += c == '@' ? dir : std::string(1, c);
    return out;
  }
  // A password file whose entry for this user has the home directory `home`.
  std::string EntryFor(const std::string& home) const {
    return "user:x:" + std::to_string(getuid()) + ":100:A User:" + home + ":/bin/sh\n";
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

TEST_F(StateDirectory, FromTheEnvironmentOrThePasswordFile) {
  struct Case {
    const char* what;
    const char* xdg;     // null: unset; '@' is the scratch directory
    const char* home;    // likewise
    const char* passwd;  // the home directory of the user's entry; null: no entry
    const char* dir;     // the directory given; null: the temporary directory's
  };
  const Case cases[] = {
      {"XDG_STATE_HOME absolute", "@/xdg", "@/home", "@/pw", "@/xdg/quillwright"},
      {"XDG_STATE_HOME with slashes at its end", "@/xdg//", "@/home", "@/pw", "@/xdg/quillwright"},
      {"XDG_STATE_HOME relative: ignored", "xdg", "@/home", "@/pw",
       "@/home/.local/state/quillwright"},
      {"XDG_STATE_HOME empty: ignored", "", "@/home", "@/pw", "@/home/.local/state/quillwright"},
      {"XDG_STATE_HOME unset, HOME set", nullptr, "@/home", "@/pw",
       "@/home/.local/state/quillwright"},
      {"HOME unset: the password file's entry", nullptr, nullptr, "@/pw",
       "@/pw/.local/state/quillwright"},
      {"HOME relative: the entry", nullptr, "home", "@/pw", "@/pw/.local/state/quillwright"},
      {"HOME empty: the entry", "xdg", "", "@/pw", "@/pw/.local/state/quillwright"},
      {"no HOME and no entry", nullptr, nullptr, nullptr, nullptr},
      {"no HOME and a relative home in the entry", nullptr, nullptr, "pw", nullptr},
      {"a relative HOME and an empty home in the entry", nullptr, "home", "", nullptr},
  };
  const std::string passwd = dir + "/passwd";
  // The last place: in TMPDIR, a shared directory that is there already.
  ASSERT_EQ(mkdir((dir + "/tmp").c_str(), 0700), 0);
  ASSERT_EQ(chmod((dir + "/tmp").c_str(), 01777), 0);
  SavedEnv::Set("TMPDIR", (dir + "/tmp").c_str());
  const std::string inTmp = dir + "/tmp/quillwright-" + std::to_string(geteuid());
  const std::string other = "other:x:" + std::to_string(getuid() + 1) + ":1::" + dir + "/o:\n";
  for (const Case& c : cases) {
    std::error_code ec;
    for (const char* sub : {"xdg", "home", "pw", "o"}) fs::remove_all(dir + "/" + sub, ec);
    fs::remove_all(inTmp, ec);
    qwtest::WriteFile(passwd, other + (c.passwd ? EntryFor(At(c.passwd)) : ""));
    SavedEnv::Set("XDG_STATE_HOME", c.xdg ? At(c.xdg).c_str() : nullptr);
    SavedEnv::Set("HOME", c.home ? At(c.home).c_str() : nullptr);
    std::string got;
    errno = 0;
    bool found = qw::RecoveryDirectory(got, passwd.c_str());
    EXPECT_TRUE(found) << c.what << ": " << std::strerror(errno);
    if (!c.dir) {
      // Only the shared temporary directory is left: its own place in it is
      // made, nothing above.
      EXPECT_EQ(got, inTmp) << c.what;
      EXPECT_EQ(Mode(inTmp), 0700u) << c.what;
      EXPECT_EQ(Mode(dir + "/tmp"), 01777u) << c.what;
      continue;
    }
    std::string made = At(c.dir);
    EXPECT_EQ(got, made) << c.what;
    // Every directory it made is 0700, up from the first that was missing.
    for (fs::path p = made; p.string().size() > dir.size(); p = p.parent_path())
      EXPECT_EQ(Mode(p.string()), 0700u) << c.what << ": " << p;
  }
}

// A directory that is there already is used as it is; one that cannot be
// made is none, with the reason, and the path that was tried.
TEST_F(StateDirectory, ThereAlreadyOrImpossible) {
  ASSERT_EQ(mkdir((dir + "/xdg").c_str(), 0755), 0);
  SavedEnv::Set("XDG_STATE_HOME", (dir + "/xdg").c_str());
  std::string got;
  EXPECT_TRUE(qw::RecoveryDirectory(got));
  EXPECT_EQ(got, dir + "/xdg/quillwright");
  EXPECT_EQ(Mode(dir + "/xdg"), 0755u);
  EXPECT_EQ(Mode(dir + "/xdg/quillwright"), 0700u);

  qwtest::WriteFile(dir + "/afile", "x");
  // The later places are impossible too.
  SavedEnv::Set("HOME", (dir + "/afile").c_str());
  SavedEnv::Set("TMPDIR", (dir + "/afile").c_str());
  ASSERT_EQ(mkdir((dir + "/taken").c_str(), 0700), 0);
  qwtest::WriteFile(dir + "/taken/quillwright", "x");
  for (const char* xdg : {"/afile", "/afile/sub", "/taken"}) {
    SavedEnv::Set("XDG_STATE_HOME", (dir + xdg).c_str());
    errno = 0;
    got.clear();
    EXPECT_FALSE(qw::RecoveryDirectory(got)) << xdg;
    EXPECT_EQ(errno, ENOTDIR) << xdg;
    EXPECT_EQ(got, dir + xdg + "/quillwright");
  }
}

// The password file's entry for a user: its sixth field, from the first
// line that has the user's number as its third.
TEST_F(StateDirectory, TheHomeDirectoryOfAPasswordFileEntry) {
  const std::string longLine = "long:x:7:1::/long:/bin/" + std::string(10000, 's') + "\n";
  struct Case {
    const char* what;
    std::string file;
    const char* home;  // for uid 7; null: none
  };
  const Case cases[] = {
      {"the entry", "root:x:0:0:root:/root:/bin/sh\nme:x:7:7:Me:/home/me:/bin/sh\n", "/home/me"},
      {"the first of two", "a:x:7:1::/first:\nb:x:7:1::/second:\n", "/first"},
      {"no shell field", "me:x:7:7::/home/me", "/home/me"},
      {"a last line without a line feed", "root:x:0:0::/root:\nme:x:7:7::/h:/bin/sh", "/h"},
      {"an empty home", "me:x:7:7:::/bin/sh\n", ""},
      {"numbers that only begin or end like it", "a:x:70:1::/70:\nb:x:17:1::/17:\n", nullptr},
      {"the same number with leading zeros", "a:x:007:1::/zeros:\n", "/zeros"},
      {"no number", "a:x::1::/none:\nb:x:7x:1::/7x:\n", nullptr},
      {"too few fields", "a:x:7:1:/short\n", nullptr},
      {"comments and NIS markers", "#a:x:7:1::/c:\n+b:x:7:1::/p:\n-c:x:7:1::/m:\n", nullptr},
      {"blank lines around it", "\n\nme:x:7:7::/h:\n\n", "/h"},
      {"a line too long to look at, then the entry", longLine + "me:x:7:7::/after:\n", "/after"},
      {"a number beyond 32 bits", "a:x:4294967303:1::/wrapped:\n", nullptr},
      {"an empty file", "", nullptr},
  };
  std::string path = dir + "/passwd";
  for (const Case& c : cases) {
    qwtest::WriteFile(path, c.file);
    std::string home = qw::PasswdHome(path.c_str(), 7);
    EXPECT_EQ(home, c.home ? c.home : "") << c.what;
  }
  // A missing file, a directory and a FIFO (which must not hold it up) give none.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  for (const std::string& p : {dir + "/missing", dir, dir + "/fifo"})
    EXPECT_EQ(qw::PasswdHome(p.c_str(), 7), "") << p;
}

// A place is used only when it is a directory itself that the user owns and
// no one else may write, and that the user can write; a wider mode of the
// user's own is narrowed to 0700. Otherwise the next place is taken, and
// what was passed over is told. Each case runs as a user who is not root
// (nobody, when the tests run as root: then root's directories are another
// user's).
TEST_F(StateDirectory, OnlyAPlaceOfTheUsersOwnIsUsed) {
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the case's user reaches into it
  struct Case {
    const char* what;
    bool needsRoot;  // another user's directory is made
    // Makes the case in `c` (xdg/, home/ and tmp/ are there) as root, or as
    // the user when not root; returns the places that are to be impossible.
    std::function<void(const std::string& c)> make;
    std::string got;         // '@' the case's directory; "" none
    const char* passedOver;  // likewise
    unsigned mode;           // of the place used
  };
  const std::string q = "/quillwright";
  const std::string t = "/tmp/quillwright-" + std::to_string(qwtest::UnprivilegedUid());
  auto mkdirMode = [](const std::string& p, mode_t m) {
    EXPECT_EQ(mkdir(p.c_str(), 0700), 0) << p;
    EXPECT_EQ(chmod(p.c_str(), m), 0) << p;
  };
  // The first two places impossible: a file is in their way.
  auto onlyTmp = [](const std::string& c) {
    qwtest::WriteFile(c + "/xdg/quillwright", "x");
    fs::remove_all(c + "/home");
    qwtest::WriteFile(c + "/home", "x");
  };
  const Case cases[] = {
      {"its own, open to all: narrowed", false,
       [&](const std::string& c) { mkdirMode(c + "/xdg" + q, 0777); }, "@/xdg/quillwright", "",
       0700},
      {"its own, readable by its group: narrowed", false,
       [&](const std::string& c) { mkdirMode(c + "/xdg" + q, 0750); }, "@/xdg/quillwright", "",
       0700},
      {"its own, not writable by it: passed over", false,
       [&](const std::string& c) { mkdirMode(c + "/xdg" + q, 0500); },
       "@/home/.local/state/quillwright", "@/xdg/quillwright: Permission denied", 0700},
      {"a file: passed over", false,
       [&](const std::string& c) { qwtest::WriteFile(c + "/xdg" + q, "x"); },
       "@/home/.local/state/quillwright", "@/xdg/quillwright: Not a directory", 0700},
      {"a link to a directory of its own: passed over", false,
       [&](const std::string& c) {
         mkdirMode(c + "/mine", 0700);
         EXPECT_TRUE(qwtest::GiveToUnprivileged(c + "/mine"));
         EXPECT_EQ(symlink((c + "/mine").c_str(), (c + "/xdg" + q).c_str()), 0);
       },
       "@/home/.local/state/quillwright", "@/xdg/quillwright: a symbolic link", 0700},
      {"another user's, open to all: passed over", true,
       [&](const std::string& c) { mkdirMode(c + "/xdg" + q, 0777); },
       "@/home/.local/state/quillwright", "@/xdg/quillwright: owned by another user", 0700},
      {"the temporary place, made fresh", false, onlyTmp, "@" + t, nullptr, 0700},
      {"the temporary place, another user's", true,
       [&](const std::string& c) {
         onlyTmp(c);
         mkdirMode(c + t, 0777);
       },
       "", nullptr, 0},
      {"the temporary place, a link planted to a directory of its own", false,
       [&](const std::string& c) {
         onlyTmp(c);
         mkdirMode(c + "/open", 0777);
         EXPECT_TRUE(qwtest::GiveToUnprivileged(c + "/open"));
         EXPECT_EQ(symlink((c + "/open").c_str(), (c + t).c_str()), 0);
       },
       "", nullptr, 0},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.needsRoot && !root) {
      std::cout << "[  SKIPPED ] case \"" << k.what
                << "\": making another user's directory needs root\n";
      continue;
    }
    const std::string c = dir + "/case" + std::to_string(n++);
    ASSERT_EQ(mkdir(c.c_str(), 0755), 0);
    for (const char* sub : {"/xdg", "/home", "/tmp"}) ASSERT_EQ(mkdir((c + sub).c_str(), 0755), 0);
    ASSERT_TRUE(qwtest::GiveToUnprivileged(c));
    ASSERT_EQ(chmod((c + "/tmp").c_str(), 01777), 0);
    if (root) {
      ASSERT_EQ(chown((c + "/tmp").c_str(), 0, 0), 0);
    }
    // What root makes is root's: another user's, to the case's user.
    k.make(c);
    if (!k.needsRoot) {
      ASSERT_TRUE(qwtest::GiveToUnprivileged(c + "/xdg"));
      ASSERT_TRUE(qwtest::GiveToUnprivileged(c + "/home"));
    }
    SavedEnv::Set("XDG_STATE_HOME", (c + "/xdg").c_str());
    SavedEnv::Set("HOME", (c + "/home").c_str());
    SavedEnv::Set("TMPDIR", (c + "/tmp").c_str());
    std::string at = c;
    auto fill = [&at](const std::string& s) {
      std::string out;
      for (char ch : s) out += ch == '@' ? at : std::string(1, ch);
      return out;
    };
    qwtest::Unprivileged u = qwtest::RunUnprivileged([](int fd) {
      std::string got, passedOver;
      bool found = qw::RecoveryDirectory(got, "/nonexistent", &passedOver);
      struct stat st {};
      unsigned mode = found && lstat(got.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
      std::string said =
          (found ? got : std::string()) + "\n" + passedOver + "\n" + std::to_string(mode);
      if (write(fd, said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(1);
    });
    ASSERT_TRUE(u.ran) << u.said;
    std::string got = u.said.substr(0, u.said.find('\n'));
    std::string rest = u.said.substr(u.said.find('\n') + 1);
    std::string passedOver = rest.substr(0, rest.find('\n'));
    unsigned mode = static_cast<unsigned>(std::stoul(rest.substr(rest.find('\n') + 1)));
    EXPECT_EQ(got, fill(k.got));
    if (k.passedOver) {
      EXPECT_EQ(passedOver, fill(k.passedOver));
    }
    EXPECT_EQ(mode, k.mode);
    if (k.got.empty()) {
      // Nothing of another user's was used, nor changed.
      EXPECT_NE(passedOver.find(c + t + ": "), std::string::npos) << passedOver;
      struct stat st {};
      ASSERT_EQ(lstat((c + t).c_str(), &st), 0);
      if (S_ISDIR(st.st_mode)) {
        EXPECT_EQ(st.st_mode & 07777, 0777u);
      }
      EXPECT_TRUE(fs::is_empty(S_ISDIR(st.st_mode) ? c + t : c + "/open"));
    }
  }
}

}  // namespace
