// Printing that cannot hold the editor or reach the terminal: a spooler
// that never ends is stopped after its time limit with its whole process
// group, the dialog is on the screen before the spooler starts, and a
// printer path that is a terminal is refused.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "files/files.h"
#include "files/filetest.h"
#include "files/printer.h"
#include "rescue/rescue.h"
#include "support/typed.h"

namespace {

using qwtest::Typed;

using namespace filetest;

// A recording console that also notes, at each wait, whether the fake lp
// has started (it writes lp.pid first thing).
class PrintConsole : public RecordingConsole {
 public:
  std::vector<bool> lpRunning;
  void Delay(unsigned ms) override {
    lpRunning.push_back(access("lp.pid", F_OK) == 0);
    RecordingConsole::Delay(ms);
  }
};

class PrintBounds : public FilesTest {
 protected:
  PrintConsole pcon;
  std::string oldPath;
  bool hadPath = false;

  void SetUp() override {
    FilesTest::SetUp();
    qwtest::ResetAll(pcon);
    const char* path = std::getenv("PATH");
    hadPath = path != nullptr;
    if (path) oldPath = path;
    unsetenv("QUILLWRIGHT_PRINTER");
  }
  void TearDown() override {
    qw::SetSpoolerTimeLimit(0);
    if (hadPath) setenv("PATH", oldPath.c_str(), 1);
    unsetenv("QUILLWRIGHT_PRINTER");
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    FilesTest::TearDown();
  }
  // A stand-in for lp, alone on PATH with the shell's tools.
  void FakeLp(const std::string& script) {
    ASSERT_EQ(mkdir("bin", 0755), 0);
    WriteFile("bin/lp", "#!/bin/sh\n" + script);
    ASSERT_EQ(chmod("bin/lp", 0755), 0);
    setenv("PATH", (dir + "/bin:/bin:/usr/bin").c_str(), 1);
  }
  // Print from a page with some text; the keys the failure message waits
  // for are queued.
  void PrintOnce() {
    pcon.Type("page");
    ASSERT_TRUE(Play([] { qw::main(); }).outOfKeys);
    pcon.shots.clear();
    pcon.lpRunning.clear();
    pcon.Press(Typed('a'));  // the key that continues after a failure
    alarm(60);               // a spooler that holds the editor ends the test process
    ASSERT_FALSE(Play([] { qw::Print(); }).outOfKeys);
    alarm(0);
  }
  const Shot* Shot900() const {
    for (const Shot& s : pcon.shots)
      if (s.ms == 900) return &s;
    return nullptr;
  }
  static int PidIn(const char* file) { return std::atoi(ReadFile(file).c_str()); }
};

struct Hang {
  const char* what;
  const char* prelude;  // before the lp writes its pid and starts a child
  const char* script;   // after that
};
void PrintTo(const Hang& h, std::ostream* os) { *os << h.what; }

class HangingSpooler : public PrintBounds, public ::testing::WithParamInterface<Hang> {};

TEST_P(HangingSpooler, IsEndedWithItsGroupAfterTheLimitAndThePrinterIsNotReady) {
  // Orphans of the lp come to this process, so that the test can wait for
  // them and see how they ended. The child in the lp's group is one at
  // once (its parent, a subshell, ends), so no shell can reap it first.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  FakeLp(std::string(GetParam().prelude) +
         "echo $$ > lp.tmp\n(sleep 1000 & echo $! > child.pid)\nmv lp.tmp lp.pid\n" +
         GetParam().script);
  qw::SetSpoolerTimeLimit(1000);
  PrintOnce();
  const Shot* s = Shot900();
  ASSERT_NE(s, nullptr) << "no Printer not ready";
  EXPECT_EQ(ShotText(*s, 20, 11, 18), "Printer not ready ");
  EXPECT_EQ(ShotText(*s, 20, 12, 25), "Press any key to continue");
  EXPECT_TRUE(pcon.keys.empty());

