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

void ShownPage(unsigned char* page) {
  if (CoverPage >= 0 && CoverPage < PageCount) {
    std::memcpy(page, Page(CoverPage), PageBytes);
  } else {
    gettext(TextLeft, TextTop, TextRight, TextBottom, page);
  }
}

void TakeReference() { ShownPage(Reference); }

void RefreshRecovery() {
  // What was offered last: most keys change nothing on the page, and those
  // need no new offer.
  static unsigned char offered[PageBytes];
  static std::string offeredName;
  unsigned char page[PageBytes];
  ShownPage(page);
  if (std::memcmp(page, Reference, PageBytes) == 0) {
    if (rescue::Offered()) rescue::Withdraw();
    return;
  }
  std::string name = SlotBaseName();
  if (rescue::Offered() && name == offeredName && std::memcmp(page, offered, PageBytes) == 0)
    return;
  unsigned char bytes[PageFileMaxBytes];
  std::size_t n = EncodePageFileInto(page, bytes);
  rescue::Offer(name.c_str(), bytes, n);
  std::memcpy(offered, page, PageBytes);
  offeredName = name;
}

void KeepRecoveryCopy() {
  RefreshRecovery();
  rescue::KeepNow();
}

}  // namespace qw
