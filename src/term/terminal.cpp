// The real terminal back end: the tty in raw mode, terminfo for the key
// sequences and capabilities, the renderer's bytes written out when the
// program is about to wait, and the terminal put back on every way out.
//
// This is the only file that includes a curses header. The terminal's
// description is read from its compiled file (term/terminfo.*); the
// terminfo library (setupterm/tigetstr) is asked only where that finds none,
// never for a curses screen, so curses installs no signal handlers of its
// own.
#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "rescue/rescue.h"
#include "term/keydecode.h"
#include "term/renderer.h"
#include "term/termcaps.h"
#include "term/terminal.h"
#include "term/terminfo.h"

namespace qw {

namespace {

constexpr int InFd = STDIN_FILENO;
constexpr int OutFd = STDOUT_FILENO;

// ---------------------------------------------------------------------------
// State shared with the signal handlers (set up before they are installed).
// ---------------------------------------------------------------------------

struct termios savedTermios;   // the user's tty settings
struct termios rawTermios;     // ours: a read waits for the first byte
struct termios nowaitTermios;  // ours, with a read that returns at once
// Ours while a live copy is due: a read gives up after a second without a
// key (VMIN 0, VTIME 10), so that the wait for the key is the idle timer.
struct termios liveTermios;
volatile sig_atomic_t liveWait = 0;  // the tty has liveTermios
const struct termios* WaitTermios() { return liveWait ? &liveTermios : &rawTermios; }
bool haveSaved = false;
// Bytes that set the terminal up (alternate screen, protocols) and put it
// back; prepared before the first handler is installed, so a handler only
// writes them. The terminal's answers to the start-up queries can change
// them: the new bytes go into the other buffer of each pair and then the
// index switches, so a handler always finds a whole sequence.
struct SeqPair {
  char buf[2][512];
  std::size_t len[2];
};
SeqPair setupSeq{}, restoreSeq{};
volatile sig_atomic_t seqIndex = 0;
// One line for standard error once the program has ended (an unknown TERM).
char exitNote[512];
std::size_t exitNoteLen = 0;
volatile sig_atomic_t active = 0;      // the terminal is in our modes
volatile sig_atomic_t needRedraw = 0;  // resize or continue: draw it all again
volatile sig_atomic_t needResize = 0;
// The key wait blocks in read() itself, with the tty's VMIN 1: one system
// call for a key. From just before it looks at the flags above until the
// read has returned, `reading` is set; a resize or continue in that time
// switches the tty to VMIN 0 (`readWoken`), so that the read (restarted
// after the handler, or not yet begun) returns at once and the flag is
// seen. None is missed, and no second descriptor is watched.
volatile sig_atomic_t reading = 0;
volatile sig_atomic_t readWoken = 0;
// Resize and continue, let in atomically by ppoll during the waits that have
// a time limit (a lone Esc, a delay).
sigset_t resizeAndContinue;

// Put the set-up and restore bytes for these capabilities in place (into
// the buffers not in use, then switch). Bytes that do not fit keep the old.
void PrepareSeqs(const TermCaps& caps) {
  std::string setup = SetupBytes(caps), restore = RestoreBytes(caps);
  if (setup.size() > sizeof setupSeq.buf[0] || restore.size() > sizeof restoreSeq.buf[0]) return;
  int next = 1 - seqIndex;
  std::memcpy(setupSeq.buf[next], setup.data(), setup.size());
  setupSeq.len[next] = setup.size();
  std::memcpy(restoreSeq.buf[next], restore.data(), restore.size());
  restoreSeq.len[next] = restore.size();
  seqIndex = next;
}

// Put the terminal back as the user had it. Safe in a signal handler: the
// write is made non-blocking and waits half a second at most, so a terminal
// that no longer reads (hung up, stopped) cannot hold the program.
void RestoreTerminal() {
  if (!active) return;
  active = 0;
  int seq = seqIndex;
  rescue::WriteAll(OutFd, restoreSeq.buf[seq], restoreSeq.len[seq], 500);
  // TCSAFLUSH: keys typed but not read go with us, not to the shell.
  if (haveSaved) ::tcsetattr(InFd, TCSAFLUSH, &savedTermios);
}

// Our modes, again (at start and after a suspension), and the set-up bytes.
void EnterTerminal() {
  if (active) return;
  // TCSADRAIN: keys typed ahead (before the start, while suspended) stay
  // to be read, as in a keyboard buffer.
  ::tcsetattr(InFd, TCSADRAIN, WaitTermios());
  int seq = seqIndex;
  rescue::WriteAll(OutFd, setupSeq.buf[seq], setupSeq.len[seq]);
  active = 1;
}

// The program is ending: the terminal put back, then, once, what there is
// to say on standard error (an unknown TERM, the recovery copies kept).
// Safe in a signal handler.
void LeaveTerminal() {
  RestoreTerminal();
  std::size_t n = exitNoteLen;
  exitNoteLen = 0;
  if (n > 0) rescue::WriteAll(STDERR_FILENO, exitNote, n, 500);
  rescue::Report(STDERR_FILENO);
}

// A resize or continue while the key wait is about to read or reads: that
// read returns at once. Safe in a signal handler.
void WakeRead() {
  // Stopped or in the background, the tty's modes are the shell's.
  if (!reading || !active) return;
  readWoken = 1;
  ::tcsetattr(InFd, TCSANOW, &nowaitTermios);
}

// Every signal that would end the program (SIGTERM, SIGHUP, SIGINT, the
// crashes and the rest): remove a save's temporary file, keep unsaved work,
// put the terminal back, say where the work went, then die of the same
// signal (its default action is back in place, so the status tells which).
void FatalHandler(int sig) {
  int e = errno;
  rescue::RemovePendingTemp();
  rescue::EndPendingChild();
  rescue::Keep();
  LeaveTerminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered when the handler returns (the signal is blocked now)
  errno = e;
}

// SIGTSTP: put the terminal back and stop; SIGCONT brings the modes back
// and asks for a full redraw.
void StopHandler(int) {
  int e = errno;
  RestoreTerminal();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until continued
  struct sigaction sa {};
  sa.sa_handler = StopHandler;
  sa.sa_flags = SA_ONSTACK | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  errno = e;
}

// Is the program in the terminal's foreground (or the terminal one without
// job control)? Async-signal-safe.
bool InForeground() {
  pid_t fg = ::tcgetpgrp(InFd);
  return fg < 0 || fg == ::getpgrp();
}

void ContinueHandler(int) {
  int e = errno;
  // Continued in the background, the terminal is not ours to change: it is
  // taken back once the shell brings the program to the foreground.
  if (!InForeground()) {
    errno = e;
    return;
  }
  if (active)  // stopped by SIGSTOP, which cannot be caught: the shell may have reset the tty
    ::tcsetattr(InFd, TCSADRAIN, WaitTermios());
  else
    EnterTerminal();
  needRedraw = 1;
  needResize = 1;
  WakeRead();
  errno = e;
}

void ResizeHandler(int) {
  int e = errno;
  needResize = 1;
  WakeRead();
  errno = e;
}

// The signals whose default action ends the process (the real-time ones
// aside). SIGPIPE is ignored instead: a write to a closed pipe is an error
// to handle. SIGTTIN and SIGTTOU keep their default, stopping the program
// without touching the terminal, which is not its own while it is in the
// background.
constexpr int FatalSignals[] = {
    SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,    SIGSEGV, SIGSYS,    SIGHUP,  SIGINT, SIGQUIT,
    SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,
};

// A signal the program was started with ignored stays ignored (nohup, a
// shell's background job): put back at once, while every signal is held
// back (setting SIG_IGN discards one that came meanwhile).
void HandleUnlessIgnored(int sig, const struct sigaction& sa) {
  struct sigaction old {};
  if (::sigaction(sig, &sa, &old) == 0 && old.sa_handler == SIG_IGN)
    ::sigaction(sig, &old, nullptr);
}

struct sigaction FatalAction() {
  struct sigaction sa {};
  // Nothing interrupts the handler: one signal writes one copy.
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  sa.sa_handler = FatalHandler;
  return sa;
}

// Every handler, before the terminal is touched (so that a first frame the
// terminal does not take cannot make the program deaf to a hang-up or
// SIGTERM), with every signal held back meanwhile: none is lost, and one that
// came is delivered at the end, to its handler.
void InstallSignals() {
  // A stack of its own for the handlers, so that even a stack overflow
  // (SIGSEGV) can put the terminal back.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ::sigaltstack(&ss, nullptr);
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  struct sigaction sa = FatalAction();
  for (int sig : FatalSignals) HandleUnlessIgnored(sig, sa);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) HandleUnlessIgnored(sig, sa);
  // A file-size limit makes a write fail (EFBIG), which a save reports.
  ::signal(SIGXFSZ, SIG_IGN);

