#include "files/pagefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "files/oldfiles.h"
#include "files/pagecodec.h"
#include "files/statedir.h"
#include "rescue/rescue.h"

namespace qw {

namespace {

// The directory part of a path, with its slash ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The last component of a path.
std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `dir` and `name` as one path; dir "" is the working directory.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The components of a path, last first.
void PushComponents(const std::string& path, std::vector<std::string>& todo) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  for (auto p = parts.rbegin(); p != parts.rend(); ++p) todo.push_back(*p);
}

// Whether the component just resolved is a "..": a real directory of the
// path above the working directory.
bool EndsInDotDot(const std::string& done) {
  return done == ".." || (done.size() >= 3 && done.compare(done.size() - 3, 3, "/..") == 0);
}

}  // namespace

bool MayFollowLink(unsigned long linkOwner, unsigned long dirOwner, unsigned dirMode,
                   unsigned long user) {
  if (linkOwner == user || linkOwner == dirOwner) return true;
  return !((dirMode & S_ISVTX) && (dirMode & S_IWOTH));
}

bool FollowLinks(std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // `done` holds the components resolved so far, each a real directory (or,
  // at the end, the file or the name of one to be made), `todo` the rest.
  std::string done = path[0] == '/' ? "/" : "";
  std::vector<std::string> todo;
  PushComponents(path, todo);
  int links = 0;
  while (!todo.empty()) {
    std::string part = todo.back();
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (done.empty() || EndsInDotDot(done)) {
        done = Join(done, "..");
      } else if (done != "/") {
        std::size_t slash = done.rfind('/');
        done = slash == std::string::npos ? "" : slash == 0 ? "/" : done.substr(0, slash);
      }
      continue;
    }
    std::string next = Join(done, part);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      // Missing: what follows is looked for by the caller, and not found.
      done = next;
      while (!todo.empty()) {
        done = Join(done, todo.back());
        todo.pop_back();
      }
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    // A link the kernel's rule for sticky shared directories would not
    // follow is not followed here either, whatever the system's setting.
    struct stat dir;
    if (::stat(done.empty() ? "." : done.c_str(), &dir) != 0) return false;
    if (!MayFollowLink(st.st_uid, dir.st_uid, dir.st_mode, ::geteuid())) {
      errno = EACCES;
      return false;
    }
    if (++links > 40) {
      errno = ELOOP;
      return false;
    }
    std::vector<char> link(4096);
    ssize_t n = ::readlink(next.c_str(), link.data(), link.size());
    if (n < 0) return false;
    if (n == 0 || static_cast<std::size_t>(n) >= link.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string to(link.data(), static_cast<std::size_t>(n));
    if (to[0] == '/') {
      done.clear();
      done.push_back('/');
    }
    PushComponents(to, todo);
  }
  path = done.empty() ? "." : done;
  return true;
}

