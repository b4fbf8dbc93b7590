/*
 * Runs a program for a test and returns what it wrote and how it ended. RunProgram puts the input
 * in a ScratchDir, builds the child's environment, spawns it, collects the output and waits for
 * the exit. The stream files are read into the Outcome before the ScratchDir leaves scope and
 * deletes them. On a terminal, standard output comes through a pseudo-terminal while input and
 * errors stay in files.
 */
#include "tools/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qwtest {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qw-tools-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // With an error_code the removal reports no failure by exception, which must not leave a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string PageTool() { return QW_PAGE_BIN; }

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options) {
  ScratchDir io;
  std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
  WriteFile(inPath, options.input);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    bool drop = key == "NO_COLOR" || key == "COLORTERM" || key == "TERM";
    for (const auto& u : options.unset) drop = drop || key == u;
    // Inherited entries that the options set are dropped here, so the child sees one value:
    // TERM=xterm outside and TERM=dumb in options.env leave only TERM=dumb.
    for (const auto& s : options.env) drop = drop || key == s.first;
    if (!drop) env.push_back(kv);
  }
  for (const auto& s : options.env) env.push_back(s.first + "=" + s.second);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers borrow from env, which must not change until the spawn.
  for (auto& kv : env) envp.push_back(kv.data());
  envp.push_back(nullptr);

  int master = -1, slave = -1;
  if (options.terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    // Raw mode turns off output processing, so a "\n" from the child is not read back as "\r\n".
    struct termios t;
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
  if (options.terminal)
    posix_spawn_file_actions_adddup2(&fa, slave, 1);
  else
    posix_spawn_file_actions_addopen(
        &fa, 1, options.stdoutPath.empty() ? outPath.c_str() : options.stdoutPath.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in order, so a relative stdoutPath is opened before the directory changes,
  // but a relative program path is resolved after it.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
  pid_t pid;
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(rc));

  Outcome o;
  // The parent's slave must be closed or the read would never see the end. Reading comes before
  // waitpid because a child filling the terminal's buffer would block.
  if (options.terminal) {
    ::close(slave);
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        o.out.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the child has closed its side
      }
    }
    ::close(master);
  }
  int ws = 0;
  while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {}
  // A child killed by SIGKILL (9) gives 137.
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  if (!options.terminal && options.stdoutPath.empty()) o.out = ReadFile(outPath);
  o.err = ReadFile(errPath);
  return o;
}

}  // namespace qwtest
