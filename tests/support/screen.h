// What tests look for on the screen and in the pages.
#pragma once

#include <string>

#include "support/harness.h"

namespace qwtest {

// Which item (1-5) of the side panel's menu shows the mark (attribute 0x75
// in rows 6-10): 0 for none, -1 for more than one.
inline int MarkedItem() {
  int found = 0;
  for (int n = 1; n <= 5; ++n)
    if (AttrAt(66, 5 + n) == 0x75) found = found ? -1 : n;
  return found;
}

// The dialog box is on the screen (its top left and bottom right corners).
inline bool DialogBoxShown() { return CharAt(18, 9) == 0xC9 && CharAt(54, 14) == 0xBC; }

// Characters of row `row` of page `page`, columns from..from+n-1.
inline std::string PageRow(int page, int row, int from = 1, int n = qw::PageCols) {
  std::string s;
  for (int c = from; c < from + n; ++c) s.push_back(static_cast<char>(PageChar(page, row, c)));
  return s;
}

}  // namespace qwtest
