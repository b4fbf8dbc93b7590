#include "files/recovery.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/state.h"
#include "files/names.h"
#include "files/oldfiles.h"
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

// The lines that name the copies left live, for the report after the end.
std::vector<std::string> leftLines;

void AddLeftLine(const char* path) {
  std::string shown = PrintableName(path);
  std::string line = "unsaved page left by an editor that did not end: " + shown;
  // The command only for a path that is shown as it is.
  char word[2 * rescue::PathMax + 8];
  if (shown == path && rescue::ShellWord(path, word, sizeof word))
    line += std::string(" (open it with: quillwright ") + word + ")";
  leftLines.push_back(line);
}

}  // namespace

void NameLeftCopies(int fd) {
  leftLines.clear();
  std::string dir;
  if (!RecoveryDirectory(dir)) return;
  rescue::LeftCopies(dir.c_str(), AddLeftLine);
  for (const std::string& line : leftLines) {
    std::string out = "quillwright: " + line + "\n";
    rescue::WriteAll(fd, out.data(), out.size(), 500);
  }
  NameInterruptedSaves(dir, fd);
}

namespace {

// The place of the chain the copies go to now ("" when none).
std::string copiesDirectory;
int copiesError = 0;  // why there is none

// Copies go to `dir`; the report says so when places were passed over.
void UseDirectory(const std::string& dir, const std::string& passedOver) {
  copiesDirectory = dir;
  rescue::SetDirectory(dir.c_str(), 0);
  if (!passedOver.empty())
    rescue::Note(("recovery copies go to " + dir + " (" + passedOver + ")").c_str());
}

}  // namespace

void ResetRecovery() {
  copiesDirectory.clear();
  copiesError = 0;
}

void PrepareRecovery() {
  std::string dir, passedOver;
  if (RecoveryDirectory(dir, "/etc/passwd", &passedOver)) {
    UseDirectory(dir, passedOver);
  } else {
    copiesDirectory.clear();
    copiesError = errno != 0 ? errno : ENOENT;
    rescue::SetDirectory(nullptr, copiesError);
    rescue::Note(("no directory for recovery copies (" + passedOver + ")").c_str());
  }
  rescue::SetRefresh(RefreshRecovery);
  for (const std::string& line : leftLines) rescue::Note(line.c_str());
  leftLines.clear();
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
  bool unsaved[PageRows] = {};    // its rows that differ from Reference
  char name[SlotChars + 1] = "";  // the slot's base name
};
Seen seen;

void ForgetSeen() { seen.known = false; }

// The page file of seen.page, kept row by row in two buffers that are
// offered in turn: the one on offer is never written (a signal may be
// writing it out), and only the rows that changed are encoded again.
struct PageFile {
  unsigned char bytes[PageFileMaxBytes];
  std::size_t n = 0;
  std::size_t start[PageRows + 1] = {};  // where each row's bytes begin
  bool upToDate[PageRows] = {};          // the row as seen.page holds it
  bool stale = true;                     // some row not up to date
};
PageFile files[2];
int offeredLast = 1;  // the buffer offered last

// Row r of seen.page changed: neither buffer holds it.
void RowChanged(int r) {
  for (PageFile& f : files) {
    f.upToDate[r] = false;
    f.stale = true;
  }
}

// The stored bytes of row r: the page file leaves out the page's last byte.
std::size_t StoredBytes(int r) {
  return r == PageRows - 1 ? PageFileBytes - r * RowBytes : RowBytes;
}

// Row r of seen.page into its place in f, moving the rows after it when its
// length there changes.
void EncodeRow(PageFile& f, int r) {
  const unsigned char* row = seen.page + r * RowBytes;
  std::size_t length = EncodedLength(row, StoredBytes(r));
  std::size_t at = f.start[r], was = f.start[r + 1] - at;
  if (length != was) {
    std::memmove(f.bytes + at + length, f.bytes + at + was, f.n - (at + was));
    for (int later = r + 1; later <= PageRows; ++later)
      f.start[later] = f.start[later] - was + length;
    f.n = f.n - was + length;
  }
  EncodeInto(row, StoredBytes(r), f.bytes + at);
  f.upToDate[r] = true;
}

// Bring f up to date with seen.page.
void Encode(PageFile& f) {
  for (int r = 0; r < PageRows; ++r)
    if (!f.upToDate[r]) EncodeRow(f, r);
  f.stale = false;
}

