// The program's last moments. When it ends with unsaved work (its own exit,
// a lost terminal, a fatal signal) the page it holds is written as a
// recovery copy, and a temporary file that a save was writing when a signal
// struck is removed. Everything a signal handler needs is prepared here in
// advance, so the handler makes only async-signal-safe calls.
#pragma once

#include <cstddef>

namespace qw::rescue {

// --- the temporary file of a write in progress ------------------------------
// A file being written that must not outlive the program if a signal ends it
// before the write is done. The path is copied; one longer than PathMax is
// not recorded. Set it before the file is created, clear it once the file
// is renamed into place or removed.
inline constexpr std::size_t PathMax = 4096;
void SetPendingTemp(const char* path);
void ClearPendingTemp();
// Remove the pending temporary file, if any (async-signal-safe).
void RemovePendingTemp();

}  // namespace qw::rescue
