// Running part of a test as a user who is not root, for what root may do
// whatever the permissions say: the part runs in a child process, which,
// when the tests run as root, becomes the user and group 65534 (nobody and
// nogroup) with no supplementary groups before it starts (with
// XDG_STATE_HOME, when it names root's directory, moved to
// XDG_STATE_HOME.65534, the user's own); otherwise it stays the user running
// the tests.
#pragma once

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace qwtest {

// The user and group the child runs as.
inline uid_t UnprivilegedUid() { return geteuid() == 0 ? 65534 : geteuid(); }
inline gid_t UnprivilegedGid() { return geteuid() == 0 ? 65534 : getegid(); }

// Give the file, or the directory and everything in it, to that user.
inline bool GiveToUnprivileged(const std::string& path) {
  namespace fs = std::filesystem;
  if (lchown(path.c_str(), UnprivilegedUid(), UnprivilegedGid()) != 0) return false;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return true;
  for (const auto& e : fs::recursive_directory_iterator(path, ec))
    if (lchown(e.path().c_str(), UnprivilegedUid(), UnprivilegedGid()) != 0) return false;
  return !ec;
}

// What an unprivileged part of a test told: the bytes it wrote to the
// descriptor it was given, and whether the child ran it and ended well.
struct Unprivileged {
  bool ran = false;
  std::string said;  // or, when it did not run, why
};

// Run f in the child; f writes what the test is to check to the descriptor.
inline Unprivileged RunUnprivileged(const std::function<void(int fd)>& f) {
  Unprivileged out;
  int fds[2];
  if (pipe(fds) != 0) {
    out.said = std::string("pipe: ") + std::strerror(errno);
    return out;
  }
  pid_t pid = fork();
  if (pid < 0) {
    out.said = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return out;
  }
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0) {
      gid_t gid = UnprivilegedGid();
      uid_t uid = UnprivilegedUid();
      // Recovery copies go to a state directory of the user's own, beside
      // root's: the editor uses no directory another user owns.
      struct stat st;
      const char* xdg = std::getenv("XDG_STATE_HOME");
      if (xdg != nullptr && stat(xdg, &st) == 0 && st.st_uid != uid) {
        std::string own = std::string(xdg) + "." + std::to_string(uid);
        if ((mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) || chown(own.c_str(), uid, gid) != 0)
          _exit(2);
        setenv("XDG_STATE_HOME", own.c_str(), 1);
      }
      if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
          setresuid(uid, uid, uid) != 0)
        _exit(2);
      prctl(PR_SET_DUMPABLE, 1);
    }
    try {
      f(fds[1]);
    } catch (...) {
      _exit(3);
    }
    _exit(0);  // no exit handlers: the parent's scratch files stay
  }
  close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.said.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    out.said = "waitpid: " + std::string(std::strerror(errno));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out.said = WIFEXITED(status) && WEXITSTATUS(status) == 2
                   ? "the child could not become the user 65534"
                   : "the child ended with status " + std::to_string(status);
  } else {
    out.ran = true;
  }
  return out;
}

}  // namespace qwtest
