// Helpers for the end-to-end tests in tmux: a private tmux server with one
// pane running the real binary (or the terminal probe), its screen, the bytes
// the program wrote, and the keys tmux sends.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace qwtest {

// Run a shell command; its standard output, and its exit status.
inline std::string Sh(const std::string& cmd, int* status = nullptr) {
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

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

inline bool WaitUntil(const std::function<bool()>& ok, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline bool ProcessGone(int pid) {
  if (::kill(pid, 0) != 0) return true;
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// One private tmux server with one 80x25 pane running a script in a scratch
// directory. The script waits for the file "go" (so that the pane's output
// can be recorded from the first byte), keeps the stty settings before and
// after the program, its status and pid, then prints DONE and idles. The
// editor's recovery copies go to a state directory of the pane's own.
class TmuxPane {
 public:
  TmuxPane() {
    static std::atomic<int> counter{0};
    char tmpl[] = "/tmp/qw-tmux-XXXXXX";
    dir_ = ::mkdtemp(tmpl) ? tmpl : "";
    socket_ = "qwt" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  }
  ~TmuxPane() {
    Sh(Tmux("kill-server") + " 2>/dev/null");
    if (!dir_.empty()) Sh("rm -rf " + Quote(dir_));
  }
  static bool Available() {
    int st = -1;
    Sh("command -v tmux >/dev/null 2>&1", &st);
    return st == 0;
  }
  // The server starts with none of the user's colour settings: a test sets
  // those it wants on the program's command line.
  std::string Tmux(const std::string& args) const {
    return "env -u NO_COLOR -u COLORTERM -u COLORFGBG LANG=C.UTF-8 tmux -L " + socket_ +
           " -f /dev/null " + args;
  }
  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Start `command` (a shell word list) in the pane.
  bool Start(const std::string& command, const std::string& tmuxOptions = "") {
    std::ofstream script(Path("run.sh"));
    script << "cd " << Quote(dir_) << "\n"
           << "XDG_STATE_HOME=" << Quote(Path("state")) << "; export XDG_STATE_HOME\n"
           << "while [ ! -e go ]; do sleep 0.02; done\n"
           << "stty -g > before\n"
           << "sh -c 'echo $$ > pid; exec \"$@\"' sh " << command << "\n"
           << "echo $? > status\n"
           << "stty -g > after\n"
           << "echo DONE\n"
           << "exec sleep 600\n";
    script.close();
    int st = -1;
    Sh(Tmux("new-session -d -x 80 -y 25 " + Quote("sh " + Path("run.sh"))) + " 2>&1", &st);
    if (st != 0) return false;
    if (!tmuxOptions.empty()) Sh(Tmux(tmuxOptions));
    Sh(Tmux("pipe-pane -o " + Quote("cat >> " + Path("bytes"))));
    // pipe-pane starts its command asynchronously: give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ofstream(Path("go")).put('\n');
    return true;
  }
  std::string Capture(bool escapes = false) const {
    return Sh(Tmux(std::string("capture-pane -p") + (escapes ? " -e" : "")));
  }
  bool WaitForScreen(const std::string& text, int ms = 5000) const {
    return WaitUntil([&] { return Capture().find(text) != std::string::npos; }, ms);
  }
  std::string Display(const std::string& format) const {
    std::string s = Sh(Tmux("display -p " + Quote(format)));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void Keys(const std::string& args) const { Sh(Tmux("send-keys " + args)); }
  int Pid() const {
    std::string s;
    WaitUntil([&] { return !(s = ReadFile(Path("pid"))).empty(); }, 5000);
    return std::atoi(s.c_str());
  }
  std::string Status() const {
    std::string s;
    WaitUntil([&] { return !(s = ReadFile(Path("status"))).empty(); }, 5000);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::vector<std::string> LogLines(const std::string& name) const {
    std::vector<std::string> lines;
    std::stringstream ss(ReadFile(Path(name)));
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    return lines;
  }

 private:
  std::string dir_;
  std::string socket_;
};

#ifndef QW_PROBE_BIN
#define QW_PROBE_BIN ""
#endif

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    if (std::string(QW_PROBE_BIN).empty()) GTEST_SKIP() << "no probe";
  }
  std::string Probe(const std::string& args) const { return Quote(QW_PROBE_BIN) + " " + args; }
  // Wait for the probe's first frame.
  bool ProbeUp(const TmuxPane& t) const { return t.WaitForScreen("count=0 last=0000"); }
  // The key words the probe logged, once there are n of them.
  std::vector<std::string> Logged(const TmuxPane& t, std::size_t n) const {
    std::vector<std::string> lines;
    WaitUntil([&] { return (lines = t.LogLines("keys")).size() >= n; }, 5000);
    return lines;
  }
};

inline std::string Hex(std::uint16_t k) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", k);
  return buf;
}

}  // namespace qwtest
