// The page file named on the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/files.h"

namespace qw {

int StartFileFd = -1;
const char* StartFilePath = nullptr;

namespace {

// Control characters of a path as '?', so that a name cannot drive the
// terminal that shows the message.
std::string Shown(const char* path) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p)
    out.push_back(*p < 0x20 || *p == 0x7F ? '?' : static_cast<char>(*p));
  return out;
}

int Refuse(const char* path, const char* reason) {
  std::fprintf(stderr, "quillwright: %s: %s\n", Shown(path).c_str(), reason);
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
