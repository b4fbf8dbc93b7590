// qwtrain EDITOR PROFILE_DIR: runs a profiling build of the editor on a pseudo-terminal
// and works it the way a session does, so that the compiler can lay out the
// release build for it (see QW_PGO in CMakeLists.txt). The keys: a page of
// typing in overwrite mode, the cursor keys, insert mode with Backspace and
// Delete, the row keys, the main menu, a submenu and the help viewer, then
// Esc, which ends the editor normally so that it writes its profile.
//
// The editor runs in a scratch directory of its own with XDG_STATE_HOME
// inside it (the recovery copy of the unsaved page lands there) and the
// directory is removed afterwards. Exit status 0 when the editor ended by
// itself with status 0 and its profile is in PROFILE_DIR; 1, with a message,
// otherwise (a release build laid out from no profile would say nothing).
// Where no pseudo-terminal can be had, it says so and ends with status 0:
// the build goes on without a profile.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int master = -1;

long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Read and drop the editor's output until it has been quiet for quietMs (or
// limitMs have passed): the editor never waits on a full terminal.
void Settle(int quietMs, int limitMs = 3000) {
  long long end = NowMs() + limitMs;
  char buf[8192];
  for (;;) {
    long long left = end - NowMs();
    if (left <= 0) return;
    pollfd p = {master, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left < quietMs ? left : quietMs));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (read(master, buf, sizeof buf) <= 0) return;
  }
}

void Send(const std::string& bytes, int quietMs = 2) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t w = write(master, bytes.data() + at, bytes.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    at += static_cast<std::size_t>(w);
  }
  Settle(quietMs);
}

void Repeat(const std::string& key, int times) {
  for (int k = 0; k < times; ++k) Send(key);
}

void Work() {
  const std::string up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
  const std::string home = "\x1b[H", end = "\x1b[F", pgUp = "\x1b[5~", pgDn = "\x1b[6~";
  const std::string insert = "\x1b[2~", del = "\x1b[3~", f10 = "\x1b[21~";
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const int esc = 150;  // a lone Esc is told from a sequence by a pause
  // Typing, as most of a session is.
  for (int k = 0; k < 600; ++k) Send(std::string(1, letters[k % letters.size()]));
  // Moving about.
  Repeat(up, 5), Repeat(left, 10), Repeat(right, 10), Repeat(down, 3);
  Send(home), Send(end), Send(pgUp), Send(pgDn), Repeat("\t", 3), Repeat("\r", 3);
  // Insert mode: typing, Backspace and Delete in a row.
  Send(pgUp), Send(insert);
  for (int k = 0; k < 120; ++k) Send(std::string(1, letters[(k * 7) % letters.size()]));
  Repeat("\x7f", 10), Send(home), Repeat(del, 10), Send(insert);
  // Ctrl+E clears to the end of the row, Ctrl+R takes the snapshot back.
  Send("\x05"), Send("\x12");
  // The main menu, the Edit submenu, the help viewer.
  Send(f10), Repeat(down, 4), Repeat(up, 4), Send("\x1b", esc);
  Send(
      "\x1b"
      "e",
      esc),
      Repeat(down, 3), Send("\x1b", esc), Send("\x1b", esc);
  Send(
      "\x1b"
      "h",
      esc),
      Repeat(right, 4), Repeat(left, 4), Send("\x1b", esc), Send("\x1b", esc);
  Repeat(right, 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: qwtrain EDITOR PROFILE_DIR\n", stderr);
    return 2;
  }
  std::string editor = std::filesystem::absolute(argv[1]).string();
  std::error_code ec;
  std::string dirTemplate = (std::filesystem::temp_directory_path(ec) / "qwtrain.XXXXXX").string();
  char* dir = mkdtemp(dirTemplate.data());
  if (dir == nullptr) {
    std::perror("qwtrain: mkdtemp");
    return 1;
  }
  std::string state = std::string(dir) + "/state";
  winsize ws = {25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    // A build without pseudo-terminals (a sandbox without /dev/pts) still
    // builds: the editor is compiled as without a profile.
    int e = errno;
    std::fprintf(stderr, "qwtrain: warning: no pseudo-terminal here (%s): no profile is made\n",
                 std::strerror(e));
    std::filesystem::remove_all(dir, ec);
    return 0;
  }
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("HOME", dir, 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    unsetenv("COLORTERM");
    unsetenv("ESCDELAY");
    unsetenv("TMUX");
    unsetenv("STY");
    execl(editor.c_str(), editor.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Settle(300);
  Work();
  // Esc in the editing loop ends the editor with status 0. On a machine so
  // busy that an Esc and the key after it arrived together (an Alt key),
  // the session may still be in a menu or the help viewer: each Esc leaves
  // one of them, so a few more always reach the editing loop.
  int status = 0;
  bool ended = false;
  for (int tries = 0; tries < 8 && !ended; ++tries) {
    Send("\x1b", 0);
    for (long long until = NowMs() + 1000; NowMs() < until;) {
      Settle(20, 50);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
    }
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  std::filesystem::remove_all(dir, ec);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "qwtrain: %s did not end by Esc with status 0 (wait status %d)\n",
                 editor.c_str(), status);
    return 1;
  }
  int profiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2], ec))
    if (entry.path().extension() == ".gcda" && entry.file_size(ec) > 0) ++profiles;
  if (profiles == 0) {
    std::fprintf(stderr, "qwtrain: %s ended but wrote no profile to %s\n", editor.c_str(), argv[2]);
    return 1;
  }
  return 0;
}
