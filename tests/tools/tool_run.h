// Running the built programs from the tests: a scratch directory, a child
// process with its standard streams in files (or on a pseudo-terminal), and
// its exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace qwtest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::string input;                                     // standard input
  std::vector<std::pair<std::string, std::string>> env;  // variables set
  std::vector<std::string> unset;                        // removed from the environment
  std::string cwd;                                       // working directory, if any
  bool terminal = false;                                 // standard output on a pty
  std::string stdoutPath;                                // standard output to this file
};

// Run program with args; the environment is this process's, less NO_COLOR,
// COLORTERM and TERM unless options set them.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options = {});

bool Exists(const std::string& path);

// The companion command as built.
std::string PageTool();

}  // namespace qwtest
