// A scratch directory for a fuzzer: made once, made the working directory so
// that whatever the editor saves lands there, and emptied between inputs,
// with the state directory the editor keeps its recovery copies in.
//
// Both are on a memory file system (/dev/shm) unless TMPDIR names another
// place: an input that saves a page then costs no disk write and no real
// fsync, while it still runs the editor's own file code.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace qwfuzz {

void EmptyScratchDir();

// Where the scratch and state directories go: TMPDIR, else /dev/shm, else /tmp.
inline std::string ScratchBase() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) return tmp;
  struct stat st {};
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return "/tmp";
}

// The state directory (XDG_STATE_HOME) of this fuzzer.
inline std::string& StateDir() {
  static std::string& dir = *new std::string;
  return dir;
}

// Give corpus directories and -artifact_prefix as absolute paths: the
// fuzzer's working directory changes at start-up.
inline const std::string& ScratchDir() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& dir = *new std::string([] {
    std::string base = ScratchBase();
    std::string pattern = base + "/qwfuzz-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
      std::perror("qwfuzz: scratch directory");
      std::abort();
    }
    // Recovery copies of what a run leaves unsaved go to a directory of the
    // fuzzer's own, never to the user's.
    std::string state = base + "/qwfuzz-state-XXXXXX";
    if (!mkdtemp(state.data()) || setenv("XDG_STATE_HOME", state.c_str(), 1) != 0) {
      std::perror("qwfuzz: state directory");
      std::abort();
    }
    StateDir() = state;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(StateDir(), ec);
      EmptyScratchDir();
      if (chdir("/") == 0) rmdir(ScratchDir().c_str());
    });
    return pattern;
  }());
  return dir;
}

// Remove every file in a directory (none of ours holds subdirectories but
// the state directory's own).
inline void EmptyDir(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unlink((path + "/" + name).c_str());
  }
  closedir(d);
}

// A directory looked at after every input, through a descriptor kept open
// (fstat walks no path; stat walked all six components of the state
// directory's, every input). Opened once it exists.
struct WatchedDir {
  std::string path;
  int fd = -1;
  bool tmpfs = false;  // on a memory file system
};

// Known to hold nothing: on tmpfs a directory's size is 20 bytes an entry,
// . and .. included, so one fstat tells (most inputs leave no file, and
// reading the directory costs five system calls and a buffer). Elsewhere
// it is never known. A directory not there holds nothing.
inline bool KnownEmpty(WatchedDir& dir) {
  if (dir.fd < 0) {
    dir.fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) return errno == ENOENT;
    struct statfs fs {};
    dir.tmpfs = ::fstatfs(dir.fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
  }
  struct stat st {};
  return dir.tmpfs && ::fstat(dir.fd, &st) == 0 && st.st_size <= 40;
}

// Remove what the last input left: the files it saved, and the recovery
// copies it kept (so that every input finds the state directory as the
// first did, and the editor's look through it stays short).
inline void EmptyScratchDir() {
  static WatchedDir& scratch = *new WatchedDir{ScratchDir()};
  if (!KnownEmpty(scratch)) EmptyDir(scratch.path);
  if (StateDir().empty()) return;
  static WatchedDir& recovery = *new WatchedDir{StateDir() + "/quillwright"};
  if (!KnownEmpty(recovery)) EmptyDir(recovery.path);
}

// Whether this input also goes through the files (Load from a file, Save to
// one): every input whose bytes hash to a multiple of QWFUZZ_FILES_EVERY
// (default 8; 1 for every input). The pure checks run on every input; the
// file round trip, some hundred microseconds, on a fixed share of them, the
// same inputs every time.
inline bool ThroughFiles(const std::uint8_t* data, std::size_t size) {
  static const unsigned every = [] {
    const char* v = std::getenv("QWFUZZ_FILES_EVERY");
    long n = v ? std::strtol(v, nullptr, 10) : 8;
    return n >= 1 ? static_cast<unsigned>(n) : 8u;
  }();
  // Eight bytes a step: long inputs hash in a tenth of the time.
  std::uint64_t h = 14695981039346656037u;
  std::size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + n, 8);
    h = (h ^ word) * 1099511628211u;
    h ^= h >> 29;
  }
  for (; n < size; ++n) h = (h ^ data[n]) * 1099511628211u;
  h ^= h >> 32;
  return h % every == 0;
}

}  // namespace qwfuzz
