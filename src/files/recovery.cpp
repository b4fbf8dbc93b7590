#include "files/recovery.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/rescue.h"
#include "editor/state.h"
#include "files/pagecodec.h"
#include "files/statedir.h"
#include "screen/screen.h"

namespace qw {

namespace {

constexpr int SlotChars = 12;

// The last path component of the name in the frame's file-name slot.
std::string SlotBaseName() {
  std::string name;
  for (int x = NameSlotX; x < NameSlotX + SlotChars; ++x) {
    unsigned char c = Con.cells[NameSlotY - 1][x - 1][0];
    if (c == ' ' || c == 0xCD || c == 0) break;
    name.push_back(static_cast<char>(c));
  }
  std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name.empty() ? std::string("NONAME.TXT") : name;
}

}  // namespace

void PrepareRecovery() {
  std::string dir;
  if (RecoveryDirectory(dir)) {
    rescue::SetDirectory(dir.c_str(), 0);
  } else {
    rescue::SetDirectory(nullptr, errno != 0 ? errno : ENOENT);
  }
  rescue::SetRefresh(RefreshRecovery);
  rescue::Prune();
}

namespace {

// Row r (0-based) of the page as the user made it: 120 bytes.
const unsigned char* ShownRow(int r) {
  if (CoverPage >= 0 && CoverPage < PageCount) return Page(CoverPage) + r * RowBytes;
  return Con.cells[TextTop - 1 + r][TextLeft - 1];
}

}  // namespace

void ShownPage(unsigned char* page) {
  for (int r = 0; r < PageRows; ++r) std::memcpy(page + r * RowBytes, ShownRow(r), RowBytes);
}

void TakeReference() { ShownPage(Reference); }

void RefreshRecovery() {
  // What was offered last: most keys change nothing on the page, and those
  // need no new offer. The page is looked at where it stands, row by row,
  // and only the rows that changed are copied.
  static unsigned char offered[PageBytes];
  static std::string offeredName;
  bool unsaved = false;
  for (int r = 0; r < PageRows && !unsaved; ++r)
    unsaved = std::memcmp(ShownRow(r), Reference + r * RowBytes, RowBytes) != 0;
  if (!unsaved) {
    if (rescue::Offered()) rescue::Withdraw();
    return;
  }
  bool same = true;
  for (int r = 0; r < PageRows; ++r) {
    const unsigned char* row = ShownRow(r);
    unsigned char* was = offered + r * RowBytes;
    if (std::memcmp(row, was, RowBytes) != 0) {
      std::memcpy(was, row, RowBytes);
      same = false;
    }
  }
  std::string name = SlotBaseName();
  if (same && rescue::Offered() && name == offeredName) return;
  unsigned char bytes[PageFileMaxBytes];
  std::size_t n = EncodePageFileInto(offered, bytes);
  rescue::Offer(name.c_str(), bytes, n);
  offeredName = name;
}

void KeepRecoveryCopy() {
  RefreshRecovery();
  rescue::KeepNow();
}

}  // namespace qw
