// The editor's own directory for recovery copies and kept files: the first
// usable place of $XDG_STATE_HOME/quillwright, ~/.local/state/quillwright
// and $TMPDIR/quillwright-UID.
#pragma once

#include <string>
#include <vector>

namespace qw {

// The places tried, in order: $XDG_STATE_HOME/quillwright when that is an
// absolute path (a relative one is ignored); HOME/.local/state/quillwright,
// HOME being $HOME when that is an absolute path, else the home directory
// that the password file `passwd` gives the real user; and
// quillwright-UID (the effective user's number) in $TMPDIR when that is an
// absolute path, else in /tmp.
std::vector<std::string> StateDirectoryChain(const char* passwd = "/etc/passwd");

// Make the place `dir` ready for use: created when missing (mode 0700, and
// its missing parents 0700 too, except for the one in the shared temporary
// directory), and then only used when it is a directory itself (not a
// symbolic link to one) that the user owns and no one else may write, and
// the user can write. A wider mode than 0700 is narrowed to 0700. Returns 0,
// or an errno with `why` saying in words why the place is not used.
int PrepareStateDirectory(const std::string& dir, std::string& why);

// The first usable place of the chain, in `dir`. `passedOver`, when given,
// gets each place passed over with its reason ("PATH: why; PATH: why"), ""
// when the first was used. False, with errno set to the first place's
// reason, when none can be used; `dir` then holds the first place's path.
bool RecoveryDirectory(std::string& dir, const char* passwd = "/etc/passwd",
                       std::string* passedOver = nullptr);

// The home directory that the password file `passwd` gives the user `uid`
// (the first entry for it), or "" when it gives none. Read directly, not
// through the C library's user database, which in a static program would
// load the system's NSS modules.
std::string PasswdHome(const char* passwd, unsigned long uid);

}  // namespace qw
