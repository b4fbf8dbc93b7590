#include "term/terminfo.h"

#include <cstdint>
#include <cstring>

namespace qw {

const char* const TerminfoSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                          nullptr};

// What the program reads (termcaps.cpp's TermEntry lists, the key sequences
// of the back end, and the generic and hard-copy flags that make a
// description unusable), with the standard tables' indexes.
const TerminfoCap TerminfoCaps[] = {
    {"gn", TerminfoKind::Flag, 6},        {"hc", TerminfoKind::Flag, 7},
    {"Tc", TerminfoKind::Flag, -1},       {"RGB", TerminfoKind::Flag, -1},
    {"colors", TerminfoKind::Number, 13}, {"cup", TerminfoKind::String, 10},
    {"smcup", TerminfoKind::String, 28},  {"rmcup", TerminfoKind::String, 40},
    {"rmkx", TerminfoKind::String, 88},   {"smkx", TerminfoKind::String, 89},
    {"rc", TerminfoKind::String, 126},    {"sc", TerminfoKind::String, 128},
    {"Ss", TerminfoKind::String, -1},     {"kdch1", TerminfoKind::String, 59},
    {"kcud1", TerminfoKind::String, 61},  {"kf1", TerminfoKind::String, 66},
    {"kf10", TerminfoKind::String, 67},   {"kf2", TerminfoKind::String, 68},
    {"kf3", TerminfoKind::String, 69},    {"kf4", TerminfoKind::String, 70},
    {"kf5", TerminfoKind::String, 71},    {"kf6", TerminfoKind::String, 72},
    {"kf7", TerminfoKind::String, 73},    {"kf8", TerminfoKind::String, 74},
    {"kf9", TerminfoKind::String, 75},    {"khome", TerminfoKind::String, 76},
    {"kich1", TerminfoKind::String, 77},  {"kcub1", TerminfoKind::String, 79},
    {"knp", TerminfoKind::String, 81},    {"kpp", TerminfoKind::String, 82},
    {"kcuf1", TerminfoKind::String, 83},  {"kcuu1", TerminfoKind::String, 87},
    {"kcbt", TerminfoKind::String, 148},  {"kend", TerminfoKind::String, 164},
    {"kent", TerminfoKind::String, 165},  {"bce", TerminfoKind::Flag, 28},
    {"ech", TerminfoKind::String, 37},    {"rep", TerminfoKind::String, 121},
};
const std::size_t TerminfoCapCount = sizeof TerminfoCaps / sizeof TerminfoCaps[0];

bool TerminfoNameAllowed(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/:") == std::string_view::npos;
}

