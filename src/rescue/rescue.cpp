#include "rescue/rescue.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace qw::rescue {

namespace {

// --- text without the C library's formatting (safe in a signal handler) ----

// A fixed buffer that text is appended to; what does not fit is dropped.
struct Text {
  char* buf;
  std::size_t cap;
  std::size_t len = 0;
  bool cut = false;  // something did not fit
  Text(char* b, std::size_t c) : buf(b), cap(c) { buf[0] = '\0'; }
  Text& Add(const char* s) {
    for (; *s; ++s) Char(*s);
    return *this;
  }
  Text& Char(char c) {
    if (len + 1 >= cap) {
      cut = true;
      return *this;
    }
    buf[len++] = c;
    buf[len] = '\0';
    return *this;
  }
  Text& Number(long v, int width = 0) {
    char digits[24];
    int n = 0;
    bool negative = v < 0;
    unsigned long u =
        negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0 && n < 22);
    if (negative) Char('-');
    for (int pad = n; pad < width; ++pad) Char('0');
    while (n > 0) Char(digits[--n]);
    return *this;
  }
};

// Why a copy could not be written, in words fixed in advance (strerror is
// not safe in a signal handler).
const char* Reason(int error) {
  switch (error) {
    case ENOSPC:
      return "no space left on the device";
    case EDQUOT:
      return "disk quota exceeded";
    case EROFS:
      return "the file system is read-only";
    case EACCES:
      return "permission denied";
    case EPERM:
      return "operation not permitted";
    case ENOENT:
      return "no such directory (set XDG_STATE_HOME or HOME)";
    case ENOTDIR:
      return "a part of the path is not a directory";
    case EIO:
      return "input/output error";
    case EFBIG:
      return "file size limit exceeded";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case ENAMETOOLONG:
      return "the path is too long";
    case EEXIST:
      return "every name for it is taken";
    case ELOOP:
      return "too many symbolic links";
    default:
      return "the copy could not be written";
  }
}

// The local calendar time of a count of seconds since the epoch, already
// moved by the time zone's offset.
void CivilTime(long long t, Text& out) {
  long long days = t / 86400, secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    days -= 1;
  }
  // Days since 1970-01-01 to a proleptic Gregorian date.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) y += 1;
  out.Number(static_cast<long>(y), 4)
      .Number(static_cast<long>(m), 2)
      .Number(static_cast<long>(d), 2)
      .Char('-');
  out.Number(static_cast<long>(secs / 3600), 2)
      .Number(static_cast<long>(secs / 60 % 60), 2)
      .Number(static_cast<long>(secs % 60), 2);
}

// --- state, all of it prepared before a handler can need it ----------------

char pendingTemp[PathMax + 1];
volatile sig_atomic_t havePendingTemp = 0;

constexpr std::size_t NameMax = 64;
// The program is ending: a report line waits this long at most.
constexpr int ReportWaitMs = 500;

struct Slot {
  const unsigned char* bytes;  // the page file: the offerer's own bytes
  std::size_t n;
  char name[NameMax + 1];
  long utcOffset;  // seconds east of UTC when offered
  volatile sig_atomic_t unsaved;
  volatile sig_atomic_t kept;
  volatile sig_atomic_t live;  // the live copy holds this page
};
Slot slots[2];
volatile sig_atomic_t active = 0;

// Empty exactly when directoryError is not 0.
char directory[PathMax + 1];
int directoryError = ENOENT;
// The directory as the report shows it, and whether that is the directory
// itself (nothing in it had to be replaced).
char directoryShown[PathMax + 1];
bool directoryPlain = true;
// The process id the copies are named with, taken with the directory.
long processId = 0;

void (*refreshHook)() = nullptr;

// The copies this run kept, or tried to keep.
constexpr int MaxEntries = 16;
struct Entry {
  char path[PathMax + 128];
  char shown[PathMax + 128];  // as the report shows it
  bool plain;                 // shown is path
  int error;                  // 0: kept
};
Entry entries[MaxEntries];
volatile sig_atomic_t entryCount = 0;
volatile sig_atomic_t entriesLost = 0;  // kept beyond MaxEntries
volatile sig_atomic_t reported = 0;

