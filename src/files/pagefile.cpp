#include "files/pagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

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

// Follow symbolic links from `path` to the name of the file they lead to,
// which need not exist yet. False for a loop or an unreadable path.
bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    std::vector<char> link(4096);
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return false;
    std::string to(link.data(), static_cast<std::size_t>(n));
    path = to[0] == '/' ? to : DirectoryOf(path) + to;
  }
  return false;
}

// The last component of a path.
std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
    if (w == 0) return false;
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

// Keep a copy of the old contents of the file open on `fd` (the file `target`):
// beside it when its directory allows, else in the recovery directory. The
// copy is registered for removal by a signal only while it is being made:
// once complete it must outlive whatever happens to the file. False, with
// nothing left behind, when no copy could be made.
bool KeepOldContents(int fd, const std::string& target, std::string& copy) {
  // A name that fits a directory entry, whatever the length of the file's.
  std::string base = BaseOf(target).substr(0, 200);
  for (int place = 0; place < 2; place++) {
    std::string dir = DirectoryOf(target);
    if (place == 1) {
      if (!RecoveryDirectory(dir)) return false;
      dir += '/';
    }
    int copyFd = CreateTemp(dir, base + ".qw-old-", copy);
    if (copyFd < 0) continue;
    bool ok = CopyContents(fd, copyFd);
    if (::close(copyFd) != 0) ok = false;
    if (!ok) ::unlink(copy.c_str());
    rescue::ClearPendingTemp();
    if (ok) return true;
  }
  return false;
}

// Write `bytes` into the existing file `target` itself, so that its other
// names, its owner, group and mode all stay: first a copy of its old
// contents is kept, then the file is written over and cut to the new
// length. On success the copy goes; on a failure the old contents are put
// back when they can be, and the copy stays.
bool WriteInPlace(const std::string& target, const struct stat& old, const std::string& bytes) {
  int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != old.st_dev ||
      st.st_ino != old.st_ino) {
    ::close(fd);
    return false;
  }
  std::string copy;
  if (!KeepOldContents(fd, target, copy)) {
    ::close(fd);
    return false;
  }
  bool ok = WriteAllAt(fd, bytes.data(), bytes.size(), 0);
  if (ok) ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (!ok) {
    int copyFd = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (copyFd >= 0) {
      CopyContents(copyFd, fd);
      ::close(copyFd);
    }
  }
  if (::close(fd) != 0) ok = false;
  if (ok) ::unlink(copy.c_str());
  return ok;
}

// Write `bytes` to a new file beside `target` and rename it over `target`,
// with the old file's mode, owner and group when it exists. `replace` is
// set false when the old owner or group cannot be given to the new file:
// then nothing has been changed and the file is to be written in place.
bool WriteAndRename(const std::string& target, const struct stat* old, const std::string& bytes,
                    bool& replace) {
  replace = true;
  std::string temp;
  int fd = CreateTemp(DirectoryOf(target), ".qw-save-", temp);
  if (fd < 0) return false;
  bool ok = true;
  if (old != nullptr && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
    replace = false;
    ok = false;
  }
  if (ok) ok = ::fchmod(fd, old != nullptr ? (old->st_mode & 07777) : CreationMode()) == 0;
  if (ok) ok = rescue::WriteAll(fd, bytes.data(), bytes.size());
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  rescue::ClearPendingTemp();
  return ok;
}

}  // namespace

bool WritePageFile(const char* name, const unsigned char* page) {
  std::string target = name;
  if (target.empty() || !FollowLinks(target)) return false;
  struct stat old;
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && !S_ISREG(old.st_mode)) return false;  // a directory, FIFO, device...
  // A file the user may not write is not replaced either.
  if (exists && ::access(target.c_str(), W_OK) != 0) return false;
  std::string bytes = EncodePageFile(page);
  if (!exists) {
    bool replace;
    return WriteAndRename(target, nullptr, bytes, replace);
  }
  // A file with other names keeps them, and one in a directory that takes
  // no new file can still be written: both are written in place.
  std::string dir = DirectoryOf(target);
  if (old.st_nlink > 1 || ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) != 0)
    return WriteInPlace(target, old, bytes);
  bool replace;
  if (WriteAndRename(target, &old, bytes, replace)) return true;
  return !replace && WriteInPlace(target, old, bytes);
}

int OpenPageFile(const char* name) {
  // Only a regular file is opened: a device or FIFO is never touched.
  struct stat before;
  if (::stat(name, &before) != 0) return -1;
  if (!S_ISREG(before.st_mode)) {
    errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The name may have been given to something else in the meantime.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev ||
      st.st_ino != before.st_ino) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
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

}  // namespace qw