std::vector<std::string> TerminfoCandidates(std::string_view name, const TerminfoPlaces& places) {
  std::vector<std::string> out;
  if (!TerminfoNameAllowed(name)) return out;
  static const char Hex[] = "0123456789abcdef";
  auto unsigned_first = static_cast<unsigned char>(name[0]);
  const char hex[3] = {Hex[unsigned_first >> 4], Hex[unsigned_first & 15], '\0'};
  auto add = [&](std::string_view dir) {
    std::string base(dir);
    base += '/';
    out.push_back(base + name[0] + '/' + std::string(name));
    out.push_back(base + hex + '/' + std::string(name));
  };
  if (places.terminfo && *places.terminfo) add(places.terminfo);
  if (places.home) add(std::string(places.home) + "/.terminfo");
  if (places.terminfoDirs && *places.terminfoDirs) {
    std::string_view list = places.terminfoDirs;
    for (;;) {
      std::size_t colon = list.find(':');
      std::string_view dir = list.substr(0, colon);
      add(dir.empty() ? std::string_view(TerminfoSystemDirs[0]) : dir);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* const* d = TerminfoSystemDirs; *d; ++d) add(*d);
  return out;
}

namespace {

constexpr int LegacyMagic = 0432;     // 16-bit numbers
constexpr int ExtendedMagic = 01036;  // 32-bit numbers

// The file, read only through bounds-checked views.
class Bytes {
 public:
  explicit Bytes(std::string_view f) : f_(f) {}
  std::size_t size() const { return f_.size(); }
  // [at, at + n) lies inside the file.
  bool Has(std::size_t at, std::size_t n) const { return at <= f_.size() && n <= f_.size() - at; }
  // Little-endian integers; the caller has checked Has().
  int Short(std::size_t at) const {
    auto v = static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
    return static_cast<std::int16_t>(v);
  }
  long Long(std::size_t at) const {
    auto v = static_cast<std::uint32_t>(Byte(at)) | static_cast<std::uint32_t>(Byte(at + 1)) << 8 |
             static_cast<std::uint32_t>(Byte(at + 2)) << 16 |
             static_cast<std::uint32_t>(Byte(at + 3)) << 24;
    return static_cast<std::int32_t>(v);
  }
  signed char Signed(std::size_t at) const { return static_cast<signed char>(f_[at]); }
  // The NUL-terminated string at table + offset, inside [table, table + size);
  // false when the offset is outside or no NUL ends the string there.
  bool String(std::size_t table, std::size_t size, long offset, std::string_view& s) const {
    if (offset < 0 || static_cast<std::size_t>(offset) >= size) return false;
    std::string_view area = f_.substr(table + static_cast<std::size_t>(offset),
                                      size - static_cast<std::size_t>(offset));
    std::size_t nul = area.find('\0');
    if (nul == std::string_view::npos) return false;
    s = area.substr(0, nul);
    return true;
  }

 private:
  unsigned Byte(std::size_t at) const { return static_cast<unsigned char>(f_[at]); }
  std::string_view f_;
};

}  // namespace

namespace {

// Where the sections of a description are, from its header: the names, the
// flags, the numbers, the strings' offsets and their table.
struct Layout {
  std::size_t numberSize = 2;  // 2 (the legacy format) or 4 bytes
  std::size_t nameAt = 12, nameSize = 0;
  std::size_t boolAt = 0, boolCount = 0;
  std::size_t numberAt = 0, numberCount = 0;
  std::size_t stringAt = 0, stringCount = 0;
  std::size_t tableAt = 0, tableSize = 0;
};

// The header: the magic and five sizes; each section where the one before
// ends, the numbers on an even byte (a NUL after the flags when needed).
// False when the header is not one or the sections do not fit the file.
bool ReadLayout(const Bytes& f, Layout& l) {
  if (!f.Has(0, 12)) return false;
  const int magic = f.Short(0);
  if (magic == LegacyMagic)
    l.numberSize = 2;
  else if (magic == ExtendedMagic)
    l.numberSize = 4;
  else
    return false;
  const int nameSize = f.Short(2), boolCount = f.Short(4), numberCount = f.Short(6),
            stringCount = f.Short(8), tableSize = f.Short(10);
  if (nameSize < 1 || boolCount < 0 || numberCount < 0 || stringCount < 0 || tableSize < 0)
    return false;
  l.nameSize = static_cast<std::size_t>(nameSize);
  l.boolCount = static_cast<std::size_t>(boolCount);
  l.numberCount = static_cast<std::size_t>(numberCount);
  l.stringCount = static_cast<std::size_t>(stringCount);
  l.tableSize = static_cast<std::size_t>(tableSize);
  l.boolAt = l.nameAt + l.nameSize;
  l.numberAt = l.boolAt + l.boolCount;
  l.numberAt += l.numberAt & 1;
  l.stringAt = l.numberAt + l.numberCount * l.numberSize;
  l.tableAt = l.stringAt + l.stringCount * 2;
  return f.Has(l.nameAt, l.tableAt + l.tableSize - l.nameAt);
}

// A number of the description at `at`, in its format's size.
long Number(const Bytes& f, const Layout& l, std::size_t at) {
  return l.numberSize == 2 ? f.Short(at) : f.Long(at);
}

// The standard capabilities of TerminfoCaps, by their places.
void ReadStandard(const Bytes& f, const Layout& l, TermEntry& entry) {
  for (std::size_t c = 0; c < TerminfoCapCount; ++c) {
    const TerminfoCap& cap = TerminfoCaps[c];
    if (cap.index < 0) continue;
    const auto i = static_cast<std::size_t>(cap.index);
    switch (cap.kind) {
      case TerminfoKind::Flag:
        if (i < l.boolCount && f.Signed(l.boolAt + i) > 0) entry.flags.insert(cap.name);
        break;
      case TerminfoKind::Number:
        if (i < l.numberCount) {
          long v = Number(f, l, l.numberAt + i * l.numberSize);
          if (v >= 0) entry.numbers[cap.name] = static_cast<int>(v);
        }
        break;
      case TerminfoKind::String: {
        std::string_view s;
        if (i < l.stringCount && f.String(l.tableAt, l.tableSize, f.Short(l.stringAt + i * 2), s))
          entry.strings[cap.name] = std::string(s);
        break;
      }
    }
  }
}

// The extended section, after the string table (on an even byte): its
// header, flags, numbers, the strings' offsets, the names' offsets, and its
// table of the strings followed by the names.
struct Extended {
  std::size_t bools = 0, numbers = 0, strings = 0;
  std::size_t boolAt = 0, numberAt = 0, stringAt = 0, nameAt = 0;
  std::size_t tableAt = 0, tableSize = 0;
  std::size_t nameBase = 0;  // where the names begin in the table
};

// The name of the extended section's capability k (its flags, then its
// numbers, then its strings); false when it has none.
bool ExtendedName(const Bytes& f, const Extended& x, std::size_t k, std::string_view& name) {
  return f.String(x.tableAt + x.nameBase, x.tableSize - x.nameBase, f.Short(x.nameAt + k * 2),
                  name);
}

// The extended section's layout at `at`; false when it does not fit the file
// or a capability there has no name.
bool ReadExtendedLayout(const Bytes& f, const Layout& l, std::size_t at, Extended& x) {
  if (!f.Has(at, 10)) return false;
  const int bools = f.Short(at), numbers = f.Short(at + 2), strings = f.Short(at + 4),
            items = f.Short(at + 6), tableSize = f.Short(at + 8);
  if (bools < 0 || numbers < 0 || strings < 0 || items < 0 || tableSize < 0) return false;
  x.bools = static_cast<std::size_t>(bools);
  x.numbers = static_cast<std::size_t>(numbers);
  x.strings = static_cast<std::size_t>(strings);
  x.tableSize = static_cast<std::size_t>(tableSize);
  x.boolAt = at + 10;
  x.numberAt = x.boolAt + x.bools;
  x.numberAt += x.numberAt & 1;
  x.stringAt = x.numberAt + x.numbers * l.numberSize;
  x.nameAt = x.stringAt + x.strings * 2;
  x.tableAt = x.nameAt + (x.bools + x.numbers + x.strings) * 2;
  if (!f.Has(at, x.tableAt + x.tableSize - at)) return false;
  // The names follow the strings that are there, each after the last.
  for (std::size_t s = 0; s < x.strings; ++s) {
    std::string_view v;
    if (f.String(x.tableAt, x.tableSize, f.Short(x.stringAt + s * 2), v))
      x.nameBase += v.size() + 1;
  }
  if (x.nameBase > x.tableSize) return false;
  std::string_view name;
  for (std::size_t k = 0; k < x.bools + x.numbers + x.strings; ++k)
    if (!ExtendedName(f, x, k, name)) return false;  // every capability there is named
  return true;
}

// Each capability of TerminfoCaps that only the extended section holds: the
// first of its kind by that name.
void ReadExtended(const Bytes& f, const Layout& l, const Extended& x, TermEntry& entry) {
  for (std::size_t c = 0; c < TerminfoCapCount; ++c) {
    const TerminfoCap& cap = TerminfoCaps[c];
    if (cap.index >= 0) continue;
    std::size_t first = 0, count = x.bools;
    if (cap.kind == TerminfoKind::Number) first = x.bools, count = x.numbers;
    if (cap.kind == TerminfoKind::String) first = x.bools + x.numbers, count = x.strings;
    for (std::size_t k = 0; k < count; ++k) {
      std::string_view name;
      ExtendedName(f, x, first + k, name);
      if (name != cap.name) continue;
      if (cap.kind == TerminfoKind::Flag) {
        if (f.Signed(x.boolAt + k) > 0) entry.flags.insert(cap.name);
      } else if (cap.kind == TerminfoKind::Number) {
        long v = Number(f, l, x.numberAt + k * l.numberSize);
        if (v >= 0) entry.numbers[cap.name] = static_cast<int>(v);
      } else {
        std::string_view v;
        if (f.String(x.tableAt, x.tableSize, f.Short(x.stringAt + k * 2), v))
          entry.strings[cap.name] = std::string(v);
      }
      break;
    }
  }
}

bool Parse(std::string_view file, TermEntry& entry, std::string* names) {
  const Bytes f(file);
  Layout l;
  if (!ReadLayout(f, l)) return false;
  if (names) {
    std::string_view line = file.substr(l.nameAt, l.nameSize);
    *names = std::string(line.substr(0, line.find('\0')));
  }
  ReadStandard(f, l, entry);
  std::size_t tableEnd = l.tableAt + l.tableSize;
  std::size_t at = tableEnd + (tableEnd & 1);
  if (at < f.size()) {
    Extended x;
    if (!ReadExtendedLayout(f, l, at, x)) return false;
    ReadExtended(f, l, x, entry);
  }
  entry.known = true;
  return true;
}

}  // namespace

bool ParseTerminfo(std::string_view file, TermEntry& entry, std::string* names) {
  entry = TermEntry{};
  if (Parse(file, entry, names)) return true;
  entry = TermEntry{};
  if (names) names->clear();
  return false;
}

TerminfoStatus FindTerminfo(std::string_view name, const TerminfoPlaces& places,
                            const TerminfoReader& read, TermEntry& entry, std::string* path) {
  entry = TermEntry{};
  if (!TerminfoNameAllowed(name)) return TerminfoStatus::BadName;
  TerminfoStatus status = TerminfoStatus::NotFound;
  std::string bytes;
  for (const std::string& candidate : TerminfoCandidates(name, places)) {
    bytes.clear();
    if (!read(candidate, bytes)) continue;
    if (ParseTerminfo(bytes, entry)) {
      if (path) *path = candidate;
      return TerminfoStatus::Found;
    }
    status = TerminfoStatus::Unreadable;
  }
  entry = TermEntry{};
  return status;
}

}  // namespace qw
