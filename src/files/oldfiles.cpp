#include "files/oldfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "files/statedir.h"
#include "rescue/rescue.h"

namespace qw {

namespace {

bool Digits(const std::string& s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t k = at; k < at + n; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

// The length of the run of digits that ends just before `end`.
std::size_t DigitsBefore(const std::string& s, std::size_t end) {
  std::size_t n = 0;
  while (n < end && s[end - 1 - n] >= '0' && s[end - 1 - n] <= '9') ++n;
  return n;
}

// Does s[0, end) end in "-YYYYMMDD-HHMMSS-PID" after a name of its own?
bool StampedBefore(const std::string& s, std::size_t end, long long& stamp) {
  std::size_t pid = DigitsBefore(s, end);
  if (pid == 0 || end < pid + 17 + 1) return false;
  std::size_t at = end - pid - 16;  // the date's first digit
  if (s[at - 1] != '-' || s[at + 8] != '-' || s[at + 15] != '-') return false;
  if (!Digits(s, at, 8) || !Digits(s, at + 9, 6) || at < 2) return false;
  stamp = std::stoll(s.substr(at, 8) + s.substr(at + 9, 6));
  return true;
}

}  // namespace

std::string OldFileName(const std::string& base, int attempt) {
  std::time_t now = std::time(nullptr);
  struct tm local {};
  long offset = ::localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
  char name[256];
  if (!rescue::CopyName(base.c_str(), static_cast<long long>(now) + offset,
                        static_cast<long>(::getpid()), attempt, name, sizeof name))
    return "";
  std::string out = name;
  out.replace(out.size() - 3, 3, ".old");
  return out;
}

bool IsOldFileName(const std::string& name, long long& stamp) {
  if (name.size() < 4 || name[0] == '.' || name.compare(name.size() - 4, 4, ".old") != 0)
    return false;
  std::size_t end = name.size() - 4;
  if (StampedBefore(name, end, stamp)) return true;
  // An attempt's "-N" (from 2 on) after the process id.
  std::size_t n = DigitsBefore(name, end);
  if (n == 0 || n >= end || name[end - n - 1] != '-') return false;
  if (name[end - n] == '0' || (n == 1 && name[end - 1] == '1')) return false;
  return StampedBefore(name, end - n - 1, stamp);
}

void PruneOldFiles(const std::string& dir, const std::string& justMade) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::pair<long long, std::string>> found;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    long long stamp;
    if (name == justMade || !IsOldFileName(name, stamp)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || (st.st_mode & 0777) == 0400)
      continue;
    found.emplace_back(stamp, name);
  }
  // The one just made is one of the newest.
  if (static_cast<int>(found.size()) > KeepNewestOld - 1) {
    std::sort(found.begin(), found.end(), std::greater<>());
    for (std::size_t n = KeepNewestOld - 1; n < found.size(); ++n)
      ::unlinkat(::dirfd(d), found[n].second.c_str(), 0);
  }
  ::closedir(d);
}

int NameInterruptedSaves(int fd) {
  std::string dir;
  if (!RecoveryDirectory(dir)) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    long long stamp;
    if (IsOldFileName(e->d_name, stamp)) names.push_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  int count = 0;
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) continue;
    struct stat st;
    // A save still going on holds its lock.
    if (::fstat(file, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0400 &&
        ::flock(file, LOCK_EX | LOCK_NB) == 0) {
      std::string line =
          "quillwright: a save was cut short; the old contents of the file it was "
          "writing are kept in " +
          path + "\n";
      rescue::WriteAll(fd, line.data(), line.size(), 500);
      ::fchmod(file, 0600);
      ++count;
    }
    ::close(file);
  }
  return count;
}

}  // namespace qw