  // Resize and continue only set flags (and wake the key wait); the system
  // call they interrupt starts again, so that no other code sees EINTR.
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_RESTART;
  sa.sa_handler = StopHandler;
  ::sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = ContinueHandler;
  ::sigaction(SIGCONT, &sa, nullptr);
  sa.sa_handler = ResizeHandler;
  ::sigaction(SIGWINCH, &sa, nullptr);
  sigemptyset(&resizeAndContinue);
  sigaddset(&resizeAndContinue, SIGWINCH);
  sigaddset(&resizeAndContinue, SIGCONT);
  // A write to a closed pipe is an error to handle, not a death.
  ::signal(SIGPIPE, SIG_IGN);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void TerminalSize(int& cols, int& rows) {
  struct winsize ws {};
  if (::ioctl(OutFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
    return;
  }
  cols = ScreenCols;
  rows = ScreenRows;
}

// A terminfo string capability from the library, or nullptr when the
// terminal has none.
const char* Cap(const char* name) {
  char* s = ::tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

// A compiled description's bytes (at most TerminfoMaxSize; a larger file is
// not one). The buffer is the file's size: every page of memory touched
// before the first frame is a page fault.
bool ReadTerminfoFile(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<std::size_t>(st.st_size) <= TerminfoMaxSize;
  std::size_t got = 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  return ok;
}

// The terminal's description: from its compiled file, or from the terminfo
// library where no file of the database holds it (a database the reader does
// not know). False when neither has a usable one: none, or a generic or
// hard-copy description (which the library refuses too).
bool ReadTermEntry(const char* term, TermEntry& entry,
                   std::vector<std::pair<std::string, std::uint16_t>>& keys) {
  struct Named {
    const char* cap;
    std::uint16_t key;
  };
  static constexpr Named Keys[] = {
      {"kcuu1", kw::Up},     {"kcud1", kw::Down}, {"kcuf1", kw::Right},   {"kcub1", kw::Left},
      {"khome", kw::Home},   {"kend", kw::End},   {"kpp", kw::PgUp},      {"knp", kw::PgDn},
      {"kich1", kw::Insert}, {"kdch1", kw::Del},  {"kcbt", kw::ShiftTab}, {"kent", kw::Enter},
      {"kf1", kw::F1},       {"kf2", kw::F2},     {"kf3", kw::F3},        {"kf4", kw::F4},
      {"kf5", kw::F5},       {"kf6", kw::F6},     {"kf7", kw::F7},        {"kf8", kw::F8},
      {"kf9", kw::F9},       {"kf10", kw::F10},
  };
  if (!term || !*term) return false;
  // A set-user or set-group program trusts no directory from the environment.
  TerminfoPlaces places;
  places.terminfo = secure_getenv("TERMINFO");
  places.home = secure_getenv("HOME");
  places.terminfoDirs = secure_getenv("TERMINFO_DIRS");
  TerminfoStatus status = FindTerminfo(term, places, ReadTerminfoFile, entry);
  if (status == TerminfoStatus::Found) {
    if (entry.Flag("gn") || entry.Flag("hc")) {
      entry = TermEntry{};
      return false;
    }
    for (const Named& n : Keys)
      if (const std::string* s = entry.String(n.cap)) keys.emplace_back(*s, n.key);
    return true;
  }
  if (status == TerminfoStatus::BadName) return false;

  int err = 0;
  if (::setupterm(term, OutFd, &err) != OK) return false;
  entry.known = true;
  for (const char* const* f = TermEntryFlags; *f; ++f)
    if (::tigetflag(*f) > 0) entry.flags.insert(*f);
  for (const char* const* n = TermEntryNumbers; *n; ++n)
    if (int v = ::tigetnum(*n); v >= 0) entry.numbers[*n] = v;
  for (const char* const* c = TermEntryStrings; *c; ++c)
    if (const char* v = Cap(*c)) entry.strings[*c] = v;
  for (const Named& n : Keys)
    if (const char* s = Cap(n.cap)) keys.emplace_back(s, n.key);
  return true;
}

// ---------------------------------------------------------------------------
// The back end
// ---------------------------------------------------------------------------

class TerminalConsole : public ConsoleBackend {
 public:
  TerminalConsole(RenderCaps caps) : renderer_(caps) {}
  KeyDecoder decoder;
  TermCaps caps;  // what the terminal can do, as its answers refine it

  // Bytes to go out with the next update.
  void Queue(const std::string& bytes) { out_ += bytes; }

  std::uint16_t ReadKey() override;
  // Beeps between two screen updates sound once.
  void Beep() override { renderer_.Bell(); }
  void Delay(unsigned ms) override;
  void Today(int& y, int& m, int& d) override;
  void Exit(int status) override;

 private:
  void Present();
  void HandleSignals();
  void Flush();
  void TakeReplies();
  [[noreturn]] void HangUp();

  Renderer renderer_;
  std::string out_;  // bytes waiting to be written (a bell)
  // Keys decoded and not yet taken: keys_[keysAt_] onwards. The decoder
  // appends to it; it is emptied once all are taken, so that a read's burst
  // of keys (a paste) is taken in time linear in its length.
  std::vector<std::uint16_t> keys_;
  std::size_t keysAt_ = 0;
};

[[noreturn]] void TerminalConsole::HangUp() {
  // The terminal is gone: nothing more can be shown or read, and what waits
  // to go out is dropped. Unsaved work is kept, as when the hang-up signal
  // ends the program, with the status a shell gives that signal's end.
  out_.clear();
  qw::exit(129);
}

void TerminalConsole::HandleSignals() {
  if (!needResize && !needRedraw) return;
  if (needResize) {
    needResize = 0;
    int cols, rows;
    TerminalSize(cols, rows);
    renderer_.SetSize(cols, rows);
  }
  if (needRedraw) {
    needRedraw = 0;
    renderer_.Invalidate();
  }
}

void TerminalConsole::Flush() {
  if (out_.empty()) return;
  // Signals stay open meanwhile, so that a terminal that stops reading
  // cannot make the program deaf to SIGTERM. A signal that cuts a sequence
  // short does no harm: the restore bytes begin with ESC, which ends any
  // sequence in progress.
  bool ok = rescue::WriteAll(OutFd, out_.data(), out_.size());
  out_.clear();
  if (!ok) HangUp();
}

// The terminal's answers to the start-up queries: what they change takes
// effect at once, and the bytes a change needs go out with the next update.
void TerminalConsole::TakeReplies() {
  if (!decoder.HasReplies()) return;
  for (const TermReply& r : decoder.TakeReplies()) {
    bool changed = false;
    out_ += OnTermReply(caps, r, changed);
    if (changed) PrepareSeqs(caps);
  }
}

void TerminalConsole::Present() {
  HandleSignals();
  // Stopped and continued in the background: the terminal is the shell's
  // until the program is in the foreground again, which redraws it all.
  if (active) {
    renderer_.Render(Con, out_);
    Flush();
  }
}

// Wait at most `ms` (-1: without a limit) for input on the descriptors,
// with resize and continue let in only during the wait, so that one before
// it ends the wait at once (-1, EINTR): for the waits with a time limit.
int TimedWait(struct pollfd* fds, nfds_t n, int ms) {
  sigset_t old;
  ::sigprocmask(SIG_BLOCK, &resizeAndContinue, &old);
  int r = -1;
  int e = EINTR;
  if (!needResize && !needRedraw) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    r = ::ppoll(fds, n, ms < 0 ? nullptr : &ts, &old);
    e = errno;
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return r;
}

std::uint16_t TerminalConsole::ReadKey() {
  for (;;) {
    if (!active) {
      // Suspended and continued in the background: the terminal and its
      // input are the shell's. Wait to be brought to the foreground (a
      // shell need not continue a running job again when it does).
      struct timespec ts = {0, 200 * 1000000L};
      ::nanosleep(&ts, nullptr);
      if (!active && InForeground()) {
        EnterTerminal();
        needRedraw = 1;
        needResize = 1;
      }
      continue;
    }
    if (keysAt_ < keys_.size()) {
      std::uint16_t k = keys_[keysAt_++];
      if (keysAt_ == keys_.size()) {
        keys_.clear();
        keysAt_ = 0;
      }
      // While the terminal is too small to show the screen, no key acts on
      // what cannot be seen; Esc still ends the program, from anywhere.
      if (renderer_.ShownRows() == 0) {
        if (k == kw::Esc) qw::exit(0);
        Beep();
        continue;
      }
      return k;
    }
    Present();
    unsigned char buf[4096];
    ssize_t n;
    int wait = decoder.MsUntilTimeout();
    if (wait >= 0) {
      // A sequence begun: the rest of it, or the time that settles it.
      struct pollfd fds[1] = {{InFd, POLLIN, 0}};
      int r = TimedWait(fds, 1, wait);
      if (r < 0) {
        if (errno == EINTR) continue;
        HangUp();
      }
      if (r == 0) {
        decoder.Expire(keys_);
        continue;
      }
      if (!(fds[0].revents & POLLIN)) HangUp();  // POLLHUP, POLLERR, POLLNVAL
      n = ::read(InFd, buf, sizeof buf);
    } else {
      // The usual wait: in the read itself (see `reading`). While a live
      // copy is due, the tty's VTIME ends the read after a second without a
      // key, and the copy is written then (or between two keys, once they
      // have kept coming for LiveTypingMs): no other timer, no other call.
      bool due = rescue::LiveDue();
      if (due != (liveWait != 0)) {
        liveWait = due;
        ::tcsetattr(InFd, TCSANOW, WaitTermios());
      }
      reading = 1;
      bool flagged = needResize || needRedraw;
      n = flagged ? 0 : ::read(InFd, buf, sizeof buf);
      reading = 0;
      bool woken = readWoken != 0;
      if (woken) {
        int e = errno;
        readWoken = 0;
        ::tcsetattr(InFd, TCSANOW, WaitTermios());
        errno = e;
      }
      if (n == 0 && (flagged || woken)) continue;  // no hang-up: a read cut short
      if (due && n == 0) {
        // A second without a key (or a hang-up, which the next read, with
        // nothing due, sees).
        rescue::LiveIdle();
        continue;
      }
      if (due && n > 0) {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        rescue::LiveKeyArrived(now.tv_sec * 1000LL + now.tv_nsec / 1000000);
      }
    }
    if (n > 0) {
      decoder.Feed(buf, static_cast<std::size_t>(n), keys_);
      TakeReplies();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      HangUp();
    }
  }
}

void TerminalConsole::Delay(unsigned ms) {
  Present();
  struct timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsed =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= ms) return;
    long long left = ms - elapsed;
    if (left > 1000000) left = 1000000;
    // Keys typed meanwhile wait in the tty, as in a keyboard buffer; a
    // resize or continue shows at once.
    if (TimedWait(nullptr, 0, static_cast<int>(left)) < 0) Present();
  }
}

void TerminalConsole::Today(int& y, int& m, int& d) {
  std::time_t t = std::time(nullptr);
  struct tm tm {};
  ::localtime_r(&t, &tm);
  y = tm.tm_year + 1900;
  m = tm.tm_mon + 1;
  d = tm.tm_mday;
}

// The program is ending (exit() has kept unsaved work and ends the process
// on return): what waits goes out, then the terminal is put back.
void TerminalConsole::Exit(int) {
  Flush();
  LeaveTerminal();
}

// The raw mode: every key reaches the program as bytes, nothing is echoed
// or turned into a signal, output goes out exactly as written.
struct termios MakeRaw(const struct termios& t) {
  struct termios r = t;
  r.c_iflag &= ~static_cast<tcflag_t>(IGNBRK |                 // a break is not ignored ...
                                      BRKINT |                 // ... nor a signal: it reads as NUL
                                      PARMRK |                 // no marking of parity errors
                                      INPCK |                  // no parity checking
                                      ISTRIP |                 // all eight bits of each byte
                                      INLCR | IGNCR | ICRNL |  // Enter stays CR
                                      IXON);                   // Ctrl+S and Ctrl+Q are keys
  r.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // LF moves down only; no output processing
  r.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  r.c_cflag |= CS8;                                    // eight-bit characters
  r.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL |  // nothing echoed
                                      ICANON |         // bytes as they come, not lines
                                      ISIG |           // Ctrl+C, Ctrl+Z, Ctrl+\ are keys
                                      IEXTEN);         // Ctrl+V and Ctrl+O are keys
  r.c_cc[VMIN] = 1;  // a read waits for the first byte, then takes what has come
  r.c_cc[VTIME] = 0;
  return r;
}

// A line for standard error as the terminal may show it: a TERM that holds
// escape sequences does not reach the terminal as them.
std::string Shown(const std::string& text) {
  std::vector<char> buf(text.size() + 1);
  rescue::Printable(text.c_str(), buf.data(), buf.size());
  return buf.data();
}

// Is the program's process group one that job control can continue: has
// its parent, in the same session, a process group of its own? (A job whose
// shell has gone is not, and would stay stopped for good.)
bool ParentCanContinue() {
  pid_t parent = ::getppid();
  pid_t group = ::getpgid(parent);
  return group >= 0 && group != ::getpgrp() && ::getsid(parent) == ::getsid(0);
}

// Started in the background, the terminal belongs to the foreground job:
// the program stops until the shell brings it to the foreground, then looks
// again. SIGTTOU would stop it on its first change of the tty, but a
// program started with that signal ignored would be let through.
void WaitForForeground() {
  while (!InForeground()) {
    if (!ParentCanContinue()) {
      std::fputs("quillwright: not in the terminal's foreground\n", stderr);
      qw::exit(2);
    }
    ::raise(SIGSTOP);
  }
}

}  // namespace

