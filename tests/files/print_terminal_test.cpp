// Printing with the real editor in tmux: while the spooler runs, the
// terminal shows the dialog's "Opening printer", and the editor goes on
// once the spooler is done.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tools/tool_run.h"

namespace {

std::string Sh(const std::string& cmd, int* status = nullptr) {
  std::string out;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool WaitUntil(const std::function<bool()>& ok, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(PrintOnTheTerminal, OpeningPrinterIsShownWhileTheSpoolerRuns) {
  int have = -1;
  Sh("command -v tmux >/dev/null 2>&1", &have);
  if (have != 0) GTEST_SKIP() << "tmux is not installed";
  qwtest::ScratchDir dir;
  std::string socket = "qwp" + std::to_string(getpid());
  auto tmux = [&](const std::string& args) { return "LANG=C.UTF-8 tmux -L " + socket + " -f /dev/null " + args; };
  auto screen = [&] { return Sh(tmux("capture-pane -p")); };

  // An lp that says it has started, then waits for the test's word.
  ASSERT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
  qwtest::WriteFile(dir / "bin/lp",
                    "#!/bin/sh\n: > " + Quote(dir / "lp.started") + "\nwhile [ ! -e " + Quote(dir / "release") +
                        " ]; do sleep 0.02; done\ncat > " + Quote(dir / "got") + "\n");
  ASSERT_EQ(chmod((dir / "bin/lp").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "state").c_str(), 0700), 0);
  qwtest::WriteFile(dir / "run.sh", "cd " + Quote(dir.path()) + "\nunset QUILLWRIGHT_PRINTER\n" +
                                        "export XDG_STATE_HOME=" + Quote(dir / "state") + "\nexport PATH=" +
                                        Quote(dir / "bin") + ":/bin:/usr/bin\n" + Quote(QW_EDITOR_BIN) +
                                        "\necho $? > status\nexec sleep 600\n");
  int st = -1;
  Sh(tmux("new-session -d -x 80 -y 25 " + Quote("sh " + Quote(dir / "run.sh"))) + " 2>&1", &st);
  ASSERT_EQ(st, 0);
  struct Server {
    std::function<void()> stop;
    ~Server() { stop(); }
  } server{[&] { Sh(tmux("kill-server") + " 2>/dev/null"); }};

  ASSERT_TRUE(WaitUntil([&] { return screen().find("QUILLWRIGHT") != std::string::npos; }, 10000)) << screen();
  Sh(tmux("send-keys h i C-v"));
  ASSERT_TRUE(WaitUntil([&] { return qwtest::Exists(dir / "lp.started"); }, 10000)) << "lp never started";
  // lp is running and has not been let go: the dialog must be on the terminal.
  EXPECT_TRUE(WaitUntil([&] { return screen().find("Opening printer") != std::string::npos; }, 5000)) << screen();
  EXPECT_FALSE(qwtest::Exists(dir / "got"));

  qwtest::WriteFile(dir / "release", "");
  EXPECT_TRUE(WaitUntil([&] { return screen().find("Opening printer") == std::string::npos; }, 10000))
      << "the box stays after printing: " << screen();
  EXPECT_NE(qwtest::ReadFile(dir / "got").find("\thi"), std::string::npos);
  EXPECT_EQ(screen().find("Printer not ready"), std::string::npos);
  Sh(tmux("send-keys Escape"));
  EXPECT_TRUE(WaitUntil([&] { return !qwtest::ReadFile(dir / "status").empty(); }, 10000));
  EXPECT_EQ(qwtest::ReadFile(dir / "status"), "0\n");
}

}  // namespace
