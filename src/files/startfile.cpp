// The page file named on the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/files.h"
#include "files/names.h"

namespace qw {

int StartFileFd = -1;
const char* StartFilePath = nullptr;

namespace {

int Refuse(const char* path, const char* reason) {
  // Control characters of the path as '?': a name cannot drive the terminal.
  std::fprintf(stderr, "quillwright: %s: %s\n", PrintableName(path).c_str(), reason);
  return -1;
}

}  // namespace

int OpenStartFile(const char* path) {
  struct stat st;
  if (path[0] == '\0') return Refuse(path, std::strerror(ENOENT));
  if (::stat(path, &st) != 0) return Refuse(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Refuse(path, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return Refuse(path, "not a regular file");
  // Never waits on a FIFO or a device swapped in since the check.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Refuse(path, std::strerror(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse(path, "not a regular file");
  }
  return fd;
}

}  // namespace qw
