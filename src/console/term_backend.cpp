// The real terminal back end: the tty in raw mode, terminfo for the key
// sequences and capabilities, the renderer's bytes written out when the
// program is about to wait, and the terminal put back on every way out.
//
// This is the only file that includes a curses header; it uses terminfo
// alone (setupterm/tigetstr), never a curses screen, so curses installs no
// signal handlers of its own.
#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keydecode.h"
#include "console/keys.h"
#include "console/renderer.h"
#include "console/rescue.h"
#include "console/termcaps.h"
#include "console/terminal.h"

#ifndef QW_VERSION
#define QW_VERSION "1.0.0"
#endif

namespace qw {

namespace {

constexpr int InFd = STDIN_FILENO;
constexpr int OutFd = STDOUT_FILENO;

// ---------------------------------------------------------------------------
// State shared with the signal handlers (set up before they are installed).
// ---------------------------------------------------------------------------

struct termios savedTermios;  // the user's tty settings
struct termios rawTermios;    // ours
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
int wakePipe[2] = {-1, -1};  // signal handlers wake the key wait here
// Resize and continue are held back while the program works and let in only
// while it waits (ppoll unblocks them atomically), so none is missed and the
// wait needs no second descriptor to watch.
sigset_t waitMask;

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

// Our modes, again (at start and after a suspension).
void EnterTerminal() {
  if (active) return;
  // TCSADRAIN: keys typed ahead (before the start, while suspended) stay
  // to be read, as in a keyboard buffer.
  ::tcsetattr(InFd, TCSADRAIN, &rawTermios);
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

void Wake() {
  if (wakePipe[1] >= 0) {
    char c = 0;
    ssize_t r = ::write(wakePipe[1], &c, 1);
    (void)r;
  }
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
    ::tcsetattr(InFd, TCSADRAIN, &rawTermios);
  else
    EnterTerminal();
  needRedraw = 1;
  needResize = 1;
  Wake();
  errno = e;
}

void ResizeHandler(int) {
  int e = errno;
  needResize = 1;
  Wake();
  errno = e;
}

// The signals whose default action ends the process (the real-time ones
// aside). SIGPIPE is ignored instead: a write to a closed pipe is an error
// to handle. SIGTTIN and SIGTTOU keep their default, stopping the program
// without touching the terminal, which is not its own while it is in the
// background.
constexpr int FatalSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS,
};

// A signal the program was started with ignored stays ignored (nohup, a
// shell's background job).
void HandleUnlessIgnored(int sig, const struct sigaction& sa) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  ::sigaction(sig, &sa, nullptr);
}

void InstallSignals() {
  // A stack of its own for the handlers, so that even a stack overflow
  // (SIGSEGV) can put the terminal back.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  // Nothing interrupts the handler: one signal writes one copy.
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  sa.sa_handler = FatalHandler;
  for (int sig : FatalSignals) HandleUnlessIgnored(sig, sa);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) HandleUnlessIgnored(sig, sa);
  // A file-size limit makes a write fail (EFBIG), which a save reports.
  ::signal(SIGXFSZ, SIG_IGN);

  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_RESTART;
  sa.sa_handler = StopHandler;
  ::sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = ContinueHandler;
  ::sigaction(SIGCONT, &sa, nullptr);
  sa.sa_handler = ResizeHandler;
  ::sigaction(SIGWINCH, &sa, nullptr);
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGWINCH);
  sigaddset(&held, SIGCONT);
  ::sigprocmask(SIG_BLOCK, &held, &waitMask);
  sigdelset(&waitMask, SIGWINCH);
  sigdelset(&waitMask, SIGCONT);
  // A write to a closed pipe is an error to handle, not a death.
  ::signal(SIGPIPE, SIG_IGN);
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