// Lines for the report, each written once.
char notes[MaxNotes][NoteMax + 1];
volatile sig_atomic_t noteCount = 0;
volatile sig_atomic_t notesLost = 0;
volatile sig_atomic_t notesReported = 0;

// The temporary file of a Keep that a signal may have cut short.
char keepTemp[PathMax + 64];
// The most characters Text::Number writes for a long (its sign included).
constexpr std::size_t LongChars = 20;
// The directory, "/.qw-keep-", the process id, '-' and the serial.
static_assert(PathMax + 10 + LongChars + 1 + LongChars < sizeof keepTemp);
volatile sig_atomic_t haveKeepTemp = 0;
volatile sig_atomic_t keepSerial = 0;
// How many names a temporary file tries before it gives up.
constexpr int TempTries = 64;

// The live copy: its path once named, its marker, the locked version in
// place and the bytes it holds.
struct Live {
  char path[PathMax + 128];
  char marker[PathMax + 136];
  volatile sig_atomic_t named;   // path is the live file
  volatile sig_atomic_t marked;  // the marker exists
  volatile sig_atomic_t fd;      // the version in place, locked; -1 when none
  volatile sig_atomic_t dirFd;   // its directory, to sync; -1 when not open
  unsigned char bytes[PageFileMax];
  std::size_t n;
  long long dueSince;  // the clock at the first key while due, -1 when none
};
Live live = {{}, {}, 0, 0, -1, -1, {}, 0, -1};
void (*liveHook)() = nullptr;

void AddEntry(const char* path, int error) {
  int n = entryCount;
  if (n >= MaxEntries) {
    entriesLost = entriesLost + 1;
    return;
  }
  Text t(entries[n].path, sizeof entries[n].path);
  t.Add(path);
  // The path is the directory, or the directory and a name that is
  // printable ASCII (CleanName): only the directory can need replacing.
  std::size_t dirLen = std::strlen(directory);
  bool inDirectory = directory[0] != '\0' && std::strncmp(path, directory, dirLen) == 0;
  Text shown(entries[n].shown, sizeof entries[n].shown);
  if (inDirectory)
    shown.Add(directoryShown).Add(path + dirLen);
  else
    Printable(path, entries[n].shown, sizeof entries[n].shown);
  entries[n].plain = inDirectory ? directoryPlain : std::strcmp(path, entries[n].shown) == 0;
  entries[n].error = error;
  entryCount = n + 1;
}

// The copy's file name: no slash, no leading dot, nothing but printable ASCII.
void CleanName(const char* from, char* to) {
  std::size_t n = 0;
  for (; from && from[n] && n < NameMax; ++n) {
    unsigned char c = static_cast<unsigned char>(from[n]);
    bool ok = c > 0x20 && c < 0x7F && c != '/' && !(n == 0 && c == '.');
    to[n] = ok ? static_cast<char>(c) : '_';
  }
  if (n == 0) to[n++] = '_';
  to[n] = '\0';
}

// The time zone's offset, looked up again at most once a minute (a change
// to or from summer time shows within that).
long UtcOffsetNow() {
  static std::time_t lookedUp = 0;
  static long offset = 0;
  std::time_t now = std::time(nullptr);
  if (lookedUp != 0 && now >= lookedUp && now - lookedUp < 60) return offset;
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) return offset;
  lookedUp = now;
  offset = local.tm_gmtoff;
  return offset;
}

