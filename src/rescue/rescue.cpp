#include "rescue/rescue.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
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

// Move temp to final unless final exists.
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

// Is `name` one of the copies (NAME-YYYYMMDD-HHMMSS-PID[-N].pg)?
bool IsCopyName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() < 3 ||
      name.compare(name.size() - 3, 3, ".pg") != 0)
    return false;
  for (std::size_t at = name.find('-'); at != std::string::npos; at = name.find('-', at + 1)) {
    if (name.size() < at + 17) return false;
    bool stamp = name[at + 9] == '-' && name[at + 16] == '-';
    for (int k = 1; k <= 15 && stamp; ++k)
      if (k != 9 && !(name[at + k] >= '0' && name[at + k] <= '9')) stamp = false;
    if (stamp) return true;
  }
  return false;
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
  }
  entryCount = 0;
  entriesLost = 0;
  reported = 0;
  noteCount = 0;
  notesLost = 0;
  notesReported = 0;
  haveKeepTemp = 0;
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
  active = 1 - active;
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
  // A Keep that a signal cut short leaves its temporary file: not a copy.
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
  long pid = static_cast<long>(::getpid());
  Text temp(keepTemp, sizeof keepTemp);
  keepSerial = keepSerial + 1;
  temp.Add(directory).Add("/.qw-keep-").Number(pid).Char('-').Number(keepSerial);
  haveKeepTemp = 1;
  int error = 0;
  int fd = ::open(keepTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    haveKeepTemp = 0;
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

void Prune() {
  if (directoryError != 0) return;
  DIR* d = ::opendir(directory);
  if (d == nullptr) return;
  struct Found {
    std::string name;
    struct timespec mtime;
  };
  std::vector<Found> copies;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!IsCopyName(name)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    copies.push_back({name, st.st_mtim});
  }
  if (static_cast<int>(copies.size()) > KeepNewest) {
    std::sort(copies.begin(), copies.end(), [](const Found& a, const Found& b) {
      if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
      if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
      return a.name > b.name;
    });
    for (std::size_t n = KeepNewest; n < copies.size(); ++n)
      ::unlinkat(::dirfd(d), copies[n].name.c_str(), 0);
  }
  ::closedir(d);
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