// A terminfo string capability, or nullptr when the terminal has none.
const char* Cap(const char* name) {
  char* s = ::tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

// ---------------------------------------------------------------------------
// The back end
// ---------------------------------------------------------------------------

class TerminalConsole : public ConsoleBackend {
 public:
  TerminalConsole(RenderCaps caps) : renderer_(caps) {}
  KeyDecoder decoder;
  TermCaps caps;  // what the terminal can do, as its answers refine it

  std::uint16_t ReadKey() override;
  // Beeps between two screen updates sound once.
  void Beep() override { renderer_.Bell(); }
  void Delay(unsigned ms) override;
  void Today(int& y, int& m, int& d) override;
  [[noreturn]] void Exit(int status) override;

 private:
  void Present();
  void HandleSignals();
  void Flush();
  void TakeReplies();
  [[noreturn]] void HangUp();

  Renderer renderer_;
  std::string out_;  // bytes waiting to be written (a bell)
  std::deque<std::uint16_t> keys_;
  std::vector<std::uint16_t> got_;  // keys decoded from one read
};

[[noreturn]] void TerminalConsole::HangUp() {
  // The terminal is gone: nothing more can be shown or read. Unsaved work
  // is kept, as when the hang-up signal ends the program.
  rescue::Refresh();
  rescue::KeepNow();
  LeaveTerminal();
  std::_Exit(129);
}

void TerminalConsole::HandleSignals() {
  // A handler sets its flag and then writes the wake-up byte, and runs to its
  // end before this code goes on: with no flag set the pipe is empty.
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
  // Drain the wake-up bytes.
  char buf[64];
  while (::read(wakePipe[0], buf, sizeof buf) > 0) {}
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
  if (!active) return;
  renderer_.Render(Con, out_);
  Flush();
}

std::uint16_t TerminalConsole::ReadKey() {
  for (;;) {
    if (!active) {
      // Suspended and continued in the background: the terminal and its
      // input are the shell's. Wait to be brought to the foreground (a
      // shell need not continue a running job again when it does).
      struct timespec ts = {0, 200 * 1000000L};
      ::ppoll(nullptr, 0, &ts, &waitMask);
      if (!active && InForeground()) {
        EnterTerminal();
        needRedraw = 1;
        needResize = 1;
      }
      continue;
    }
    if (!keys_.empty()) {
      std::uint16_t k = keys_.front();
      keys_.pop_front();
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
    struct pollfd fds[1] = {{InFd, POLLIN, 0}};
    int wait = decoder.MsUntilTimeout();
    struct timespec ts = {wait / 1000, (wait % 1000) * 1000000L};
    int r = ::ppoll(fds, 1, wait < 0 ? nullptr : &ts, &waitMask);
    if (r < 0) {
      if (errno == EINTR) continue;
      HangUp();
    }
    std::vector<std::uint16_t>& got = got_;
    got.clear();
    if (r == 0) {
      decoder.Expire(got);
    } else if (fds[0].revents & POLLIN) {
      unsigned char buf[4096];
      ssize_t n = ::read(InFd, buf, sizeof buf);
      if (n > 0) {
        decoder.Feed(buf, static_cast<std::size_t>(n), got);
        TakeReplies();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        HangUp();
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      HangUp();
    }
    keys_.insert(keys_.end(), got.begin(), got.end());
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
    struct timespec ts = {static_cast<time_t>(left / 1000),
                          static_cast<long>(left % 1000) * 1000000L};
    // Keys typed meanwhile wait in the tty, as in a keyboard buffer; a
    // resize or continue shows at once.
    if (::ppoll(nullptr, 0, &ts, &waitMask) < 0) Present();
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

void TerminalConsole::Exit(int status) {
  Flush();
  LeaveTerminal();
  std::exit(status);
}

void Usage(std::FILE* f) {
  std::fputs(
      "usage: quillwright [FILE | --help | --version]\n"
      "A full-screen editor for one page of text (60x20) in a terminal of at least 80x24.\n"
      "FILE, a page file, is loaded at start-up (any path, such as a recovery copy).\n"
      "Esc ends it without saving; F10 or Alt+F, Alt+E, Alt+T, Alt+H open the menus; Alt+X exits.\n"
      "Unsaved work is kept in $XDG_STATE_HOME/quillwright (~/.local/state/quillwright) when it "
      "ends.\n",
      f);
}

// Standard output, flushed; a write that failed (a full disk, a closed
// pipe) is status 1 with a message, not a silent success.
[[noreturn]] void FinishOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    int e = errno;
    std::fprintf(stderr, "quillwright: cannot write the output: %s\n",
                 std::strerror(e != 0 ? e : EIO));
    std::exit(1);
  }
  std::exit(0);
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
  r.c_cc[VMIN] = 1;  // a read waits for a byte (the poll decides when)
  r.c_cc[VTIME] = 0;
  return r;
}

}  // namespace

const char* CommandLine(int argc, char** argv) {
  if (argc <= 1) return nullptr;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    Usage(stdout);
    FinishOutput();
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("quillwright " QW_VERSION "\n", stdout);
    FinishOutput();
  }
  if (argc == 2 && argv[1][0] != '-') return argv[1];
  std::fprintf(
      stderr,
      argc == 2 ? "quillwright: unknown argument '%s'\n" : "quillwright: too many arguments\n",
      argv[1]);
  Usage(stderr);
  std::exit(2);
}

void StartTerminal() {
  if (!::isatty(InFd) || !::isatty(OutFd) || ::tcgetattr(InFd, &savedTermios) != 0) {
    std::fputs("quillwright: needs a terminal\n", stderr);
    std::exit(2);
  }
  haveSaved = true;
  rawTermios = MakeRaw(savedTermios);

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
  int err = 0;
  bool terminfo = env.term && *env.term && ::setupterm(nullptr, OutFd, &err) == OK;
  if (terminfo) {
    entry.known = true;
    for (const char* const* f = TermEntryFlags; *f; ++f)
      if (::tigetflag(*f) > 0) entry.flags.insert(*f);
    for (const char* const* n = TermEntryNumbers; *n; ++n)
      if (int v = ::tigetnum(*n); v >= 0) entry.numbers[*n] = v;
    for (const char* const* c = TermEntryStrings; *c; ++c)
      if (const char* v = Cap(*c)) entry.strings[*c] = v;
  }
  TermCaps termCaps = DecideTerminal(entry, env);
  if (!termCaps.refusal.empty()) {
    std::fprintf(stderr, "%s\n", termCaps.refusal.c_str());
    std::exit(2);
  }
  if (!termCaps.unknownNote.empty() && termCaps.unknownNote.size() < sizeof exitNote) {
    std::memcpy(exitNote, termCaps.unknownNote.data(), termCaps.unknownNote.size());
    exitNote[termCaps.unknownNote.size()] = '\n';
    exitNoteLen = termCaps.unknownNote.size() + 1;
  }
  PrepareSeqs(termCaps);
  RenderCaps caps = termCaps.Render();

  static TerminalConsole console(caps);
  console.caps = termCaps;
  if (terminfo) {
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
    for (const Named& n : Keys)
      if (const char* s = Cap(n.cap)) console.decoder.AddSequence(s, n.key);
  }
  if (const char* d = std::getenv("ESCDELAY")) {
    char* end = nullptr;
    long v = std::strtol(d, &end, 10);
    if (end != d && *end == '\0') console.decoder.SetLoneEscDelay(static_cast<int>(v));
  }

  if (::pipe(wakePipe) == 0) {
    for (int fd : wakePipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  needResize = 1;
  InstallSignals();
  EnterTerminal();
  // The questions to the terminal; its answers arrive with the keys.
  std::string queries = QueryBytes(console.caps);
  rescue::WriteAll(OutFd, queries.data(), queries.size());
  console.decoder.ExpectVersionReply();
  ConsoleStart(&console);
}

}  // namespace qw
