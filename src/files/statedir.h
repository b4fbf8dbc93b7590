// The editor's own directory for recovery copies:
// $XDG_STATE_HOME/quillwright, or ~/.local/state/quillwright.
#pragma once

#include <string>

namespace qw {

// The directory's path, created (mode 0700, parents 0700 too) when missing.
// False, with errno set, when it cannot be found or made: no HOME, a
// component that is not a directory, no permission.
bool RecoveryDirectory(std::string& dir);

}  // namespace qw
