// Printing with the real editor in tmux: while the spooler runs, the
// terminal shows the dialog's "Opening printer", and the editor goes on
// once the spooler is done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "term/tmux_pane.h"
#include "tools/tool_run.h"

namespace {

using qwtest::Quote;
using qwtest::Sh;
using qwtest::WaitUntil;

// The editor in a private tmux server, with a stand-in lp first on PATH.
class EditorWithLp {
 public:
  qwtest::ScratchDir dir;
  bool Start(const std::string& lpScript) {
    int have = -1;
    Sh("command -v tmux >/dev/null 2>&1", &have);
    if (have != 0) return false;
    EXPECT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
    qwtest::WriteFile(dir / "bin/lp", "#!/bin/sh\n" + lpScript);
    EXPECT_EQ(chmod((dir / "bin/lp").c_str(), 0755), 0);
    EXPECT_EQ(mkdir((dir / "state").c_str(), 0700), 0);
    qwtest::WriteFile(dir / "run.sh",
                      "cd " + Quote(dir.path()) + "\nunset QUILLWRIGHT_PRINTER\n" +
                          "export XDG_STATE_HOME=" + Quote(dir / "state") +
                          "\nexport PATH=" + Quote(dir / "bin") + ":/bin:/usr/bin\n" +
                          "sh -c 'echo $$ > pid; exec \"$0\"' " + Quote(QW_EDITOR_BIN) +
                          "\necho $? > status\nexec sleep 600\n");
    int st = -1;
    Sh(Tmux("new-session -d -x 80 -y 25 " + Quote("sh " + Quote(dir / "run.sh"))) + " 2>&1", &st);
    return st == 0 &&
           WaitUntil([&] { return Screen().find("QUILLWRIGHT") != std::string::npos; }, 10000);
  }
  ~EditorWithLp() { Sh(Tmux("kill-server") + " 2>/dev/null"); }
  std::string Tmux(const std::string& args) const {
    return "LANG=C.UTF-8 tmux -L " + socket_ + " -f /dev/null " + args;
  }
  std::string Screen() const { return Sh(Tmux("capture-pane -p")); }
  void Keys(const std::string& keys) const { Sh(Tmux("send-keys " + keys)); }
  std::string Status() const {
    std::string st;
    WaitUntil([&] { return !(st = qwtest::ReadFile(dir / "status")).empty(); }, 10000);
    return st;
  }

 private:
  std::string socket_ = "qwp" + std::to_string(getpid()) + "-" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(this));
};

TEST(PrintOnTheTerminal, OpeningPrinterIsShownWhileTheSpoolerRuns) {
  EditorWithLp e;
  const qwtest::ScratchDir& dir = e.dir;
  // An lp that says it has started, then waits for the test's word.
  if (!e.Start(": > " + Quote(dir / "lp.started") + "\nwhile [ ! -e " + Quote(dir / "release") +
               " ]; do sleep 0.02; done\ncat > " + Quote(dir / "got") + "\n"))
    GTEST_SKIP() << "no tmux";
  e.Keys("h i C-v");
  ASSERT_TRUE(WaitUntil([&] { return qwtest::Exists(dir / "lp.started"); }, 10000))
      << "lp never started";
  // lp is running and has not been let go: the dialog must be on the terminal.
  EXPECT_TRUE(
      WaitUntil([&] { return e.Screen().find("Opening printer") != std::string::npos; }, 5000))
      << e.Screen();
  EXPECT_FALSE(qwtest::Exists(dir / "got"));

  qwtest::WriteFile(dir / "release", "");
  EXPECT_TRUE(
      WaitUntil([&] { return e.Screen().find("Opening printer") == std::string::npos; }, 10000))
      << "the box stays after printing: " << e.Screen();
  EXPECT_NE(qwtest::ReadFile(dir / "got").find("\thi"), std::string::npos);
  EXPECT_EQ(e.Screen().find("Printer not ready"), std::string::npos);
  e.Keys("Escape");
  EXPECT_EQ(e.Status(), "0\n");
}

// A signal that ends the editor while it waits for the spooler ends the
// spooler too: nothing of the print outlives the editor.
TEST(PrintOnTheTerminal, ASignalEndsTheSpoolerWithTheEditor) {
  EditorWithLp e;
  const qwtest::ScratchDir& dir = e.dir;
  if (!e.Start("echo $$ > " + Quote(dir / "lp.pid") + "\nwhile :; do sleep 0.05; done\n"))
    GTEST_SKIP() << "no tmux";
  e.Keys("h i C-v");
  std::string lpPid;
  ASSERT_TRUE(
      WaitUntil([&] { return !(lpPid = qwtest::ReadFile(dir / "lp.pid")).empty(); }, 10000));
  int lp = std::atoi(lpPid.c_str());
  ASSERT_GT(lp, 0);
  int editor = std::atoi(qwtest::ReadFile(dir / "pid").c_str());
  ASSERT_GT(editor, 0);
  ASSERT_EQ(::kill(editor, SIGTERM), 0);
  EXPECT_EQ(e.Status(), "143\n");
  EXPECT_TRUE(WaitUntil([&] { return ::kill(lp, 0) != 0; }, 3000)) << "lp is still running";
  if (::kill(lp, 0) == 0) ::kill(-lp, SIGKILL);
}

}  // namespace