bool Digits(const std::string& s, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t k = from; k < to; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

// NAME-YYYYMMDD-HHMMSS- ending just before `end` (the PID's first digit),
// with a name part CopyName could have made.
bool NameAndStamp(const std::string& s, std::size_t end, std::string* stamp) {
  if (end < 18 || s[end - 1] != '-' || s[end - 8] != '-' || s[end - 17] != '-') return false;
  std::size_t at = end - 16;  // the stamp's first digit
  if (!Digits(s, at, at + 8) || !Digits(s, at + 9, at + 15)) return false;
  std::size_t nameEnd = at - 1;
  if (nameEnd == 0 || nameEnd > NameMax || s[0] == '.') return false;
  for (std::size_t k = 0; k < nameEnd; ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c <= 0x20 || c >= 0x7F || c == '/') return false;
  }
  if (stamp) *stamp = s.substr(at, 15);
  return true;
}

// A number as Text::Number writes it: digits, no leading zero but "0".
bool PlainNumber(const std::string& s, std::size_t from, std::size_t to) {
  return Digits(s, from, to) && to - from <= LongChars && (s[from] != '0' || to - from == 1);
}

// Exactly a copy's name, NAME-YYYYMMDD-HHMMSS-PID[-N].pg, N from 2 on.
bool CopyNameStamp(const std::string& s, std::string* stamp) {
  if (s.size() < 4 || s.compare(s.size() - 3, 3, ".pg") != 0) return false;
  std::size_t end = s.size() - 3, at = end;
  while (at > 0 && s[at - 1] >= '0' && s[at - 1] <= '9') --at;
  if (!PlainNumber(s, at, end)) return false;
  if (NameAndStamp(s, at, stamp)) return true;  // ...-PID.pg
  // ...-PID-N.pg
  if (at < 2 || s[at - 1] != '-' || (end - at == 1 && s[at] < '2')) return false;
  std::size_t pidEnd = at - 1, pid = pidEnd;
  while (pid > 0 && s[pid - 1] >= '0' && s[pid - 1] <= '9') --pid;
  return PlainNumber(s, pid, pidEnd) && NameAndStamp(s, pid, stamp);
}

