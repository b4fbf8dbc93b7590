/*
 * Names, recognises, prunes and reports the .old copies in a directory. A copy's state lies in the
 * file itself: mode 0400 marks a save that has not finished, and a lock on it shows that the save
 * is still running. Pruning passes over marked copies; reporting sets an unlocked one to 0600,
 * after which pruning may count it.
 */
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

#include "files/names.h"
#include "rescue/rescue.h"

namespace qw {

std::string OldFileName(const std::string& base, int attempt) {
  std::time_t now = std::time(nullptr);
  struct tm local {};
  // If the local time cannot be had, the offset is 0 and the name carries UTC.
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
  // The copies' own pattern, ending in ".old" for ".pg".
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".old") != 0) return false;
  char at[16];
  if (!rescue::IsCopyName((name.substr(0, name.size() - 4) + ".pg").c_str(), at)) return false;
  // For example, 20240102-030405 becomes 20240102030405, so comparing the numbers compares the
  // times.
  stamp = std::stoll(std::string(at, 8) + std::string(at + 9, 6));  // YYYYMMDD-HHMMSS
  return true;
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
    // Newest first; equal stamps fall back to the name.
    std::sort(found.begin(), found.end(), std::greater<>());
    // justMade is not in the list but takes one of the 20 places: with 22 found, entries 19 to 21
    // go and 19 stay beside it.
    for (std::size_t n = KeepNewestOld - 1; n < found.size(); ++n)
      ::unlinkat(::dirfd(d), found[n].second.c_str(), 0);
  }
  ::closedir(d);
}

int NameInterruptedSaves(const std::string& dir, int fd) {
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
    // O_NONBLOCK keeps a FIFO of that name from blocking the open; the fstat below then rejects
    // it.
    int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) continue;
    struct stat st;
    // A save still going on holds its lock.
    if (::fstat(file, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0400 &&
        ::flock(file, LOCK_EX | LOCK_NB) == 0) {
      std::string line =
          "quillwright: a save was cut short; the old contents of the file it was "
          "writing are kept in " +
          PrintableName(path) + "\n";
      // Reported before the mark is removed, so a program ended in between repeats the line at a
      // later call instead of losing it.
      rescue::WriteAll(fd, line.data(), line.size(), 500);
      ::fchmod(file, 0600);
      ++count;
    }
    ::close(file);
  }
  return count;
}

}  // namespace qw
