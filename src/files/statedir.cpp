#include "files/statedir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qw {

namespace {

// Make every missing directory of `path` (absolute), each 0700.
bool MakeDirectories(const std::string& path) {
  // Starting at 1 skips the root slash: "/a/b" makes "/a" at 2 and "/a/b" at 4, the end of the
  // string.
  for (std::size_t at = 1; at <= path.size(); at++) {
    if (at != path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // mkdir also gives EEXIST for a plain file of that name, so the final path's type is checked
  // here.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// A password file's lines longer than this are not looked at, nor the file
// beyond ReadMax bytes.
constexpr std::size_t LineMax = 8192;
constexpr std::size_t ReadMax = std::size_t{64} << 20;

// The home directory (the sixth field) of one line of a password file
// (name:password:uid:gid:gecos:home:shell) when its uid is `uid`. Comments
// and the NIS markers (+name, -name) are no entries.
bool EntryHome(const std::string& line, unsigned long uid, std::string& home) {
  if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') return false;
  std::size_t field[7];
  int fields = 1;
  field[0] = 0;
  for (std::size_t at = 0; at < line.size() && fields < 7; ++at)
    if (line[at] == ':') field[fields++] = at + 1;
  if (fields < 6) return false;
  std::size_t uidEnd = field[3] - 1;
  if (uidEnd == field[2]) return false;
  unsigned long long value = 0;
  for (std::size_t at = field[2]; at < uidEnd; ++at) {
    if (line[at] < '0' || line[at] > '9') return false;
    value = value * 10 + static_cast<unsigned>(line[at] - '0');
    if (value > 0xFFFFFFFFULL) return false;
  }
  if (value != uid) return false;
  std::size_t homeEnd = fields > 6 ? field[6] - 1 : line.size();
  home = line.substr(field[5], homeEnd - field[5]);
  return true;
}

}  // namespace

std::string PasswdHome(const char* passwd, unsigned long uid) {
  // A regular file only, read without waiting: a FIFO or a device in its
  // place cannot hold the program up.
  int fd = ::open(passwd, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "";
  }
  std::string line, home;
  bool found = false, tooLong = false, atEnd = false;
  std::size_t total = 0;
  char buf[4096];
  while (!found && !atEnd && total < ReadMax) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      atEnd = n == 0;
      break;
    }
    total += static_cast<std::size_t>(n);
    for (ssize_t k = 0; k < n && !found; ++k) {
      if (buf[k] != '\n') {
        if (line.size() < LineMax)
          line.push_back(buf[k]);
        else
          tooLong = true;
        continue;
      }
      if (!tooLong) found = EntryHome(line, uid, home);
      line.clear();
      tooLong = false;
    }
  }
  // The last line may have no line feed.
  if (!found && atEnd && !tooLong) found = EntryHome(line, uid, home);
  ::close(fd);
  return found ? home : std::string();
}

std::vector<std::string> StateDirectoryChain(const char* passwd) {
  std::vector<std::string> chain;
  auto add = [&chain](std::string base, const char* leaf) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    chain.push_back(base + leaf);
  };
  const char* state = std::getenv("XDG_STATE_HOME");
  // XDG: a relative XDG_STATE_HOME is to be ignored.
  if (state != nullptr && state[0] == '/') add(state, "/quillwright");
  const char* env = std::getenv("HOME");
  std::string home = env != nullptr && env[0] == '/' ? env : PasswdHome(passwd, ::getuid());
  if (!home.empty() && home[0] == '/') add(home + "/.local/state", "/quillwright");
  const char* tmp = std::getenv("TMPDIR");
  add(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp",
      ("/quillwright-" + std::to_string(static_cast<unsigned long>(::geteuid()))).c_str());
  return chain;
}

int PrepareStateDirectory(const std::string& dir, std::string& why) {
  why.clear();
  // The parents are made too, except for the last place, which sits in a
  // shared directory that is there or is nothing of the user's to make.
  std::size_t slash = dir.rfind('/');
  std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
  bool shared = dir.compare(slash + 1, 12, "quillwright-") == 0;
  if (!shared && !MakeDirectories(parent)) {
    int e = errno;
    why = std::strerror(e);
    return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    int e = errno;
    why = std::strerror(e);
    return e;
  }
  // Looked at through a descriptor of the directory itself, never through a
  // symbolic link in its place: what is checked is what is used.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    struct stat st;
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      why = "a symbolic link";
      return ELOOP;
    }
    why = std::strerror(e);
    return e;
  }
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
    why = std::strerror(error);
  } else if (st.st_uid != ::geteuid()) {
    error = EPERM;
    why = "owned by another user";
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0 && (st.st_mode & 022) != 0) {
    // A wider mode is narrowed; one that cannot be, and lets others write,
    // is not used.
    error = EPERM;
    why = "writable by others";
  } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    error = errno;
    why = std::strerror(error);
  }
  ::close(fd);
  return error;
}

bool RecoveryDirectory(std::string& dir, const char* passwd, std::string* passedOver) {
  std::vector<std::string> chain = StateDirectoryChain(passwd);
  std::string reasons;
  int firstError = 0;
  std::string first;
  for (const std::string& place : chain) {
    std::string why;
    int error = PrepareStateDirectory(place, why);
    if (error == 0) {
      dir = place;
      if (passedOver != nullptr) *passedOver = reasons;
      return true;
    }
    if (first.empty()) {
      first = place;
      firstError = error;
    }
    reasons += (reasons.empty() ? "" : "; ") + place + ": " + why;
  }
  if (passedOver != nullptr) *passedOver = reasons;
  dir = first;
  errno = firstError != 0 ? firstError : ENOENT;
  return false;
}

}  // namespace qw