// A copy's temporary file: ".qw-keep-PID-N".
bool IsTempName(const std::string& s) {
  const std::string prefix = ".qw-keep-";
  if (s.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t dash = s.find('-', prefix.size());
  return dash != std::string::npos && Digits(s, prefix.size(), dash) &&
         Digits(s, dash + 1, s.size());
}

// A live copy's marker: "." + the copy's name + ".live"; the copy's name.
bool MarkerCopy(const std::string& s, std::string& copy) {
  const std::string suffix = ".live";
  if (s.size() < 2 + suffix.size() || s[0] != '.' ||
      s.compare(s.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  copy = s.substr(1, s.size() - 1 - suffix.size());
  return CopyNameStamp(copy, nullptr);
}

// A new temporary file for a copy, created exclusively: a name taken (a
// temporary file left by a program that was killed, another editor with
// this process id in another PID namespace) gives way to the next, up to
// TempTries names. Its path in keepTemp, haveKeepTemp set; the descriptor,
// or -1 with errno set. Async-signal-safe.
int OpenKeepTemp() {
  long pid = processId;
  for (int tries = 0; tries < TempTries; ++tries) {
    Text temp(keepTemp, sizeof keepTemp);
    keepSerial = keepSerial + 1;
    temp.Add(directory).Add("/.qw-keep-").Number(pid).Char('-').Number(keepSerial);
    haveKeepTemp = 1;
    int fd = ::open(keepTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return fd;
    int e = errno;
    haveKeepTemp = 0;
    errno = e;
    if (e != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Sync the directory, so that a rename in it outlives a power cut.
void SyncDirectory() {
  if (live.dirFd < 0) live.dirFd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (live.dirFd >= 0) ::fsync(live.dirFd);
}

// Close the live copy's descriptors.
void CloseLive() {
  int fd = live.fd, dirFd = live.dirFd;
  live.fd = -1;
  live.dirFd = -1;
  if (fd >= 0) ::close(fd);
  if (dirFd >= 0) ::close(dirFd);
}

// The live copy's first name: a copy name not taken, its marker made before
// the copy is renamed to it. 0, or the errno.
int NameLive(const Slot& s) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long pid = processId;
  int error = EEXIST;
  for (int suffix = 1; suffix < 100 && error == EEXIST; ++suffix) {
    char file[NameMax + 1 + (LongChars + 4 + 1 + 6) + 1 + LongChars + 3 + 3 + 1];
    CopyName(s.name, static_cast<long long>(now.tv_sec) + s.utcOffset, pid, suffix, file,
             sizeof file);
    Text path(live.path, sizeof live.path), marker(live.marker, sizeof live.marker);
    path.Add(directory).Char('/').Add(file);
    marker.Add(directory).Add("/.").Add(file).Add(".live");
    int fd = ::open(live.marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error = errno;
      continue;
    }
    ::close(fd);
    live.marked = 1;
    error = RenameNoReplace(keepTemp, live.path);
    if (error != 0) {
      ::unlink(live.marker);
      live.marked = 0;
    }
  }
  if (error == 0) live.named = 1;
  return error;
}

// The page of s as the live copy's next version. 0, or the errno (the
// version before stays). Async-signal-safe.
int WriteVersion(const Slot& s) {
  int fd = OpenKeepTemp();
  if (fd < 0) return errno;
  int error = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      !WriteAll(fd, reinterpret_cast<const char*>(s.bytes), s.n) || ::fsync(fd) != 0)
    error = errno;
  if (error == 0 && liveHook) liveHook();
  if (error == 0) {
    if (live.named)
      error = ::rename(keepTemp, live.path) == 0 ? 0 : errno;
    else
      error = NameLive(s);
  }
  if (error != 0) {
    ::close(fd);
    ::unlink(keepTemp);
    haveKeepTemp = 0;
    return error;
  }
  haveKeepTemp = 0;
  SyncDirectory();
  int old = live.fd;
  live.fd = fd;
  if (old >= 0) ::close(old);
  std::memcpy(live.bytes, s.bytes, s.n);
  live.n = s.n;
  return 0;
}

// The live copy no longer live: its lock released, its marker removed, and
// the file itself too unless it is now the copy. Async-signal-safe.
void EndLive(bool removeFile) {
  if (live.named && removeFile) ::unlink(live.path);
  live.named = 0;
  if (live.marked) ::unlink(live.marker);
  live.marked = 0;
  CloseLive();
  live.n = 0;
  live.dueSince = -1;
}

// Of the copy `file` in the directory open as dirFd: whether another editor
// holds its lock (it is live); false too when it cannot be looked at.
bool LockedByAnother(int dirFd, const char* file) {
  int fd = ::openat(dirFd, file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

// Does the path need quoting to be one word of a POSIX shell's command?
bool NeedsQuoting(const char* s) {
  if (*s == '\0') return true;
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr("@%+=:,./-_", c) != nullptr;
    if (!plain) return true;
  }
  return false;
}

// The path as one word of a POSIX shell's command: as it is when that is
// one, else in single quotes (a quote in it as '\'').
void AddShellWord(Text& t, const char* s) {
  if (!NeedsQuoting(s)) {
    t.Add(s);
    return;
  }
  t.Char('\'');
  for (; *s; ++s) {
    if (*s == '\'')
      t.Add("'\\''");
    else
      t.Char(*s);
  }
  t.Char('\'');
}

}  // namespace

int RenameNoReplace(const char* temp, const char* final) {
#ifdef __EMSCRIPTEN__
  // The browser's file system has neither the flag nor hard links, and this
  // program is alone on it: nothing can take the name between look and move.
  struct stat st;
  if (::lstat(final, &st) == 0) return EEXIST;
  return ::rename(temp, final) == 0 ? 0 : errno;
#else
  if (::syscall(SYS_renameat2, AT_FDCWD, temp, AT_FDCWD, final, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on an existing name.
  if (::link(temp, final) != 0) return errno;
  ::unlink(temp);
  return 0;
#endif
}

bool ShellWord(const char* path, char* out, std::size_t size) {
  Text t(out, size);
  AddShellWord(t, path);
  return !t.cut;
}

bool Printable(const char* from, char* to, std::size_t size) {
  if (size == 0) return false;
  bool plain = true;
  std::size_t out = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(from ? from : "");
  while (*p) {
    unsigned char b = p[0];
    // The length of the UTF-8 character that begins here (0: none), and
    // the smallest and largest second byte its first allows.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80)
      len = 1;
    else if (b >= 0xC2 && b <= 0xDF)
      len = 2;
    else if (b >= 0xE0 && b <= 0xEF)
      len = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4)
      len = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char c = p[k];
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) {
        len = 0;
        break;
      }
    }
    bool control = len == 1 ? (b < 0x20 || b == 0x7F) : len == 2 && b == 0xC2 && p[1] <= 0x9F;
    std::size_t put = len == 0 || control ? 1 : len;
    if (out + put >= size) {
      plain = false;
      break;
    }
    if (len == 0 || control) {
      to[out++] = '?';
      plain = false;
      p += len == 0 ? 1 : len;
    } else {
      for (std::size_t k = 0; k < len; ++k) to[out++] = static_cast<char>(p[k]);
      p += len;
    }
  }
  to[out] = '\0';
  return plain;
}

bool WriteAll(int fd, const char* p, std::size_t n, int waitMs) {
  int flags = waitMs >= 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (flags != -1) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  bool ok = true;
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitMs != 0) {
      struct pollfd pfd = {fd, POLLOUT, 0};
      int slice = waitMs < 0 ? -1 : waitMs < 50 ? waitMs : 50;
      int r = ::poll(&pfd, 1, slice);
      if (waitMs > 0) waitMs -= slice;
      if (r < 0 && errno == EINTR) continue;
      if (r >= 0 && !(pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
    }
    if (w == 0) errno = EIO;
    ok = false;
    break;
  }
  if (flags != -1) {
    int e = errno;
    ::fcntl(fd, F_SETFL, flags);
    errno = e;
  }
  return ok;
}

void SetPendingTemp(const char* path) {
  havePendingTemp = 0;
  std::size_t n = path ? std::strlen(path) : 0;
  if (n == 0 || n > PathMax) return;
  std::memcpy(pendingTemp, path, n + 1);
  havePendingTemp = 1;
}

void ClearPendingTemp() { havePendingTemp = 0; }

void RemovePendingTemp() {
  if (!havePendingTemp) return;
  havePendingTemp = 0;
  ::unlink(pendingTemp);
}

namespace {
volatile sig_atomic_t pendingChild = 0;
}  // namespace

void SetPendingChild(int processGroup) { pendingChild = processGroup > 0 ? processGroup : 0; }

void ClearPendingChild() { pendingChild = 0; }

void EndPendingChild() {
  int group = pendingChild;
  if (group <= 0) return;
  pendingChild = 0;
  ::kill(-group, SIGTERM);
}

void Reset() {
  active = 0;
  for (Slot& slot : slots) {
    slot.unsaved = 0;
    slot.kept = 0;
    slot.live = 0;
  }
  // A live copy of an earlier run in this process stays as it is, as one
  // an editor that was killed leaves.
  CloseLive();
  live.named = 0;
  live.marked = 0;
  live.n = 0;
  live.dueSince = -1;
  liveHook = nullptr;
  entryCount = 0;
  entriesLost = 0;
  reported = 0;
  noteCount = 0;
  notesLost = 0;
  notesReported = 0;
  haveKeepTemp = 0;
  keepSerial = 0;
  havePendingTemp = 0;
  pendingChild = 0;
  directory[0] = '\0';
  directoryShown[0] = '\0';
  directoryPlain = true;
  directoryError = ENOENT;
  refreshHook = nullptr;
}

void SetDirectory(const char* dir, int error) {
  directory[0] = '\0';
  directoryShown[0] = '\0';
  directoryPlain = true;
  directoryError = error != 0 ? error : ENOENT;
  if (dir == nullptr || error != 0) return;
  std::size_t n = std::strlen(dir);
  if (n == 0 || n > PathMax) {
    directoryError = ENAMETOOLONG;
    return;
  }
  std::memcpy(directory, dir, n + 1);
  directoryPlain = Printable(directory, directoryShown, sizeof directoryShown);
  directoryError = 0;
  processId = static_cast<long>(::getpid());
}

void SetRefresh(void (*refresh)()) { refreshHook = refresh; }

void Refresh() {
  if (refreshHook) refreshHook();
}

void OfferInPlace(const char* name, const unsigned char* bytes, std::size_t n) {
  if (n > PageFileMax) n = PageFileMax;
  // Into the slot not in use, then that slot is made the one in use.
  const Slot& now = slots[active];
  Slot& next = slots[1 - active];
  next.unsaved = 0;
  next.live = 0;
  next.bytes = bytes;
  next.n = n;
  CleanName(name, next.name);
  next.utcOffset = UtcOffsetNow();
  // The same page offered again after it was kept is not kept twice.
  next.kept = now.unsaved && now.kept && now.n == n && std::memcmp(now.bytes, bytes, n) == 0 &&
              std::strcmp(now.name, next.name) == 0;
  next.unsaved = 1;
  active = 1 - active;
}

void Withdraw() {
  Slot& next = slots[1 - active];
  next.unsaved = 0;
  next.kept = 0;
  next.live = 0;
  active = 1 - active;
  // Saved again: the live copy has nothing left to keep.
  if (live.named || live.marked) EndLive(true);
  live.dueSince = -1;
}

bool Offered() { return slots[active].unsaved != 0; }

bool OfferedPage(const unsigned char*& bytes, std::size_t& n, const char*& name) {
  const Slot& s = slots[active];
  if (!s.unsaved) return false;
  bytes = s.bytes;
  n = s.n;
  name = s.name;
  return true;
}

bool CopyName(const char* name, long long localSeconds, long pid, int attempt, char* out,
              std::size_t size) {
  char clean[NameMax + 1];
  CleanName(name, clean);
  Text t(out, size);
  t.Add(clean).Char('-');
  CivilTime(localSeconds, t);
  t.Char('-').Number(pid);
  if (attempt > 1) t.Char('-').Number(attempt);
  t.Add(".pg");
  return !t.cut;
}

void Keep() {
  Slot& s = slots[active];
  if (!s.unsaved || s.kept) return;
  live.dueSince = -1;
  // A Keep or live version that a signal cut short leaves its temporary
  // file: not a copy.
  if (haveKeepTemp) {
    haveKeepTemp = 0;
    ::unlink(keepTemp);
  }
  // Whatever comes of it, this page is not tried again.
  if (directoryError != 0) {
    s.kept = 1;
    AddEntry("", directoryError);
    return;
  }
  if (live.named) {
    // The live copy becomes the copy: brought up to date, no longer live.
    int error = s.live ? 0 : WriteVersion(s);
    s.kept = 1;
    if (error != 0) {
      // Its last version stays, marked as left: the next start names it.
      AddEntry(directory, error);
      CloseLive();
      live.named = 0;
      live.marked = 0;
      return;
    }
    AddEntry(live.path, 0);
    EndLive(false);
    return;
  }
  // A first live version cut short: its marker goes.
  if (live.marked) EndLive(false);
  int error = 0;
  int fd = OpenKeepTemp();
  if (fd < 0) {
    s.kept = 1;
    AddEntry(directory, errno);
    return;
  }
  if (!WriteAll(fd, reinterpret_cast<const char*>(s.bytes), s.n) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;

  char finalPath[PathMax + 128];
  // The directory, '/', the name, '-', the time (year, month, day, '-',
  // hours, minutes, seconds), '-', the process id, a suffix up to "-99" and
  // ".pg".
  static_assert(PathMax + 1 + NameMax + 1 + (LongChars + 4 + 1 + 6) + 1 + LongChars + 3 + 3 <
                sizeof finalPath);
  long pid = processId;
  if (error == 0) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    error = EEXIST;
    for (int suffix = 1; suffix < 100 && error == EEXIST; ++suffix) {
      // The name, '-', the time, '-', the process id, a suffix and ".pg".
      char file[NameMax + 1 + (LongChars + 4 + 1 + 6) + 1 + LongChars + 3 + 3 + 1];
      Text f(finalPath, sizeof finalPath);
      CopyName(s.name, static_cast<long long>(now.tv_sec) + s.utcOffset, pid, suffix, file,
               sizeof file);
      f.Add(directory).Char('/').Add(file);
      error = RenameNoReplace(keepTemp, finalPath);
    }
  }
  s.kept = 1;
  if (error != 0) {
    ::unlink(keepTemp);
    haveKeepTemp = 0;
    AddEntry(directory, error);
    return;
  }
  haveKeepTemp = 0;
  AddEntry(finalPath, 0);
}

void KeepNow() {
  int before = entryCount;
  Keep();
  if (entryCount > before && entries[entryCount - 1].error == 0) Prune();
}

bool IsCopyName(const char* file, char* stamp) {
  std::string at;
  if (file == nullptr || !CopyNameStamp(file, &at)) return false;
  if (stamp) std::memcpy(stamp, at.c_str(), at.size() + 1);
  return true;
}

void Prune() {
  if (directoryError != 0) return;
  DIR* d = ::opendir(directory);
  if (d == nullptr) return;
  int dirFd = ::dirfd(d);
  // This run's copies and the live copy, by file name.
  std::vector<std::string> ours;
  for (int n = 0; n < entryCount; ++n)
    if (entries[n].error == 0) ours.push_back(std::strrchr(entries[n].path, '/') + 1);
  if (live.named) ours.push_back(std::strrchr(live.path, '/') + 1);
  struct Found {
    std::string name;
    std::string stamp;
  };
  std::vector<Found> copies;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name, stamp;
    struct stat st;
    if (IsTempName(name)) {
      // A temporary file a day old was left by a program that did not end.
      if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          now.tv_sec - st.st_mtim.tv_sec > 86400)
        ::unlinkat(dirFd, name.c_str(), 0);
      continue;
    }
    if (!CopyNameStamp(name, &stamp)) continue;
    if (std::find(ours.begin(), ours.end(), name) != ours.end()) continue;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    copies.push_back({name, stamp});
  }
  int keep = KeepNewest - static_cast<int>(ours.size());
  if (keep < 0) keep = 0;
  if (static_cast<int>(copies.size()) > keep) {
    // Newest first, by the time in the name (a file's own times can be
    // anything: a clock stepped back, a copy restored from elsewhere).
    std::sort(copies.begin(), copies.end(), [](const Found& a, const Found& b) {
      if (a.stamp != b.stamp) return a.stamp > b.stamp;
      return a.name > b.name;
    });
    for (std::size_t n = static_cast<std::size_t>(keep); n < copies.size(); ++n) {
      if (LockedByAnother(dirFd, copies[n].name.c_str())) continue;
      ::unlinkat(dirFd, copies[n].name.c_str(), 0);
      ::unlinkat(dirFd, ("." + copies[n].name + ".live").c_str(), 0);
    }
  }
  ::closedir(d);
}

bool LiveDue() {
  const Slot& s = slots[active];
  return s.unsaved && !s.kept && !s.live && directoryError == 0;
}

void LiveIdle() {
  Slot& s = slots[active];
  live.dueSince = -1;
  if (!LiveDue()) return;
  // A page the live copy already holds (changed and changed back) is not
  // written again; one that could not be written is tried again with the
  // next change.
  if (!(live.named && live.n == s.n && std::memcmp(live.bytes, s.bytes, s.n) == 0)) WriteVersion(s);
  s.live = 1;
}

void LiveKeyArrived(long long nowMs) {
  // Called only while due (the wait checked).
  if (live.dueSince < 0) {
    live.dueSince = nowMs;
  } else if (nowMs - live.dueSince >= LiveTypingMs) {
    LiveIdle();
  }
}

const char* LivePath() { return live.named ? live.path : nullptr; }

void SetLiveHook(void (*beforeRename)()) { liveHook = beforeRename; }

int LeftCopies(const char* dir, void (*found)(const char* path)) {
  DIR* d = ::opendir(dir);
  if (d == nullptr) return 0;
  int dirFd = ::dirfd(d);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::vector<std::string> left, gone;
  while (struct dirent* e = ::readdir(d)) {
    std::string marker = e->d_name, copy;
    if (!MarkerCopy(marker, copy)) continue;
    int fd = ::openat(dirFd, copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      // No copy: gone, or an editor that is naming its live copy right now.
      struct stat st;
      if (errno == ENOENT && ::fstatat(dirFd, marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          now.tv_sec - st.st_mtim.tv_sec > 60)
        gone.push_back(marker);
      continue;
    }
    // The lock taken, and on the file the name still holds (a version put
    // in place meanwhile shows that its editor runs).
    struct stat held, named;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        ::fstatat(dirFd, copy.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      left.push_back(copy);
      gone.push_back(marker);
    }
    ::close(fd);
  }
  for (const std::string& m : gone) ::unlinkat(dirFd, m.c_str(), 0);
  ::closedir(d);
  std::sort(left.begin(), left.end());
  for (const std::string& copy : left) found((std::string(dir) + "/" + copy).c_str());
  return static_cast<int>(left.size());
}

void Report(int fd) {
  // Room for a path and its quoted form (each quote four bytes).
  char line[6 * PathMax + 512];
  for (int n = reported; n < entryCount; ++n) {
    Text t(line, sizeof line);
    const Entry& e = entries[n];
    if (e.error == 0) {
      t.Add("quillwright: unsaved page kept in ").Add(e.shown);
      // A command only for a path it would open: not one shown with '?'.
      if (e.plain) {
        t.Add(" (open it with: quillwright ");
        AddShellWord(t, e.path);
        t.Add(")");
      }
      t.Add("\n");
    } else if (e.path[0] != '\0') {
      t.Add("quillwright: unsaved page could not be kept in ")
          .Add(e.shown)
          .Add(": ")
          .Add(Reason(e.error))
          .Add("\n");
    } else {
      t.Add("quillwright: unsaved page could not be kept: ").Add(Reason(e.error)).Add("\n");
    }
    WriteAll(fd, line, t.len, ReportWaitMs);
  }
  reported = entryCount;
  if (entriesLost > 0) {
    Text t(line, sizeof line);
    t.Add("quillwright: and ")
        .Number(entriesLost)
        .Add(" more unsaved pages kept in ")
        .Add(directoryShown)
        .Add("\n");
    WriteAll(fd, line, t.len, ReportWaitMs);
    entriesLost = 0;
  }
  for (int n = notesReported; n < noteCount; ++n) {
    Text t(line, sizeof line);
    t.Add("quillwright: ").Add(notes[n]).Add("\n");
    WriteAll(fd, line, t.len, ReportWaitMs);
  }
  notesReported = noteCount;
  if (notesLost > 0) {
    Text t(line, sizeof line);
    t.Add("quillwright: and ").Number(notesLost).Add(" more failures not listed\n");
    WriteAll(fd, line, t.len, ReportWaitMs);
    notesLost = 0;
  }
}

void Note(const char* text) {
  int n = noteCount;
  if (n >= MaxNotes) {
    notesLost = notesLost + 1;
    return;
  }
  Printable(text, notes[n], sizeof notes[n]);
  noteCount = n + 1;
}

int NoteCount() { return noteCount - notesReported; }

const char* NoteText(int n) {
  int at = notesReported + n;
  return n >= 0 && at < noteCount ? notes[at] : nullptr;
}

int KeptCount() {
  int kept = 0;
  for (int n = 0; n < entryCount; ++n) kept += entries[n].error == 0;
  return kept;
}

const char* KeptPath(int n) {
  for (int at = 0; at < entryCount; ++at)
    if (entries[at].error == 0 && n-- == 0) return entries[at].path;
  return nullptr;
}

}  // namespace qw::rescue