  // The lp is gone (reaped), and the child in its group was ended too.
  int lp = PidIn("lp.pid"), child = PidIn("child.pid");
  ASSERT_GT(lp, 0);
  ASSERT_GT(child, 0);
  EXPECT_EQ(kill(lp, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  int status = 0;
  alarm(60);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  alarm(0);
  EXPECT_TRUE(WIFSIGNALED(status));
}

INSTANTIATE_TEST_SUITE_P(
    Spoolers, HangingSpooler,
    ::testing::Values(Hang{"SleepsWithoutReading", "", "exec sleep 1000\n"},
                      Hang{"ReadsThenSleeps", "", "cat > got\nexec sleep 1000\n"},
                      Hang{"Spins", "", "cat > got\nwhile :; do :; done\n"},
                      Hang{"IgnoresSigterm", "trap '' TERM\n", "while :; do sleep 1; done\n"}),
    [](const ::testing::TestParamInfo<Hang>& info) { return std::string(info.param.what); });

// A printer that takes nothing (a FIFO whose reader never reads, its buffer
// full) has the spooler's time limit as well: then the printer is not ready,
// and the editor goes on as after any such failure (Esc ends it).
TEST_F(PrintBounds, APrinterThatTakesNothingIsNotReadyAfterTheTimeLimit) {
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  int reader = open("fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  int writer = open("fifo", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::string fill(65536, 'x');
  while (write(writer, fill.data(), fill.size()) > 0) {}
  ASSERT_EQ(errno, EAGAIN);
  close(writer);
  setenv("QUILLWRIGHT_PRINTER", (dir + "/fifo").c_str(), 1);
  qw::SetSpoolerTimeLimit(300);
  auto start = std::chrono::steady_clock::now();
  PrintOnce();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  const Shot* s = Shot900();
  ASSERT_NE(s, nullptr) << "no Printer not ready";
  EXPECT_EQ(ShotText(*s, 20, 11, 18), "Printer not ready ");
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 5000);
  ASSERT_EQ(qw::rescue::NoteCount(), 1);
  EXPECT_EQ(std::string(qw::rescue::NoteText(0)),
            "printing failed: " + dir + "/fifo: did not take the page within 300 ms");
  pcon.Press(qw::kw::Esc);
  EXPECT_TRUE(Play([] { qw::main(); }).exited);
  close(reader);
}

TEST_F(PrintBounds, TheDialogIsOnTheScreenBeforeTheSpoolerStarts) {
  FakeLp("echo $$ > lp.pid\ncat > got\n");
  PrintOnce();
  ASSERT_FALSE(pcon.shots.empty());
  const Shot& first = pcon.shots[0];
  EXPECT_EQ(first.ms, 0u);
  EXPECT_FALSE(pcon.lpRunning[0]);
  EXPECT_EQ(ShotChar(first, 18, 9), 0xC9);
  EXPECT_EQ(ShotText(first, 20, 10, 15), "Opening printer");
  EXPECT_EQ(ShotAttr(first, 20, 10), 0x2F);
  EXPECT_EQ(first.cursorType, 2);
  EXPECT_EQ(ReadFile("got").substr(0, 7), "\n\n\n\tpag");
}

TEST_F(PrintBounds, TheDialogIsOnTheScreenBeforeThePrinterFileOpens) {
  setenv("QUILLWRIGHT_PRINTER", (dir + "/out").c_str(), 1);
  PrintOnce();
  ASSERT_EQ(pcon.shots.size(), 1u);
  EXPECT_EQ(pcon.shots[0].ms, 0u);
  EXPECT_EQ(ShotText(pcon.shots[0], 20, 10, 15), "Opening printer");
  EXPECT_EQ(ReadFile("out").substr(0, 9), "\r\n\r\n\r\n\tpa");
}

// A pseudo-terminal's two ends, open for the test.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      const char* name = ptsname(master);
      if (name) slave = name;
    }
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
};

TEST_F(PrintBounds, APrinterPathThatIsATerminalIsRefused) {
  Pty pty;
  if (pty.slave.empty()) GTEST_SKIP() << "no pseudo-terminals: " << std::strerror(errno);
  for (const std::string& path : {pty.slave, std::string("/dev/ptmx")}) {
    qwtest::ResetAll(pcon);
    setenv("QUILLWRIGHT_PRINTER", path.c_str(), 1);
    PrintOnce();
    const Shot* s = Shot900();
    ASSERT_NE(s, nullptr) << path << " was printed to";
    EXPECT_EQ(ShotText(*s, 20, 11, 18), "Printer not ready ") << path;
  }
}

TEST_F(PrintBounds, ADeviceThatIsNoTerminalStillPrints) {
  setenv("QUILLWRIGHT_PRINTER", "/dev/null", 1);
  PrintOnce();
  EXPECT_EQ(Shot900(), nullptr);
  EXPECT_NE(CharAt(18, 9), 0xC9);  // the text area put back
}

}  // namespace
