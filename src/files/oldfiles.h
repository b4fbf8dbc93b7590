// The old contents of files that a save replaced or was writing in place,
// kept in the state directory as NAME-YYYYMMDD-HHMMSS-PID.old: their names,
// how many stay, and the ones a save cut short left.
#pragma once

#include <string>

namespace qw {

// How many .old files the directory keeps; older ones are removed. They are
// counted apart from the recovery copies.
inline constexpr int KeepNewestOld = 20;

// The name of the .old file of the file called `base`, kept now (local
// time) by this process: its recovery copy's name (NAME-YYYYMMDD-HHMMSS-PID,
// "-N" from the second attempt on) ending in ".old". "" when it does not
// fit.
std::string OldFileName(const std::string& base, int attempt);

// Is `name` exactly the name of a .old file? `stamp` then gets its time,
// YYYYMMDDHHMMSS as one number.
bool IsOldFileName(const std::string& name, long long& stamp);

// Remove all but the newest KeepNewestOld .old files of `dir`, by the time
// in their names, never `justMade` nor one still marked as a save's (mode
// 0400).
void PruneOldFiles(const std::string& dir, const std::string& justMade);

// The .old files in the state directory `dir` left by a save that did not
// end (still marked, and locked by no running editor): one line each on fd,
// naming it, after which it is marked no longer. Their number.
int NameInterruptedSaves(const std::string& dir, int fd);

}  // namespace qw
