/*
 * Picks the directory for recovery copies from the environment or, failing that, the user's
 * password entry, then creates it along with its parents. Failure comes back as false with errno
 * set, which PrepareRecovery reads.
 */
#include "files/statedir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

}  // namespace

bool RecoveryDirectory(std::string& dir) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    dir = state;
  } else {
    // XDG: a relative XDG_STATE_HOME is to be ignored.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      struct passwd* pw = ::getpwuid(::getuid());
      home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
      errno = ENOENT;
      return false;
    }
    dir = std::string(home) + "/.local/state";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  dir += "/quillwright";
  return MakeDirectories(dir);
}

}  // namespace qw
