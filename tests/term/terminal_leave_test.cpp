// How the real editor leaves its terminal and its streams: keys typed but
// not yet read go with it, not to the shell that follows; a standard error
// that nobody reads any more costs it neither its exit status nor its copy;
// a terminal that takes no output does not keep it from ending.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "term/tmux_pane.h"
#include "tools/tool_run.h"

namespace {

using qwtest::Quote;
using qwtest::ReadFile;
using qwtest::TmuxPane;
using qwtest::WaitUntil;

class LeavingTheTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  static void WriteScript(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
  }
};

// The editor is busy (waiting for a spooler that never ends) while the user
// types a line, and a signal ends it: the line must not reach whatever reads
// the terminal next.
TEST_F(LeavingTheTerminal, KeysTypedButNotReadAreDiscarded) {
  TmuxPane t;
  ::mkdir(t.Path("bin").c_str(), 0755);
  WriteScript(t.Path("bin/lp"),
              "#!/bin/sh\n: > " + Quote(t.Path("lp.started")) + "\nwhile :; do sleep 0.05; done\n");
  WriteScript(t.Path("inner.sh"), "unset QUILLWRIGHT_PRINTER\nPATH=" + Quote(t.Path("bin")) +
                                      ":/bin:/usr/bin; export PATH\n"
                                      "sh -c 'echo $$ > epid; exec \"$0\"' " +
                                      Quote(QW_EDITOR_BIN) +
                                      "\nst=$?\n"
                                      "timeout --foreground 1 cat > leaked\n"
                                      ": > read.done\n"
                                      "exit $st\n");
  ASSERT_TRUE(t.Start("sh " + Quote(t.Path("inner.sh"))));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  t.Keys("h i C-v");
  ASSERT_TRUE(WaitUntil([&] { return qwtest::Exists(t.Path("lp.started")); }, 10000));
  t.Keys("-l 'echo LEAKED'");
  t.Keys("Enter");
  // tmux has written the keys to the terminal; the editor is not reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int editor = std::atoi(ReadFile(t.Path("epid")).c_str());
  ASSERT_GT(editor, 0);
  ASSERT_EQ(::kill(editor, SIGTERM), 0);
  EXPECT_EQ(t.Status(), "143");
  ASSERT_TRUE(WaitUntil([&] { return qwtest::Exists(t.Path("read.done")); }, 5000));
  EXPECT_EQ(ReadFile(t.Path("leaked")), "");
}

// Standard error is a pipe whose reader has gone: the report of the kept
// copy cannot be written, and the editor still ends with Esc's status.
TEST_F(LeavingTheTerminal, AClosedStandardErrorDoesNotKillTheEditor) {
  TmuxPane t;
  WriteScript(t.Path("inner.sh"), "exec 3>&1\n{ sh -c '\"$0\"; echo $? > estatus' " +
                                      Quote(QW_EDITOR_BIN) +
                                      " 2>&1 1>&3 3>&- | true; } 3>&1\n"
                                      "while [ ! -e estatus ]; do sleep 0.02; done\n");
  ASSERT_TRUE(t.Start("sh " + Quote(t.Path("inner.sh"))));
  ASSERT_TRUE(t.WaitForScreen("QUILLWRIGHT"));
  t.Keys("h i");
  ASSERT_TRUE(t.WaitForScreen("Char : 3"));
  t.Keys("Escape");
  EXPECT_EQ(t.Status(), "0");
  EXPECT_EQ(ReadFile(t.Path("estatus")), "0\n");
  // The copy was kept all the same.
  std::string listing = qwtest::Sh("ls " + Quote(t.Path("state/quillwright")));
  EXPECT_NE(listing.find(".pg"), std::string::npos) << listing;
}

}  // namespace

// The terminal's output is stopped (as by its flow control) before the
// editor starts, so that its first frame cannot be written: a SIGTERM still
// ends it, with SIGTERM's status, instead of waiting behind the write.
TEST_F(LeavingTheTerminal, ATerminalThatTakesNoOutputCannotMakeTheEditorDeaf) {
  if (std::system("python3 -c 'import termios' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not installed";
  TmuxPane t;
  // The shell's own report of the signal would wait for the terminal too: it
  // goes to a file, and so does the status.
  WriteScript(t.Path("inner.sh"),
              "python3 -c 'import termios; termios.tcflow(1, termios.TCOOFF)' || exit 99\n"
              "exec 2> shell.err\n"
              "sh -c 'echo $$ > epid; exec \"$0\"' " +
                  Quote(QW_EDITOR_BIN) + "\necho $? > estatus\n");
  ASSERT_TRUE(t.Start("sh " + Quote(t.Path("inner.sh"))));
  int editor = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return (editor = std::atoi(ReadFile(t.Path("epid")).c_str())) > 0; }, 5000));
  // The editor runs, and is held in the write of its first frame.
  std::string exe = "/proc/" + std::to_string(editor) + "/exe";
  char real[4096];
  auto runsEditor = [&] {
    ssize_t n = ::readlink(exe.c_str(), real, sizeof real - 1);
    if (n <= 0) return false;
    real[n] = 0;
    return std::string(real).find("quillwright") != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil(runsEditor, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(ReadFile(t.Path("estatus")), "") << "the editor ended without the signal";
  ASSERT_EQ(::kill(editor, SIGTERM), 0);
  std::string status;
  WaitUntil([&] { return !(status = ReadFile(t.Path("estatus"))).empty(); }, 5000);
  EXPECT_EQ(status, "143\n");
}
