// The page file named on the command line.
#include "files/startfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/names.h"
#include "files/pagefile.h"

namespace qw {

int StartFileFd = -1;
const char* StartFilePath = nullptr;

namespace {

void Refuse(const char* path, const char* reason) {
  // Control characters of the path as '?': a name cannot drive the terminal.
  std::fprintf(stderr, "quillwright: %s: %s\n", PrintableName(path).c_str(), reason);
}

}  // namespace

int OpenStartFile(const char* path) {
  int fd = OpenPageFile(path);
  if (fd < 0) Refuse(path, errno == EINVAL ? "not a regular file" : std::strerror(errno));
  return fd;
}

}  // namespace qw