namespace {

// --- what this run last loaded from or saved to each file ------------------

struct Known {
  std::string path;  // as FollowLinks gives it
  std::uint64_t size;
  std::uint64_t hash;
};
std::vector<Known> known;

// The size and FNV-1a hash of everything the file open on fd holds.
bool Fingerprint(int fd, std::uint64_t& size, std::uint64_t& hash) {
  char chunk[65536];
  size = 0;
  hash = 14695981039346656037ULL;
  for (;;) {
    ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    for (ssize_t k = 0; k < n; ++k) {
      hash ^= static_cast<unsigned char>(chunk[k]);
      hash *= 1099511628211ULL;
    }
    size += static_cast<std::uint64_t>(n);
  }
}

void Remember(const std::string& path, int fd) {
  std::uint64_t size, hash;
  auto at =
      std::find_if(known.begin(), known.end(), [&](const Known& k) { return k.path == path; });
  if (!Fingerprint(fd, size, hash)) {
    if (at != known.end()) known.erase(at);
    return;
  }
  if (at != known.end()) {
    at->size = size;
    at->hash = hash;
  } else {
    known.push_back({path, size, hash});
  }
}

// Does the file open on fd hold what this run last loaded from or saved to
// `path`?
bool IsKnown(const std::string& path, int fd) {
  auto at =
      std::find_if(known.begin(), known.end(), [&](const Known& k) { return k.path == path; });
  std::uint64_t size, hash;
  return at != known.end() && Fingerprint(fd, size, hash) && size == at->size && hash == at->hash;
}

// --- writing -------------------------------------------------------------------

// A new, empty file in `dir` (mode 0600) named `prefix` and six random
// letters. Its name is handed to the signal handlers before the file
// exists, so that a signal ending the program at any point afterwards
// removes it; the caller clears that once the file is to stay or is gone.
// -1 on failure.
int CreateTemp(const std::string& dir, const std::string& prefix, std::string& path) {
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned char noise[6];
    if (::getentropy(noise, sizeof noise) != 0) return -1;
    path = dir + prefix;
    for (unsigned char b : noise) path += Letters[b % 62];
    rescue::SetPendingTemp(path.c_str());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    int e = errno;
    rescue::ClearPendingTemp();
    errno = e;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

mode_t CreationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Write all n bytes at offset `at` of fd.
bool WriteAllAt(int fd, const char* p, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    at += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Make the file open on `to` hold exactly what the file open on `from`
// holds, and sync it.
bool CopyContents(int from, int to) {
  char chunk[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(from, chunk, sizeof chunk, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    if (!WriteAllAt(to, chunk, static_cast<std::size_t>(n), at)) return false;
    at += n;
  }
  return ::ftruncate(to, at) == 0 && ::fsync(to) == 0;
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The old contents of a file a save is about to change, kept in the state
// directory: `path` names the copy; `fd`, open on it, holds its lock while
// the save goes on, and its mode is 0400 until the save is over, which marks
// it as the copy of a save still going on (or cut short).
struct OldCopy {
  std::string path;
  int fd = -1;
};

// Keep the contents of the file open on `from` (the file `target`) as a
// new .old file in the state directory. False, with errno set and nothing
// left behind, when it cannot be kept.
bool KeepOld(int from, const std::string& target, OldCopy& old) {
  std::string dir;
  if (!RecoveryDirectory(dir)) return false;
  std::string temp;
  int fd = CreateTemp(dir + "/", ".qw-old-", temp);
  if (fd < 0) return false;
  bool ok = CopyContents(from, fd) && ::fchmod(fd, 0400) == 0;
#ifndef __EMSCRIPTEN__
  if (ok) ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
  int error = ok ? 0 : errno;
  if (ok) {
    error = EEXIST;
    for (int attempt = 1; attempt < 100 && error == EEXIST; ++attempt) {
      std::string name = OldFileName(BaseOf(target), attempt);
      if (name.empty()) {
        error = ENAMETOOLONG;
        break;
      }
      old.path = dir + "/" + name;
      error = rescue::RenameNoReplace(temp.c_str(), old.path.c_str());
    }
  }
  if (error != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    rescue::ClearPendingTemp();
    errno = error;
    return false;
  }
  rescue::ClearPendingTemp();
  SyncDirectory(dir);
  old.fd = fd;
  PruneOldFiles(dir, BaseOf(old.path));
  return true;
}

// The save is over: the copy stays, as the file's old contents kept (mode
// 0600, named in the report), or goes.
void ReleaseOld(OldCopy& old, bool stay, const std::string& target) {
  if (old.fd < 0) return;
  if (stay) {
    ::fchmod(old.fd, 0600);
    ::fsync(old.fd);
    rescue::Note(("the old contents of " + target + " are kept in " + old.path).c_str());
  } else {
    ::unlink(old.path.c_str());
  }
  ::close(old.fd);
  old.fd = -1;
}

// The signals that end the program and can be caught, held back while a
// file is written in place, so that it is either old or new when one ends
// the program. Those a fault raises (and abort's) are not held.
void HoldSignals(sigset_t& was) {
  sigset_t hold;
  sigfillset(&hold);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&hold, sig);
  sigprocmask(SIG_BLOCK, &hold, &was);
}

void LetSignalsIn(const sigset_t& was) {
  int e = errno;
  sigprocmask(SIG_SETMASK, &was, nullptr);
  errno = e;
}

void (*inPlaceHook)(int fd) = nullptr;

// Write `bytes` into the existing file `target` itself, so that its other
// names, its owner, group, mode, ACL and attributes all stay. Its old
// contents are kept first (`old`, already made when `haveOld`); while it is
// written, the signals that end the program wait. On success the copy goes
// unless `keepOld`; on a failure the old contents are put back, and the copy
// stays only when they could not be.
bool WriteInPlace(const std::string& target, int fd, const std::string& bytes, OldCopy& old,
                  bool keepOld) {
  if (old.fd < 0 && !KeepOld(fd, target, old)) return false;
  sigset_t was;
  HoldSignals(was);
  bool ok = WriteAllAt(fd, bytes.data(), bytes.size(), 0);
  if (ok && inPlaceHook != nullptr) inPlaceHook(fd);
  if (ok) ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  bool putBack = false;
  if (!ok) putBack = CopyContents(old.fd, fd);
  if (ok) Remember(target, fd);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  ReleaseOld(old, ok ? keepOld : !putBack, target);
  LetSignalsIn(was);
  errno = error;
  return ok;
}

#ifndef __EMSCRIPTEN__
// The names of the extended attributes of the file open on fd (the ACL is
// one of them); false when they cannot be listed (none, where the file
// system has no attributes).
bool AttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> list(1024);
  for (;;) {
    ssize_t n = ::flistxattr(fd, list.data(), list.size());
    if (n >= 0) {
      for (ssize_t at = 0; at < n;) {
        std::string name(list.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        if (!name.empty()) names.push_back(name);
      }
      return true;
    }
    if (errno == ENOTSUP) return true;
    if (errno != ERANGE || list.size() > (1u << 20)) return false;
    list.resize(list.size() * 4);
  }
}

bool AttributeValue(int fd, const std::string& name, std::string& value) {
  for (std::size_t size = 256; size <= (1u << 20); size *= 4) {
    value.resize(size);
    ssize_t n = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}
#endif

// Give the file open on `to` exactly the extended attributes (POSIX ACL
// included) of the file open on `from`. False when that cannot be done.
bool CopyAttributes(int from, int to) {
#ifdef __EMSCRIPTEN__
  (void)from;
  (void)to;
  return true;
#else
  std::vector<std::string> have, had;
  if (!AttributeNames(from, had) || !AttributeNames(to, have)) return false;
  for (const std::string& name : had) {
    std::string value, now;
    if (!AttributeValue(from, name, value)) return false;
    if (AttributeValue(to, name, now) && now == value) continue;
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  // What the new file was given that the old one had not (an ACL inherited
  // from the directory's default, say) goes.
  for (const std::string& name : have)
    if (std::find(had.begin(), had.end(), name) == had.end() &&
        ::fremovexattr(to, name.c_str()) != 0)
      return false;
  return true;
#endif
}

// Write `bytes` to a new file beside `target` and rename it over `target`,
// with the old file's (open on oldFd) mode, owner, group, ACL and extended
// attributes when it exists. `replace` is set false when the old owner,
// group or attributes cannot be given to the new file: then nothing has
// been changed and the file is to be written in place. On success the new
// file is remembered as saved, and `old` (when made) released.
bool WriteAndRename(const std::string& target, const struct stat* oldStat, int oldFd,
                    const std::string& bytes, OldCopy& old, bool& replace) {
  replace = true;
  std::string temp;
  int fd = CreateTemp(DirectoryOf(target), ".qw-save-", temp);
  if (fd < 0) return false;
  bool ok = true;
  if (oldStat != nullptr &&
      (::fchown(fd, oldStat->st_uid, oldStat->st_gid) != 0 || !CopyAttributes(oldFd, fd))) {
    replace = false;
    ok = false;
  }
  if (ok) ok = ::fchmod(fd, oldStat != nullptr ? (oldStat->st_mode & 07777) : CreationMode()) == 0;
  if (ok) ok = rescue::WriteAll(fd, bytes.data(), bytes.size());
  if (ok) ok = ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  sigset_t was;
  HoldSignals(was);
  if (ok) {
    ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) error = errno;
  }
  if (ok) Remember(target, fd);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) ::unlink(temp.c_str());
  rescue::ClearPendingTemp();
  if (replace) ReleaseOld(old, ok, target);
  LetSignalsIn(was);
  errno = error;
  return ok;
}

// Open the existing file `target` (found as `st`) for writing in place, or
// reading when it may not be written; -1 when it is no longer that file.
int OpenExisting(const std::string& target, const struct stat& st) {
  int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat now;
  if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

}  // namespace

bool WritePageFile(const char* name, const unsigned char* page) {
  std::string target = name;
  if (!FollowLinks(target)) return false;
  struct stat st;
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && !S_ISREG(st.st_mode)) {  // a directory, FIFO, device...
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // A file the user may not write is not replaced either.
  if (exists && ::access(target.c_str(), W_OK) != 0) return false;
  std::string bytes = EncodePageFile(page);
  OldCopy old;
  bool replace;
  if (!exists) return WriteAndRename(target, nullptr, -1, bytes, old, replace);
  int fd = OpenExisting(target, st);
  if (fd < 0) return false;
  // A file that holds something other than what this run last loaded from
  // or saved to it keeps its old contents in the state directory.
  bool foreign = !IsKnown(target, fd);
  if (foreign && !KeepOld(fd, target, old)) {
    int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  // A file with other names keeps them, and one in a directory that takes
  // no new file can still be written: both are written in place.
  std::string dir = DirectoryOf(target);
  bool inPlace = st.st_nlink > 1 || ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) != 0;
  if (!inPlace) {
    if (WriteAndRename(target, &st, fd, bytes, old, replace)) {
      ::close(fd);
      return true;
    }
    if (replace) {
      int e = errno;
      ::close(fd);
      errno = e;
      return false;
    }
  }
  return WriteInPlace(target, fd, bytes, old, foreign);
}

int OpenPageFile(const char* name) {
  std::string path = name;
  // Links are followed as Save follows them.
  if (!FollowLinks(path)) return -1;
  // Only a regular file is opened: a device or FIFO is never touched.
  struct stat before;
  if (::stat(path.c_str(), &before) != 0) return -1;
  if (!S_ISREG(before.st_mode)) {
    errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The name may have been given to something else in the meantime.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev ||
      st.st_ino != before.st_ino) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // What is loaded is what a later save to the name may replace unasked.
  Remember(path, fd);
  return fd;
}

void ReadPageFile(int fd, unsigned char* page) {
  unsigned char chunk[4096];
  int taken = 0;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end of the file, or a read error, ends the data
    if (!DecodePageFileChunk(chunk, static_cast<std::size_t>(n), page, taken)) break;
  }
  ::close(fd);
}

void ForgetFiles() { known.clear(); }

void SetInPlaceHook(void (*hook)(int fd)) { inPlaceHook = hook; }

}  // namespace qw