void StartTerminal() {
  WaitForForeground();
  // tcgetattr fails on anything but a terminal: no isatty for standard input.
  if (::tcgetattr(InFd, &savedTermios) != 0 || !::isatty(OutFd)) {
    std::fputs("quillwright: needs a terminal\n", stderr);
    qw::exit(2);
  }
  haveSaved = true;
  rawTermios = MakeRaw(savedTermios);
  nowaitTermios = rawTermios;
  nowaitTermios.c_cc[VMIN] = 0;
  nowaitTermios.c_cc[VTIME] = 0;
  liveTermios = rawTermios;
  liveTermios.c_cc[VMIN] = 0;
  liveTermios.c_cc[VTIME] = rescue::LiveIdleMs / 100;

  // What the terminal can do, from its terminfo entry and the environment.
  // Without an entry, an xterm-like terminal is assumed (the forms every
  // terminal program understands); one that cannot place the cursor is
  // refused before anything is drawn.
  TermEnv env;
  env.term = std::getenv("TERM");
  env.noColor = std::getenv("NO_COLOR");
  env.colorTerm = std::getenv("COLORTERM");
  env.colorFgBg = std::getenv("COLORFGBG");
  TermEntry entry;
  std::vector<std::pair<std::string, std::uint16_t>> keys;
  ReadTermEntry(env.term, entry, keys);
  TermCaps termCaps = DecideTerminal(entry, env);
  if (!termCaps.refusal.empty()) {
    std::fprintf(stderr, "%s\n", Shown(termCaps.refusal).c_str());
    qw::exit(2);
  }
  std::string unknownNote = Shown(termCaps.unknownNote);
  if (!unknownNote.empty() && unknownNote.size() < sizeof exitNote) {
    std::memcpy(exitNote, unknownNote.data(), unknownNote.size());
    exitNote[unknownNote.size()] = '\n';
    exitNoteLen = unknownNote.size() + 1;
  }
  PrepareSeqs(termCaps);
  RenderCaps caps = termCaps.Render();

  static TerminalConsole console(caps);
  console.caps = termCaps;
  for (const auto& [bytes, key] : keys) console.decoder.AddSequence(bytes, key);
  if (const char* d = std::getenv("ESCDELAY")) {
    char* end = nullptr;
    long v = std::strtol(d, &end, 10);
    if (end != d && *end == '\0') console.decoder.SetLoneEscDelay(static_cast<int>(v));
  }

  needResize = 1;
  InstallSignals();
  EnterTerminal();
  // The questions to the terminal go out with the first frame; the answers
  // arrive with the keys.
  console.Queue(QueryBytes(console.caps));
  console.decoder.ExpectVersionReply();
  ConsoleStart(&console);
}

}  // namespace qw
