/*
 * Keeps one path in static storage behind a flag, ready for a signal handler to unlink.
 */
#include "console/rescue.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace qw::rescue {

namespace {

char pendingTemp[PathMax + 1];
volatile sig_atomic_t havePendingTemp = 0;

}  // namespace

void SetPendingTemp(const char* path) {
  havePendingTemp = 0;
  std::size_t n = path ? std::strlen(path) : 0;
  // A path refused here still drops the earlier one, as the flag is already down.
  if (n == 0 || n > PathMax) return;
  std::memcpy(pendingTemp, path, n + 1);
  havePendingTemp = 1;
}

void ClearPendingTemp() { havePendingTemp = 0; }

void RemovePendingTemp() {
  if (!havePendingTemp) return;
  havePendingTemp = 0;
  ::unlink(pendingTemp);
}

}  // namespace qw::rescue
