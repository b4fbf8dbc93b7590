// A scratch directory for a fuzzer: made once, made the working directory so
// that whatever the editor saves lands there, and emptied between inputs.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qwfuzz {

void EmptyScratchDir();

// Give corpus directories and -artifact_prefix as absolute paths: the
// fuzzer's working directory changes at start-up.
inline const std::string& ScratchDir() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& dir = *new std::string([] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qwfuzz-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
      std::perror("qwfuzz: scratch directory");
      std::abort();
    }
    // Recovery copies of what a run leaves unsaved go to a directory of the
    // fuzzer's own, never to the user's.
    std::string state = std::string(tmp && *tmp ? tmp : "/tmp") + "/qwfuzz-state-XXXXXX";
    if (!mkdtemp(state.data()) || setenv("XDG_STATE_HOME", state.c_str(), 1) != 0) {
      std::perror("qwfuzz: state directory");
      std::abort();
    }
    static const std::string stateDir = state;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(stateDir, ec);
      EmptyScratchDir();
      if (chdir("/") == 0) rmdir(ScratchDir().c_str());
    });
    return pattern;
  }());
  return dir;
}

// Remove every file in the scratch directory (it holds no subdirectories
// the editor could make).
inline void EmptyScratchDir() {
  DIR* d = opendir(ScratchDir().c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unlink((ScratchDir() + "/" + name).c_str());
  }
  closedir(d);
}

}  // namespace qwfuzz
