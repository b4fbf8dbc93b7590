#include "files/recovery.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "editor/state.h"
#include "files/pagecodec.h"
#include "files/statedir.h"
#include "rescue/rescue.h"
#include "screen/frame.h"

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

// Look at the whole page at the next refresh.
void ForgetSeen();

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
  ForgetSeen();
}

namespace {

// Row r (0-based) of the page as the user made it: 120 bytes.
const unsigned char* ShownRow(int r) {
  if (CoverPage >= 0 && CoverPage < PageCount) return Page(CoverPage) + r * RowBytes;
  return Con.cells[TextTop - 1 + r][TextLeft - 1];
}

// What the last refresh saw. Between two refreshes only the rows the console
// marked can have changed on the screen, so only those are looked at; the
// whole page is looked at again, and compared with the reference, when the
// marks cannot tell: the first time, a box put up or taken away, a new
// reference (TakeReference, or the name slot written), a console whose count
// went back, and while a box is up (its page may change unmarked).
struct Seen {
  bool known = false;
  unsigned long long writes = 0;
  int cover = -1;
  unsigned char page[PageBytes];  // the page as last looked at
  std::uint32_t unsaved = 0;      // its rows that differ from Reference
  char name[SlotChars + 1] = "";  // the slot's base name
};
Seen seen;

void ForgetSeen() { seen.known = false; }

constexpr std::uint32_t AllRows = (1U << PageRows) - 1;

// The page file of the page, made again when it changed.
struct Encoded {
  unsigned char bytes[PageFileMaxBytes];
  std::size_t n = 0;
  bool stale = true;
};
Encoded encoded;

}  // namespace

void ShownPage(unsigned char* page) {
  for (int r = 0; r < PageRows; ++r) std::memcpy(page + r * RowBytes, ShownRow(r), RowBytes);
}

void TakeReference() {
  ShownPage(Reference);
  ForgetSeen();
}

void RefreshRecovery() {
  bool covered = CoverPage >= 0 && CoverPage < PageCount;
  // Save, Load and New write the reference together with the name slot (or
  // through TakeReference): a written name slot has the whole page looked at.
  bool named = Con.changedAt[NameSlotY - 1] > seen.writes;
  // What the marks cannot tell: then every row is compared with the
  // reference again. While a box is up its cover page may change unmarked.
  bool all = !seen.known || covered || named || CoverPage != seen.cover || Con.writes < seen.writes;
  std::uint32_t look = AllRows;
  if (!all) {
    look = 0;
    const unsigned long long* at = Con.changedAt + TextTop - 1;
    for (int r = 0; r < PageRows; ++r) look |= static_cast<std::uint32_t>(at[r] > seen.writes) << r;
  }
  std::uint32_t changed = 0;
  for (; look != 0; look &= look - 1) {
    int r = std::countr_zero(look);
    const unsigned char* row = ShownRow(r);
    unsigned char* was = seen.page + r * RowBytes;
    std::uint32_t bit = 1U << r;
    if (std::memcmp(row, was, RowBytes) != 0) {
      std::memcpy(was, row, RowBytes);
      changed |= bit;
    } else if (!all) {
      continue;  // as it was, and so is the reference
    }
    if (std::memcmp(row, Reference + r * RowBytes, RowBytes) != 0) {
      seen.unsaved |= bit;
    } else {
      seen.unsaved &= ~bit;
    }
  }
  bool renamed = false;
  if (all) {
    std::string name = SlotBaseName();
    if (name != seen.name) {
      std::memcpy(seen.name, name.c_str(), name.size() + 1);
      renamed = true;
    }
  }
  seen.known = true;
  seen.writes = Con.writes;
  seen.cover = CoverPage;
  if (changed != 0) encoded.stale = true;

  if (seen.unsaved == 0) {
    if (rescue::Offered()) rescue::Withdraw();
    return;
  }
  // Offered again when the page or its name changed, or nothing is on offer.
  if (!encoded.stale && !renamed && rescue::Offered()) return;
  if (encoded.stale) encoded.n = EncodePageFileInto(seen.page, encoded.bytes);
  encoded.stale = false;
  rescue::Offer(seen.name, encoded.bytes, encoded.n);
}

void KeepRecoveryCopy() {
  RefreshRecovery();
  rescue::KeepNow();
}

}  // namespace qw
