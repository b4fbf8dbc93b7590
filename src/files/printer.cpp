#include "files/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "console/console.h"
#include "console/cp437.h"
#include "editor/state.h"
#include "files/pagefile.h"
#include "rescue/rescue.h"

extern char** environ;

namespace qw {

namespace {

int spoolerLimitMs = SpoolerTimeLimitMs;

long long NowMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Write all of bytes to fd, giving a reader that does not take them until
// the monotonic clock reads `deadline` (ms; -1: no limit), with SIGPIPE held
// back: a reader that has gone away gives EPIPE, and the signal that write
// raised is taken back.
bool WriteToReaderUntil(int fd, const std::string& bytes, long long deadline) {
  sigset_t pipeSet, oldMask, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  int waitMs = deadline < 0 ? -1 : static_cast<int>(std::max(0LL, deadline - NowMs()));
  bool ok = rescue::WriteAll(fd, bytes.data(), bytes.size(), waitMs);

  sigpending(&pending);
  if (!wasPending && sigismember(&pending, SIGPIPE) == 1) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {}
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  return ok;
}

}  // namespace

bool WriteToReader(int fd, const std::string& bytes) { return WriteToReaderUntil(fd, bytes, -1); }

void SetSpoolerTimeLimit(int ms) { spoolerLimitMs = ms > 0 ? ms : SpoolerTimeLimitMs; }

namespace {

// A FIFO that nobody reads is a printer that is not there: the open does
// not wait for a reader. Once open, writes wait for the device as usual.
// A terminal is no printer: the page's bytes would reach the screen as
// commands to it.
bool AppendToFile(const char* name, const std::string& bytes) {
  int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  int flags = ::fcntl(fd, F_GETFL);
  if (::isatty(fd) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  bool ok = WriteToReader(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Wait until the child `pid` has ended, leaving it unreaped (so that its
// pid, and that of its process group, stays its own), or until the
// monotonic clock reads `deadline`. True when it has ended.
bool WaitForEnd(pid_t pid, long long deadline) {
#ifdef SYS_pidfd_open
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  int pidfd = -1;
#endif
  bool ended = false;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      ended = true;  // not a child of ours any more: nothing to wait for
      break;
    }
    if (info.si_pid == pid) {
      ended = true;
      break;
    }
    long long left = deadline - NowMs();
    if (left <= 0) break;
    if (pidfd >= 0) {
      struct pollfd pfd = {pidfd, POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(left));
    } else {
      long long step = left < 10 ? left : 10;
      struct timespec ts = {0, static_cast<long>(step) * 1000000L};
      ::nanosleep(&ts, nullptr);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

// Run lp with text on its standard input; its own output is discarded, since
// the screen is the editor's. lp has the spooler's time limit to take the
// text and end; past it its whole process group is ended, first with
// SIGTERM, then, after a grace, SIGKILL.
bool Spool(const std::string& text) {
  long long deadline = NowMs() + spoolerLimitMs;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // lp starts with every signal in its default state and none blocked, in
  // a session (and so a process group) of its own: it has no terminal to
  // prompt on or to be interrupted from, and it can be ended as a group.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  char lp[] = "lp", opt[] = "-o", format[] = "document-format=text/plain";
  char* argv[] = {lp, opt, format, nullptr};
  pid_t pid = -1;
  // No signal is taken between the spawn and the handing of lp's group to
  // the signal handlers: a signal ending the editor in between would leave
  // lp running. (lp itself starts with no signal blocked.)
  sigset_t everything, before;
  sigfillset(&everything);
  pthread_sigmask(SIG_BLOCK, &everything, &before);
  int spawned = posix_spawnp(&pid, lp, &actions, &attr, argv, environ);
  if (spawned == 0) rescue::SetPendingChild(pid);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[0]);
  if (spawned != 0) {
    ::close(pipeFds[1]);
    return false;
  }

  // The page is smaller than a pipe holds, but an lp that never reads must
  // not hold the editor either.
  bool ok = WriteToReaderUntil(pipeFds[1], text, deadline);
  if (::close(pipeFds[1]) != 0) ok = false;

  if (!WaitForEnd(pid, deadline)) {
    ok = false;
    ::kill(-pid, SIGTERM);
    int grace = spoolerLimitMs < SpoolerGraceMs ? spoolerLimitMs : SpoolerGraceMs;
    WaitForEnd(pid, NowMs() + grace);
    // lp itself is not reaped yet, so its group id is still its own: what
    // is left of the group goes now.
    ::kill(-pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      rescue::ClearPendingChild();
      return false;
    }
  }
  rescue::ClearPendingChild();
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string PrinterStream(const unsigned char* page) {
  std::string out = "\r\n\r\n";
  for (int row = 0; row < PageRows; row++) {
    out += "\r\n\t";
    for (int col = 0; col < PageCols; col++) {
      unsigned char c = CharOf(page, row, col);
      if (c == 0x0A) out.push_back('\r');
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string SpoolerText(const unsigned char* page) {
  std::string out = "\n\n";
  for (int row = 0; row < PageRows; row++) {
    out += "\n\t";
    for (int col = 0; col < PageCols; col++) {
      unsigned char c = CharOf(page, row, col);
      if (c == 0x0A) {
        out.push_back('\n');
      } else {
        out += Cp437Utf8(c);
      }
    }
  }
  return out;
}

bool PrintPage(const unsigned char* page) {
  // The dialog's "Opening printer" is on the screen for as long as the
  // printer takes to open and take the page.
  delay(0);
  const char* device = std::getenv("QUILLWRIGHT_PRINTER");
  if (device != nullptr && *device != '\0') return AppendToFile(device, PrinterStream(page));
  if (HasOwnPrinter()) {
    std::string text = SpoolerText(page);
    return PrintOnOwnPrinter(text.data(), text.size());
  }
  return Spool(SpoolerText(page));
}

}  // namespace qw
