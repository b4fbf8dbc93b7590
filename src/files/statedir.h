// The editor's own directory for recovery copies:
// $XDG_STATE_HOME/quillwright, or ~/.local/state/quillwright.
#pragma once

#include <string>

namespace qw {

// The directory's path, created (mode 0700, parents 0700 too) when missing:
// under $XDG_STATE_HOME when that is an absolute path (a relative one is
// ignored), else under HOME/.local/state, HOME being $HOME when that is an
// absolute path, else the home directory that the password file `passwd`
// gives the real user. False, with errno set, when it cannot be found or
// made: no home (ENOENT), a component that is not a directory, no
// permission; `dir` then holds the path when there was one.
bool RecoveryDirectory(std::string& dir, const char* passwd = "/etc/passwd");

// The home directory that the password file `passwd` gives the user `uid`
// (the first entry for it), or "" when it gives none. Read directly, not
// through the C library's user database, which in a static program would
// load the system's NSS modules.
std::string PasswdHome(const char* passwd, unsigned long uid);

}  // namespace qw