// Whether every row must be looked at and compared with the reference.
bool MarksCannotTell() {
  bool covered = CoverPage >= 0 && CoverPage < PageCount;
  // Save, Load and New write the reference together with the name slot (or
  // through TakeReference): a written name slot has the whole page looked at.
  bool named = Con.changedAt[NameSlotY - 1] > seen.writes;
  return !seen.known || covered || named || CoverPage != seen.cover || Con.writes < seen.writes;
}

// Look at row r (0-based) of the page: kept when it changed, and compared
// with the reference when it changed or `all` says so.
void LookAtRow(int r, bool all) {
  const unsigned char* row = ShownRow(r);
  unsigned char* was = seen.page + r * RowBytes;
  bool changed = std::memcmp(row, was, RowBytes) != 0;
  if (changed) {
    std::memcpy(was, row, RowBytes);
    RowChanged(r);
  }
  if (changed || all) seen.unsaved[r] = std::memcmp(row, Reference + r * RowBytes, RowBytes) != 0;
}

// Read the name slot again; true when the name changed.
bool LookAtName() {
  std::string name = SlotBaseName();
  if (name == seen.name) return false;
  std::memcpy(seen.name, name.c_str(), name.size() + 1);
  return true;
}

bool AnyUnsaved() {
  for (bool row : seen.unsaved)
    if (row) return true;
  return false;
}

// Offer the page when it holds unsaved work (again only when it or its name
// changed, or nothing is on offer), withdraw it otherwise. A changed page is
// encoded into the buffer not on offer, which is then offered.
void OfferPage(bool renamed) {
  if (!AnyUnsaved()) {
    if (rescue::Offered()) rescue::Withdraw();
    return;
  }
  if (files[offeredLast].stale) {
    offeredLast = 1 - offeredLast;
    Encode(files[offeredLast]);
  } else if (!renamed && rescue::Offered()) {
    return;
  }
  const PageFile& f = files[offeredLast];
  rescue::OfferInPlace(seen.name, f.bytes, f.n);
}

}  // namespace

void ShownPage(unsigned char* page) {
  for (int r = 0; r < PageRows; ++r) std::memcpy(page + r * RowBytes, ShownRow(r), RowBytes);
}

void TakeReference() {
  ShownPage(Reference);
  ForgetSeen();
}

void RefreshRecovery() {
  bool all = MarksCannotTell();
  for (int r = 0; r < PageRows; ++r)
    if (all || Con.changedAt[TextTop - 1 + r] > seen.writes) LookAtRow(r, all);
  bool renamed = all && LookAtName();
  seen.known = true;
  seen.writes = Con.writes;
  seen.cover = CoverPage;
  OfferPage(renamed);
}

bool KeepRecoveryCopy() {
  RefreshRecovery();
  if (!rescue::Offered()) return true;
  int before = rescue::KeptCount();
  rescue::KeepNow();
  if (rescue::KeptCount() > before) return true;
  // The copy could not be written where copies go: the other places of the
  // chain are tried in turn, and the first that takes it is where copies go
  // from now on.
  std::vector<std::string> chain = StateDirectoryChain();
  std::string passedOver = copiesDirectory.empty() ? "" : copiesDirectory + ": the copy failed";
  for (std::size_t at = 0; at < chain.size(); ++at) {
    if (chain[at] == copiesDirectory) continue;
    std::string why;
    if (PrepareStateDirectory(chain[at], why) != 0) {
      passedOver += (passedOver.empty() ? "" : "; ") + chain[at] + ": " + why;
      continue;
    }
    rescue::SetDirectory(chain[at].c_str(), 0);
    // Offered anew, so that the page is tried again.
    rescue::Withdraw();
    RefreshRecovery();
    before = rescue::KeptCount();
    rescue::KeepNow();
    if (rescue::KeptCount() > before) {
      UseDirectory(chain[at], passedOver);
      return true;
    }
    passedOver += (passedOver.empty() ? "" : "; ") + chain[at] + ": the copy failed";
  }
  // Nowhere: copies go where they went, and the page is offered anew, so
  // that a later attempt tries again.
  if (copiesDirectory.empty())
    rescue::SetDirectory(nullptr, copiesError);
  else
    rescue::SetDirectory(copiesDirectory.c_str(), 0);
  rescue::Withdraw();
  RefreshRecovery();
  return false;
}

}  // namespace qw
