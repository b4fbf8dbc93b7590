// Saves that cannot be made: the dialog says so, the old file stays whole,
// the name in the frame stays, and the editor goes on.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/filetest.h"
#include "files/pagecodec.h"

namespace {

using namespace filetest;
namespace kw = qw::kw;

class SaveFault : public FilesTest {
 protected:
  // A page that needs 4798 bytes on disk: 2399 line feeds.
  void SetUp() override {
    FilesTest::SetUp();
    WriteFile("lfs", std::string(2399, '\n'));
  }

  // Load "lfs", try to save it under name, then Esc.
  void TrySave(const std::string& name) {
    con.Press(CtrlL);
    con.Line("lfs");
    con.Press(CtrlS);
    con.Line(name);
    con.Press(kw::Esc);
    before = Entries();
    end = RunEditor();
  }

  void ExpectNotSaved() {
    const Shot* s = ShotOf(900);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ShotText(*s, 21, 12, 15), "File not saved ");
    EXPECT_EQ(ShotAttr(*s, 21, 12), 0x2F);
    EXPECT_EQ(ShotAttr(*s, 35, 12), 0x2F);
    // The editor went on to its Esc.
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    // The text area is back and the frame still names the loaded page.
    EXPECT_EQ(TextChar(1, 1), 0x0A);
    EXPECT_EQ(TextAttr(10, 30), 0x0A);
    EXPECT_NE(CharAt(18, 9), 0xC9);
    EXPECT_EQ(TextAt(24, 3, 14), Slot("LFS"));
    // Nothing left behind, nothing replaced.
    EXPECT_EQ(Entries(), before);
  }

  std::vector<std::string> before;
  qwtest::RunEnd end;
};

TEST_F(SaveFault, OntoADirectory) {
  ASSERT_EQ(mkdir("adir", 0755), 0);
  WriteFile("adir/inside", "x");
  TrySave("adir");
  ExpectNotSaved();
  EXPECT_TRUE(std::filesystem::is_directory("adir"));
  EXPECT_EQ(Entries("adir"), std::vector<std::string>{"inside"});
}

TEST_F(SaveFault, IntoADirectoryThatDoesNotExist) {
  TrySave("nodir/p");
  ExpectNotSaved();
  EXPECT_FALSE(std::filesystem::exists("nodir"));
}

TEST_F(SaveFault, OntoAFifoWithoutBlocking) {
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  alarm(20);  // a blocked open ends the test process
  TrySave("fifo");
  alarm(0);
  ExpectNotSaved();
  EXPECT_TRUE(std::filesystem::is_fifo("fifo"));
}

TEST_F(SaveFault, WhenTheFileSizeLimitStopsTheWritePartWay) {
  std::string old(2399, 'o');
  WriteFile("old", old);
  WithFileSizeLimit(1000, [&] { TrySave("old"); });
  ExpectNotSaved();
  EXPECT_EQ(ReadFile("old"), old);
}

TEST_F(SaveFault, WhenTheFileSystemFillsUpPartWay) {
  // A private 8 KiB tmpfs: the old file takes one of its two pages, so the
  // new 4798 bytes stop after the first 4096.
  if (unshare(CLONE_NEWNS) != 0)
    GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "cannot make mounts private: " << std::strerror(errno);
  ASSERT_EQ(mkdir("small", 0755), 0);
  if (mount("qwtest", "small", "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  std::string old =
      qw::EncodePageFile(reinterpret_cast<const unsigned char*>(std::string(2400, 'o').data()));
  WriteFile("small/old", old);
  ASSERT_EQ(ReadFile("small/old"), old);
  TrySave("small/old");
  std::vector<std::string> inSmall = Entries("small");
  std::string after = ReadFile("small/old");
  umount2("small", MNT_DETACH);
  ExpectNotSaved();
  EXPECT_EQ(after, old);
  EXPECT_EQ(inSmall, std::vector<std::string>{"old"});
}

// The same page saves well where there is room: the failures above are
// the file system's, not the page's.
TEST_F(SaveFault, ThePageItselfSavesWhereThereIsRoom) {
  TrySave("fine");
  const Shot* s = ShotOf(900);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ShotText(*s, 21, 12, 11), "File Saved ");
  EXPECT_EQ(ReadFile("fine").size(), 4798u);
  EXPECT_EQ(TextAt(24, 3, 15), Slot("FINE"));
}

}  // namespace
