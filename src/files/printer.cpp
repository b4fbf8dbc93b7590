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
#include <cstring>
#include <ctime>
#include <string>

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

// The report's line for a printing that failed: "printing failed: WHAT: WHY".
bool Failed(const std::string& what, const std::string& why) {
  rescue::Note(("printing failed: " + what + ": " + why).c_str());
  return false;
}

// The time limit in words.
std::string Limit() {
  return spoolerLimitMs % 1000 == 0 ? std::to_string(spoolerLimitMs / 1000) + " s"
                                    : std::to_string(spoolerLimitMs) + " ms";
}
std::string NotTakenInTime() { return "did not take the page within " + Limit(); }

// A FIFO that nobody reads is a printer that is not there: the open does
// not wait for a reader. A printer that takes nothing (a FIFO whose reader
// does not read, a device, a slow pipe) has the spooler's time limit to take
// the page. A terminal is no printer: the page's bytes would reach the
// screen as commands to it.
bool AppendToFile(const char* name, const std::string& bytes) {
  long long deadline = NowMs() + spoolerLimitMs;
  int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return Failed(name, std::strerror(errno));
  if (::isatty(fd)) {
    ::close(fd);
    return Failed(name, "a terminal is no printer");
  }
  bool ok = WriteToReaderUntil(fd, bytes, deadline);
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return true;
  return Failed(name,
                error == EAGAIN || error == EWOULDBLOCK ? NotTakenInTime() : std::strerror(error));
}

// What the spooler says on its standard error: its first line is the
// failure's reason. Read as it comes, so that it never waits on a full
// pipe; beyond a first few kilobytes it is dropped.
struct SpoolerErrors {
  int fd = -1;
  std::string text;
  void Drain() {
    char buf[1024];
    while (fd >= 0) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) Close();  // every writer has gone
        return;
      }
      if (text.size() < 4096) text.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // The first line that holds more than blanks, or "".
  std::string FirstLine() const {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (line.find_first_not_of(" \t\r") != std::string::npos) return line.substr(0, 200);
      at = end + 1;
    }
    return "";
  }
};

// Wait until the child `pid` has ended, leaving it unreaped (so that its
// pid, and that of its process group, stays its own), or until the
// monotonic clock reads `deadline`. True when it has ended.
bool WaitForEnd(pid_t pid, long long deadline, SpoolerErrors& errors) {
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
    errors.Drain();
    long long left = deadline - NowMs();
    if (left <= 0) break;
    if (pidfd >= 0) {
      struct pollfd pfd[2] = {{pidfd, POLLIN, 0}, {errors.fd, POLLIN, 0}};
      ::poll(pfd, errors.fd >= 0 ? 2 : 1, static_cast<int>(left));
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
// the screen is the editor's, and its standard error kept for the report.
// lp has the spooler's time limit to take the text and end; past it its
// whole process group is ended, first with SIGTERM, then, after a grace,
// SIGKILL.
bool Spool(const std::string& text) {
  long long deadline = NowMs() + spoolerLimitMs;
  int pipeFds[2], errFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Failed("lp", std::strerror(errno));
  if (::pipe2(errFds, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return Failed("lp", std::strerror(e));
  }
  // Only the editor's end is non-blocking: lp's standard error is as usual.
  ::fcntl(errFds[0], F_SETFL, O_NONBLOCK);
  SpoolerErrors errors;
  errors.fd = errFds[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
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
  ::close(errFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[1]);
    errors.Close();
    return Failed("lp", std::strerror(spawned));
  }

  // The page is smaller than a pipe holds, but an lp that never reads must
  // not hold the editor either.
  bool ok = WriteToReaderUntil(pipeFds[1], text, deadline);
  std::string why = ok                                        ? ""
                    : errno == EAGAIN || errno == EWOULDBLOCK ? NotTakenInTime()
                                                              : "did not read the page";
  if (::close(pipeFds[1]) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }

  if (!WaitForEnd(pid, deadline, errors)) {
    if (ok) why = "did not end within " + Limit();
    ok = false;
    ::kill(-pid, SIGTERM);
    int grace = spoolerLimitMs < SpoolerGraceMs ? spoolerLimitMs : SpoolerGraceMs;
    WaitForEnd(pid, NowMs() + grace, errors);
    // lp itself is not reaped yet, so its group id is still its own: what
    // is left of the group goes now.
    ::kill(-pid, SIGKILL);
  }
  int status = 0;
  bool reaped = true;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      reaped = false;
      break;
    }
  }
  rescue::ClearPendingChild();
  errors.Drain();
  errors.Close();
  if (ok && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (ok && !reaped) why = "its end was not seen";
  if (ok && reaped && WIFEXITED(status))
    why = "ended with status " + std::to_string(WEXITSTATUS(status));
  if (ok && reaped && WIFSIGNALED(status))
    why = "ended by signal " + std::to_string(WTERMSIG(status));
  // What the spooler said itself comes first: "lp: ..." as it wrote it.
  std::string said = errors.FirstLine();
  if (!said.empty()) {
    rescue::Note(("printing failed: " + said).c_str());
    return false;
  }
  return Failed("lp", why);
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
