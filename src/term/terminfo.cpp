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
    {"kent", TerminfoKind::String, 165},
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

bool Parse(std::string_view file, TermEntry& entry, std::string* names) {
  const Bytes f(file);

  // The header: the magic and five sizes.
  if (!f.Has(0, 12)) return false;
  const int magic = f.Short(0);
  std::size_t numberSize;
  if (magic == LegacyMagic)
    numberSize = 2;
  else if (magic == ExtendedMagic)
    numberSize = 4;
  else
    return false;
  const int nameSize = f.Short(2), boolCount = f.Short(4), numberCount = f.Short(6),
            stringCount = f.Short(8), tableSize = f.Short(10);
  if (nameSize < 1 || boolCount < 0 || numberCount < 0 || stringCount < 0 || tableSize < 0)
    return false;
  auto number = [&](std::size_t at) { return numberSize == 2 ? f.Short(at) : f.Long(at); };

  // The sections, each where the one before ends; the numbers start on an
  // even byte (a NUL after the flags when needed).
  const std::size_t nameAt = 12;
  const std::size_t boolAt = nameAt + static_cast<std::size_t>(nameSize);
  std::size_t numberAt = boolAt + static_cast<std::size_t>(boolCount);
  numberAt += numberAt & 1;
  const std::size_t stringAt = numberAt + static_cast<std::size_t>(numberCount) * numberSize;
  const std::size_t tableAt = stringAt + static_cast<std::size_t>(stringCount) * 2;
  const std::size_t tableEnd = tableAt + static_cast<std::size_t>(tableSize);
  if (!f.Has(nameAt, tableEnd - nameAt)) return false;

  if (names) {
    std::string_view line = file.substr(nameAt, static_cast<std::size_t>(nameSize));
    *names = std::string(line.substr(0, line.find('\0')));
  }

  // The standard capabilities, by their places.
  for (std::size_t c = 0; c < TerminfoCapCount; ++c) {
    const TerminfoCap& cap = TerminfoCaps[c];
    if (cap.index < 0) continue;
    const auto i = static_cast<std::size_t>(cap.index);
    switch (cap.kind) {
      case TerminfoKind::Flag:
        if (cap.index < boolCount && f.Signed(boolAt + i) > 0) entry.flags.insert(cap.name);
        break;
      case TerminfoKind::Number:
        if (cap.index < numberCount) {
          long v = number(numberAt + i * numberSize);
          if (v >= 0) entry.numbers[cap.name] = static_cast<int>(v);
        }
        break;
      case TerminfoKind::String: {
        std::string_view s;
        if (cap.index < stringCount &&
            f.String(tableAt, static_cast<std::size_t>(tableSize), f.Short(stringAt + i * 2), s))
          entry.strings[cap.name] = std::string(s);
        break;
      }
    }
  }

  // The extended section, after the string table (on an even byte): its
  // header, flags, numbers, the strings' offsets, the names' offsets, and
  // its table of the strings followed by the names.
  std::size_t at = tableEnd + (tableEnd & 1);
  if (at < f.size()) {
    if (!f.Has(at, 10)) return false;
    const int extBools = f.Short(at), extNumbers = f.Short(at + 2), extStrings = f.Short(at + 4),
              extItems = f.Short(at + 6), extTableSize = f.Short(at + 8);
    if (extBools < 0 || extNumbers < 0 || extStrings < 0 || extItems < 0 || extTableSize < 0)
      return false;
    const auto nb = static_cast<std::size_t>(extBools), nn = static_cast<std::size_t>(extNumbers),
               ns = static_cast<std::size_t>(extStrings);
    const std::size_t xBoolAt = at + 10;
    std::size_t xNumberAt = xBoolAt + nb;
    xNumberAt += xNumberAt & 1;
    const std::size_t xStringAt = xNumberAt + nn * numberSize;
    const std::size_t xNameAt = xStringAt + ns * 2;
    const std::size_t xTableAt = xNameAt + (nb + nn + ns) * 2;
    const auto xTableSize = static_cast<std::size_t>(extTableSize);
    if (!f.Has(at, xTableAt + xTableSize - at)) return false;

    // The names follow the strings that are there, each after the last.
    std::size_t nameBase = 0;
    for (std::size_t s = 0; s < ns; ++s) {
      std::string_view v;
      if (f.String(xTableAt, xTableSize, f.Short(xStringAt + s * 2), v)) nameBase += v.size() + 1;
    }
    if (nameBase > xTableSize) return false;
    auto nameOf = [&](std::size_t k, std::string_view& name) {
      return f.String(xTableAt + nameBase, xTableSize - nameBase, f.Short(xNameAt + k * 2), name);
    };
    for (std::size_t k = 0; k < nb + nn + ns; ++k) {
      std::string_view name;
      if (!nameOf(k, name)) return false;  // every capability there is named
    }

    // Each extended capability of the table: the first of its kind by that name.
    for (std::size_t c = 0; c < TerminfoCapCount; ++c) {
      const TerminfoCap& cap = TerminfoCaps[c];
      if (cap.index >= 0) continue;
      std::size_t first = 0, count = nb;
      if (cap.kind == TerminfoKind::Number) first = nb, count = nn;
      if (cap.kind == TerminfoKind::String) first = nb + nn, count = ns;
      for (std::size_t k = 0; k < count; ++k) {
        std::string_view name;
        nameOf(first + k, name);
        if (name != cap.name) continue;
        if (cap.kind == TerminfoKind::Flag) {
          if (f.Signed(xBoolAt + k) > 0) entry.flags.insert(cap.name);
        } else if (cap.kind == TerminfoKind::Number) {
          long v = number(xNumberAt + k * numberSize);
          if (v >= 0) entry.numbers[cap.name] = static_cast<int>(v);
        } else {
          std::string_view v;
          if (f.String(xTableAt, xTableSize, f.Short(xStringAt + k * 2), v))
            entry.strings[cap.name] = std::string(v);
        }
        break;
      }
    }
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
