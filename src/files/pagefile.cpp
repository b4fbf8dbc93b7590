#include "files/pagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/rescue.h"
#include "files/pagecodec.h"

namespace qw {

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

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

// A new, empty temporary file in `dir` (mode 0600), its name chosen and
// handed to the signal handlers before the file exists, so that a signal
// ending the program at any point afterwards removes it. -1 on failure.
int CreateTemp(const std::string& dir, std::string& path) {
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned char noise[6];
    if (::getentropy(noise, sizeof noise) != 0) return -1;
    path = dir + ".qw-save-";
    for (unsigned char b : noise) path += Letters[b % 62];
    rescue::SetPendingTemp(path.c_str());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    rescue::ClearPendingTemp();
    if (errno != EEXIST) return -1;
  }
  return -1;
}

mode_t CreationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool WritePageFile(const char* name, const unsigned char* page) {
  std::string target = name;
  if (target.empty() || !FollowLinks(target)) return false;
  struct stat old;
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && !S_ISREG(old.st_mode)) return false;  // a directory, FIFO, device...

  std::string temp;
  int fd = CreateTemp(DirectoryOf(target), temp);
  if (fd < 0) return false;
  bool ok = true;
  if (exists && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only the owner's ids are lost: not a reason to refuse the save.
  }
  if (::fchmod(fd, exists ? (old.st_mode & 07777) : CreationMode()) != 0) ok = false;
  std::string bytes = EncodePageFile(page);
  if (ok) ok = WriteAll(fd, bytes.data(), bytes.size());
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  rescue::ClearPendingTemp();
  return ok;
}

int OpenPageFile(const char* name) {
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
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
