#include "files/statedir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qw {

namespace {

// Make every missing directory of `path` (absolute), each 0700.
bool MakeDirectories(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); at++) {
    if (at != path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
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

bool RecoveryDirectory(std::string& dir, const char* passwd) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    dir = state;
  } else {
    // XDG: a relative XDG_STATE_HOME is to be ignored.
    const char* env = std::getenv("HOME");
    std::string home = env != nullptr && env[0] == '/' ? env : PasswdHome(passwd, ::getuid());
    if (home.empty() || home[0] != '/') {
      errno = ENOENT;
      return false;
    }
    dir = home + "/.local/state";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  dir += "/quillwright";
  return MakeDirectories(dir);
}

}  // namespace qw
