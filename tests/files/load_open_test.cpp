// Load looks before it opens: a name that is not a regular file is never
// opened (inotify sees every open of the watched file), and a regular file
// is opened once and read.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/filetest.h"
#include "files/pagefile.h"

namespace {

using namespace filetest;

// The opens inotify reports on one path.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) wd_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_DONT_FOLLOW);
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0 && wd_ >= 0; }
  // The opens of the watched file itself reported so far.
  int Opens() {
    int n = 0;
    alignas(struct inotify_event) char buf[4096];
    for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + got;) {
        auto* e = reinterpret_cast<struct inotify_event*>(p);
        if (e->wd == wd_ && (e->mask & IN_OPEN) && e->len == 0) n++;
        p += sizeof(struct inotify_event) + e->len;
      }
    }
    return n;
  }

 private:
  int fd_ = -1;
  int wd_ = -1;
};

class LoadOpen : public FilesTest {
 protected:
  // Load `name` through the editor; the opens of `watched` it caused.
  int LoadAndCountOpens(const std::string& name, const std::string& watched) {
    OpenWatch watch(watched);
    EXPECT_TRUE(watch.Ok()) << watched << ": " << std::strerror(errno);
    qwtest::ResetAll(con);
    con.shots.clear();
    con.Press(CtrlL);
    con.Line(name);
    alarm(20);  // a blocked open ends the test process
    EXPECT_TRUE(RunEditor().outOfKeys) << name;
    alarm(0);
    return watch.Opens();
  }
};

TEST_F(LoadOpen, ANameThatIsNotARegularFileIsNeverOpened) {
  ASSERT_EQ(mkdir("adir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(symlink("fifo", "tofifo"), 0);
  struct Case {
    const char* typed;
    const char* watched;
  };
  std::vector<Case> cases = {{"adir", "adir"}, {"fifo", "fifo"}, {"tofifo", "fifo"}};
  // A device node of the test's own (root may make one): /dev/zero's.
  if (mknod("zero", S_IFCHR | 0666, makedev(1, 5)) == 0) cases.push_back({"zero", "zero"});
  for (const Case& c : cases) {
    EXPECT_EQ(LoadAndCountOpens(c.typed, c.watched), 0) << c.typed;
    ASSERT_FALSE(con.shots.empty()) << c.typed;
    EXPECT_EQ(ShotText(con.shots.back(), 19, 11, 14), "File not found") << c.typed;
    EXPECT_EQ(TextAt(24, 3, 10), "NONAME.TXT") << c.typed;
  }
}

TEST_F(LoadOpen, ARegularFileIsOpenedAndRead) {
  WriteFile("page", "hi");
  EXPECT_EQ(LoadAndCountOpens("page", "page"), 1);
  EXPECT_EQ(TextChar(1, 1), 'h');
  EXPECT_EQ(TextAt(24, 3, 15), Slot("PAGE"));
}

// The descriptor Load reads from: not a controlling terminal's, not
// inherited by a program the editor starts, not waiting on a FIFO.
TEST_F(LoadOpen, TheFileIsOpenedNonBlockingAndCloseOnExec) {
  WriteFile("page", "hi");
  int fd = qw::OpenPageFile("page");
  ASSERT_GE(fd, 0);
  int flags = fcntl(fd, F_GETFL);
  EXPECT_NE(flags & O_NONBLOCK, 0);
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  EXPECT_EQ(qw::OpenPageFile("missing"), -1);
}

}  // namespace
