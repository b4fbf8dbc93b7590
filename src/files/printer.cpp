#include "files/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "console/cp437.h"
#include "files/pagefile.h"

extern char** environ;

namespace qw {

namespace {

constexpr int Rows = 20, Cols = 60;

unsigned char CharOf(const unsigned char* page, int row, int col) {
  return page[(row * Cols + col) * 2];
}

}  // namespace

bool WriteToReader(int fd, const std::string& bytes) {
  sigset_t pipeSet, oldMask, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  bool ok = WriteAll(fd, bytes.data(), bytes.size());

  // Take back the SIGPIPE this write raised, if any, before unblocking it.
  sigpending(&pending);
  if (!wasPending && sigismember(&pending, SIGPIPE) == 1) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  return ok;
}

namespace {

// A FIFO that nobody reads is a printer that is not there: the open does
// not wait for a reader. Once open, writes wait for the device as usual.
bool AppendToFile(const char* name, const std::string& bytes) {
  int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  bool ok = WriteToReader(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Run lp with text on its standard input; its own output is discarded, since
// the screen is the editor's.
bool Spool(const std::string& text) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // lp starts with every signal in its default state and none blocked, in
  // a session of its own: it has no terminal to prompt on or to be
  // interrupted from.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  char lp[] = "lp", opt[] = "-o", format[] = "document-format=text/plain";
  char* argv[] = {lp, opt, format, nullptr};
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, lp, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[0]);
  if (spawned != 0) {
    ::close(pipeFds[1]);
    return false;
  }

  bool ok = WriteToReader(pipeFds[1], text);
  if (::close(pipeFds[1]) != 0) ok = false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string PrinterStream(const unsigned char* page) {
  std::string out = "\r\n\r\n";
  for (int row = 0; row < Rows; row++) {
    out += "\r\n\t";
    for (int col = 0; col < Cols; col++) {
      unsigned char c = CharOf(page, row, col);
      if (c == 0x0A) out.push_back('\r');
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string SpoolerText(const unsigned char* page) {
  std::string out = "\n\n";
  for (int row = 0; row < Rows; row++) {
    out += "\n\t";
    for (int col = 0; col < Cols; col++) {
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
  const char* device = std::getenv("QUILLWRIGHT_PRINTER");
  if (device != nullptr && *device != '\0') return AppendToFile(device, PrinterStream(page));
  return Spool(SpoolerText(page));
}

}  // namespace qw
