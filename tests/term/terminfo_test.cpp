// The compiled terminfo reader: the capabilities it reads from the entries
// installed here against what infocmp says of them, entries made by hand in
// both formats (16-bit and 32-bit numbers) with an extended section, where
// the files are looked for and in what order, the names refused, and files
// cut short or damaged.
#include "term/terminfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/infocmp.h"
#include "term/termcaps.h"

namespace {

using qw::FindTerminfo;
using qw::ParseTerminfo;
using qw::TermEntry;
using qw::TerminfoCandidates;
using qw::TerminfoCapCount;
using qw::TerminfoCaps;
using qw::TerminfoKind;
using qw::TerminfoPlaces;
using qw::TerminfoStatus;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// infocmp's side
// ---------------------------------------------------------------------------

struct Infocmp {
  bool ok = false;
  std::string file;   // "Reconstructed via infocmp from file: ..."
  std::string names;  // the names line without its comma
  TermEntry entry;    // every capability it printed
};

// `infocmp -1 -x name` run now, its output read back.
Infocmp RunInfocmp(const std::string& name) {
  Infocmp r;
  std::string cmd = "infocmp -1 -x '" + name + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  if (::pclose(p) != 0) return r;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (line[0] == '#') {
      const std::string lead = "from file: ";
      if (std::size_t f = line.find(lead); f != std::string::npos)
        r.file = line.substr(f + lead.size());
      continue;
    }
    if (line[0] != '\t' && line[0] != ' ') {
      r.names = line.substr(0, line.size() - (line.back() == ',' ? 1 : 0));
      r.ok = true;
      continue;
    }
    std::string cap = line.substr(line.find_first_not_of(" \t"));
    if (!cap.empty() && cap.back() == ',') cap.pop_back();
    std::size_t eq = cap.find('='), hash = cap.find('#');
    if (eq != std::string::npos && (hash == std::string::npos || eq < hash))
      r.entry.strings[cap.substr(0, eq)] = qwtest::InfocmpUnescape(cap.substr(eq + 1));
    else if (hash != std::string::npos)
      r.entry.numbers[cap.substr(0, hash)] =
          static_cast<int>(std::strtol(cap.c_str() + hash + 1, nullptr, 0));
    else if (cap.back() != '@')
      r.entry.flags.insert(cap);
  }
  return r;
}

// A real file's bytes.
bool ReadReal(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

TerminfoPlaces PlacesOfEnvironment() {
  TerminfoPlaces p;
  p.terminfo = std::getenv("TERMINFO");
  p.home = std::getenv("HOME");
  p.terminfoDirs = std::getenv("TERMINFO_DIRS");
  return p;
}

// The capabilities of the reader's table that two entries disagree on.
std::vector<std::string> Differences(const TermEntry& got, const TermEntry& want) {
  std::vector<std::string> diff;
  for (std::size_t c = 0; c < TerminfoCapCount; ++c) {
    const std::string name = TerminfoCaps[c].name;
    switch (TerminfoCaps[c].kind) {
      case TerminfoKind::Flag:
        if (got.Flag(name) != want.Flag(name)) diff.push_back(name);
        break;
      case TerminfoKind::Number:
        if (got.Number(name) != want.Number(name))
          diff.push_back(name + "#" + std::to_string(got.Number(name)) + " against " +
                         std::to_string(want.Number(name)));
        break;
      case TerminfoKind::String: {
        const std::string* g = got.String(name);
        const std::string* w = want.String(name);
        if ((g == nullptr) != (w == nullptr) || (g && *g != *w)) diff.push_back(name);
        break;
      }
    }
  }
  return diff;
}

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  for (const auto& f :
       fs::directory_iterator(std::string(QW_SOURCE_DIR) + "/tests/term/fixtures/terminfo"))
    if (f.path().extension() == ".terminfo") names.push_back(f.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// Entries made by hand
// ---------------------------------------------------------------------------

// A string capability's slot: its value, or what the slot holds instead.
struct Str {
  enum Kind { Value, Absent, Cancelled, Outside } kind = Absent;
  std::string value;
};
Str V(std::string s) { return {Str::Value, std::move(s)}; }
const Str Absent{Str::Absent, ""};
const Str Cancelled{Str::Cancelled, ""};
const Str Outside{Str::Outside, ""};  // an offset past the table's end

struct Made {
  bool wide = false;  // the 32-bit number format
  std::string names = "made|an entry made by hand";
  std::vector<int> bools;
  std::vector<long> numbers;
  std::vector<Str> strings;
  std::vector<std::pair<std::string, int>> extBools;
  std::vector<std::pair<std::string, long>> extNumbers;
  std::vector<std::pair<std::string, Str>> extStrings;
  bool extended = false;  // write the extended section (even when empty)
};

void Short(std::string& out, long v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Number(std::string& out, long v, bool wide) {
  Short(out, v);
  if (wide) Short(out, v >> 16);
}

// Offsets of the slots into a table of their values (appended to table).
std::vector<long> Place(const std::vector<Str>& slots, std::string& table) {
  std::vector<long> offsets;
  for (const Str& s : slots) {
    switch (s.kind) {
      case Str::Value:
        offsets.push_back(static_cast<long>(table.size()));
        table += s.value;
        table.push_back('\0');
        break;
      case Str::Absent:
        offsets.push_back(-1);
        break;
      case Str::Cancelled:
        offsets.push_back(-2);
        break;
      case Str::Outside:
        offsets.push_back(-3);  // fixed up once the table's size is known
        break;
    }
  }
  return offsets;  // an offset past the table is -3 still: see PastTable
}

// The offsets past the table's end put in, once its size is known.
void PastTable(std::vector<long>& offsets, std::size_t tableSize) {
  for (long& o : offsets)
    if (o == -3) o = static_cast<long>(tableSize) + 7;
}

// The standard part's end, the extended section's start (after its pad).
struct Layout {
  std::size_t standardEnd = 0, extendedAt = 0;
};

std::string Build(const Made& m, Layout* layout = nullptr) {
  std::string table;
  std::vector<long> offsets = Place(m.strings, table);
  PastTable(offsets, table.size());
  std::string out;
  Short(out, m.wide ? 01036 : 0432);
  Short(out, static_cast<long>(m.names.size() + 1));
  Short(out, static_cast<long>(m.bools.size()));
  Short(out, static_cast<long>(m.numbers.size()));
  Short(out, static_cast<long>(m.strings.size()));
  Short(out, static_cast<long>(table.size()));
  out += m.names;
  out.push_back('\0');
  for (int b : m.bools) out.push_back(static_cast<char>(b));
  if (out.size() % 2) out.push_back('\0');
  for (long n : m.numbers) Number(out, n, m.wide);
  for (long o : offsets) Short(out, o);
  out += table;
  if (layout) layout->standardEnd = out.size();
  if (!m.extended && m.extBools.empty() && m.extNumbers.empty() && m.extStrings.empty()) return out;
  if (out.size() % 2) out.push_back('\0');
  if (layout) layout->extendedAt = out.size();

  std::vector<Str> values;
  for (const auto& [name, s] : m.extStrings) values.push_back(s);
  std::string xtable;
  std::vector<long> xoffsets = Place(values, xtable);
  std::string nameTable;
  std::vector<long> nameOffsets;
  auto named = [&](const std::string& n) {
    nameOffsets.push_back(static_cast<long>(nameTable.size()));
    nameTable += n;
    nameTable.push_back('\0');
  };
  for (const auto& b : m.extBools) named(b.first);
  for (const auto& n : m.extNumbers) named(n.first);
  for (const auto& s : m.extStrings) named(s.first);
  PastTable(xoffsets, xtable.size() + nameTable.size());
  long present = 0;
  for (const Str& s : values) present += s.kind == Str::Value;
  Short(out, static_cast<long>(m.extBools.size()));
  Short(out, static_cast<long>(m.extNumbers.size()));
  Short(out, static_cast<long>(m.extStrings.size()));
  Short(out, present + static_cast<long>(nameOffsets.size()));
  Short(out, static_cast<long>(xtable.size() + nameTable.size()));
  for (const auto& b : m.extBools) out.push_back(static_cast<char>(b.second));
  if (m.extBools.size() % 2) out.push_back('\0');
  for (const auto& n : m.extNumbers) Number(out, n.second, m.wide);
  for (long o : xoffsets) Short(out, o);
  for (long o : nameOffsets) Short(out, o);
  out += xtable;
  out += nameTable;
  return out;
}

// Standard slots up to and including index, the rest absent.
std::vector<Str> StringSlots(std::initializer_list<std::pair<int, Str>> set) {
  std::vector<Str> slots;
  for (const auto& [i, s] : set) {
    if (slots.size() <= static_cast<std::size_t>(i)) slots.resize(i + 1, Absent);
    slots[i] = s;
  }
  return slots;
}

// The bytes in a buffer of exactly their size, so that the sanitizer sees a
// read past their end.
bool ParseExact(const std::string& bytes, TermEntry& entry, std::string* names = nullptr) {
  std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  return ParseTerminfo(std::string_view(exact.get(), bytes.size()), entry, names);
}

// ---------------------------------------------------------------------------
// The table of capabilities
// ---------------------------------------------------------------------------

TEST(TerminfoTable, HoldsWhatTheDecisionReads) {
  struct List {
    const char* const* names;
    TerminfoKind kind;
  } lists[] = {{qw::TermEntryFlags, TerminfoKind::Flag},
               {qw::TermEntryNumbers, TerminfoKind::Number},
               {qw::TermEntryStrings, TerminfoKind::String}};
  for (const List& l : lists)
    for (const char* const* n = l.names; *n; ++n) {
      bool found = false;
      for (std::size_t c = 0; c < TerminfoCapCount; ++c)
        found |= TerminfoCaps[c].name == std::string(*n) && TerminfoCaps[c].kind == l.kind;
      EXPECT_TRUE(found) << *n;
    }
  // No name twice, no standard place twice.
  for (std::size_t a = 0; a < TerminfoCapCount; ++a)
    for (std::size_t b = a + 1; b < TerminfoCapCount; ++b) {
      EXPECT_NE(std::string(TerminfoCaps[a].name), TerminfoCaps[b].name);
      if (TerminfoCaps[a].index >= 0 && TerminfoCaps[a].kind == TerminfoCaps[b].kind) {
        EXPECT_NE(TerminfoCaps[a].index, TerminfoCaps[b].index)
            << TerminfoCaps[a].name << " " << TerminfoCaps[b].name;
      }
    }
}

// ---------------------------------------------------------------------------
// The entries installed, against infocmp
// ---------------------------------------------------------------------------

TEST(TerminfoInstalled, FixturesReadAsInfocmpPrintsThem) {
  int compared = 0;
  std::string skipped;
  for (const std::string& name : FixtureNames()) {
    Infocmp want = RunInfocmp(name);
    if (!want.ok) {
      skipped += " " + name;
      continue;
    }
    ++compared;
    TermEntry got;
    std::string path;
    ASSERT_EQ(FindTerminfo(name, PlacesOfEnvironment(), ReadReal, got, &path),
              TerminfoStatus::Found)
        << name;
    EXPECT_TRUE(got.known) << name;
    if (!want.file.empty()) {
      EXPECT_EQ(path, want.file) << name;
    }
    std::string bytes, names;
    ASSERT_TRUE(ReadReal(path, bytes)) << path;
    ASSERT_TRUE(ParseExact(bytes, got, &names)) << path;
    EXPECT_EQ(names, want.names) << name;
    std::vector<std::string> diff = Differences(got, want.entry);
    std::string said;
    for (const std::string& d : diff) said += " " + d;
    EXPECT_TRUE(diff.empty()) << name << ":" << said;
  }
  if (!skipped.empty()) std::printf("not installed here:%s\n", skipped.c_str());
  if (compared == 0) GTEST_SKIP() << "no fixture's entry is installed (or no infocmp)";
}

// Every compiled file of the system's directories is a description.
TEST(TerminfoInstalled, EverySystemFileParses) {
  int files = 0;
  for (const char* const* d = qw::TerminfoSystemDirs; *d; ++d) {
    std::error_code ec;
    if (!fs::is_directory(*d, ec)) continue;
    for (const auto& sub : fs::directory_iterator(*d, ec)) {
      if (!sub.is_directory()) continue;
      for (const auto& f : fs::directory_iterator(sub.path(), ec)) {
        if (!f.is_regular_file()) continue;
        std::string bytes, names;
        ASSERT_TRUE(ReadReal(f.path().string(), bytes));
        TermEntry e;
        EXPECT_TRUE(ParseExact(bytes, e, &names)) << f.path();
        EXPECT_FALSE(names.empty()) << f.path();
        ++files;
      }
    }
  }
  if (files == 0) GTEST_SKIP() << "no compiled terminfo files here";
}

// tic's own output for a source with extended capabilities of each kind.
TEST(TerminfoInstalled, TicOutputReadsBack) {
  if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tic";
  fs::path dir = fs::temp_directory_path() / ("qw-terminfo-tic-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream src(dir / "src");
    src << "qw-tic|made for the reader,\n"
           "\tam, Tc, XT,\n"
           "\tcolors#256, cols#80, U8#1,\n"
           "\tcup=\\E[%i%p1%d;%p2%dH, kf1=\\EOP, kf10=\\E[21~, rc=\\E8, sc=\\E7,\n"
           "\tsmcup=\\E[?1049h, Ss=\\E[%p1%d\\sq, Se=\\E[2\\sq,\n"
           "qw-tic-wide|with a number of 32 bits,\n"
           "\tRGB, colors#0x1000000, use=qw-tic,\n";
  }
  std::string cmd = "tic -x -o '" + dir.string() + "' '" + (dir / "src").string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  struct Want {
    const char* name;
    int magic;
    int colors;
    bool rgb;
  } table[] = {{"qw-tic", -1, 256, false}, {"qw-tic-wide", 01036, 0x1000000, true}};
  for (const Want& w : table) {
    std::string bytes;
    ASSERT_TRUE(ReadReal((dir / "q" / w.name).string(), bytes)) << w.name;
    if (w.magic >= 0) {
      EXPECT_EQ((static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8),
                w.magic);
    }
    TermEntry e;
    ASSERT_TRUE(ParseExact(bytes, e)) << w.name;
    EXPECT_EQ(e.Number("colors"), w.colors) << w.name;
    EXPECT_TRUE(e.Flag("Tc")) << w.name;
    EXPECT_EQ(e.Flag("RGB"), w.rgb) << w.name;
    EXPECT_FALSE(e.Flag("gn")) << w.name;
    ASSERT_NE(e.String("Ss"), nullptr) << w.name;
    EXPECT_EQ(*e.String("Ss"), "\x1b[%p1%d q");
    ASSERT_NE(e.String("cup"), nullptr);
    EXPECT_EQ(*e.String("cup"), "\x1b[%i%p1%d;%p2%dH");
    EXPECT_EQ(*e.String("kf10"), "\x1b[21~");
    EXPECT_EQ(*e.String("sc"),
              "\x1b"
              "7");
    EXPECT_EQ(*e.String("rc"),
              "\x1b"
              "8");
    EXPECT_EQ(e.String("rmcup"), nullptr);
  }
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Entries made by hand
// ---------------------------------------------------------------------------

Made Typical(bool wide) {
  Made m;
  m.wide = wide;
  m.bools = {0, 1, 0, 0, 1};  // am, xenl
  m.numbers = {80, -1, 24, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, wide ? 0x1000000L : 256L};
  m.strings = StringSlots({{10, V("\x1b[%i%p1%d;%p2%dH")},
                           {28, V("\x1b[?1049h")},
                           {40, V("\x1b[?1049l")},
                           {88, V("\x1b[?1l\x1b>")},
                           {89, V("\x1b[?1h\x1b=")},
                           {126, V("\x1b"
                                   "8")},
                           {128, V("\x1b"
                                   "7")},
                           {66, V("\x1bOP")},
                           {67, V("\x1b[21~")},
                           {165, V("\x1bOM")}});
  m.extBools = {{"AX", 1}, {"Tc", 1}, {"XT", 1}};
  m.extNumbers = {{"U8", 1}};
  m.extStrings = {{"Se", V("\x1b[2 q")}, {"Ss", V("\x1b[%p1%d q")}, {"kDC3", V("\x1b[3;3~")}};
  return m;
}

TEST(TerminfoMade, BothFormatsWithTheExtendedSection) {
  for (bool wide : {false, true}) {
    TermEntry e;
    std::string names;
    ASSERT_TRUE(ParseExact(Build(Typical(wide)), e, &names)) << wide;
    EXPECT_TRUE(e.known);
    EXPECT_EQ(names, "made|an entry made by hand");
    EXPECT_EQ(e.Number("colors"), wide ? 0x1000000 : 256);
    EXPECT_TRUE(e.Flag("Tc"));
    EXPECT_FALSE(e.Flag("RGB"));
    EXPECT_FALSE(e.Flag("gn"));
    EXPECT_FALSE(e.Flag("hc"));
    struct S {
      const char* cap;
      const char* value;  // nullptr: absent
    } strings[] = {{"cup", "\x1b[%i%p1%d;%p2%dH"},
                   {"smcup", "\x1b[?1049h"},
                   {"rmcup", "\x1b[?1049l"},
                   {"smkx", "\x1b[?1h\x1b="},
                   {"rmkx", "\x1b[?1l\x1b>"},
                   {"sc",
                    "\x1b"
                    "7"},
                   {"rc",
                    "\x1b"
                    "8"},
                   {"kf1", "\x1bOP"},
                   {"kf10", "\x1b[21~"},
                   {"kent", "\x1bOM"},
                   {"Ss", "\x1b[%p1%d q"},
                   {"kf2", nullptr},
                   {"kend", nullptr}};
    for (const S& s : strings) {
      const std::string* got = e.String(s.cap);
      if (!s.value) {
        EXPECT_EQ(got, nullptr) << s.cap;
        continue;
      }
      ASSERT_NE(got, nullptr) << s.cap << " wide " << wide;
      EXPECT_EQ(*got, s.value) << s.cap;
    }
  }
}

TEST(TerminfoMade, AbsentCancelledAndOutOfPlaceValues) {
  struct Case {
    const char* what;
    Made made;
    bool tc, gn, hc;
    int colors;
    bool cup, ss;
  };
  auto with = [](auto change) {
    Made m = Typical(false);
    change(m);
    return m;
  };
  const Case cases[] = {
      {"typical", Typical(false), true, false, false, 256, true, true},
      {"colors cancelled", with([](Made& m) { m.numbers[13] = -2; }), true, false, false, -1, true,
       true},
      {"colors absent", with([](Made& m) { m.numbers[13] = -1; }), true, false, false, -1, true,
       true},
      {"numbers too few for colors", with([](Made& m) { m.numbers.resize(13); }), true, false,
       false, -1, true, true},
      {"cup cancelled", with([](Made& m) { m.strings[10] = Cancelled; }), true, false, false, 256,
       false, true},
      {"cup past the table", with([](Made& m) { m.strings[10] = Outside; }), true, false, false,
       256, false, true},
      {"strings too few for cup", with([](Made& m) { m.strings.resize(10); }), true, false, false,
       256, false, true},
      {"Tc cancelled (-2)", with([](Made& m) { m.extBools[1].second = 0xfe; }), false, false, false,
       256, true, true},
      {"Tc false", with([](Made& m) { m.extBools[1].second = 0; }), false, false, false, 256, true,
       true},
      {"Ss absent", with([](Made& m) { m.extStrings[1].second = Absent; }), true, false, false, 256,
       true, false},
      {"Se cancelled before Ss", with([](Made& m) { m.extStrings[0].second = Cancelled; }), true,
       false, false, 256, true, true},
      {"Se past the table before Ss", with([](Made& m) { m.extStrings[0].second = Outside; }), true,
       false, false, 256, true, true},
      {"Ss past the table", with([](Made& m) { m.extStrings[1].second = Outside; }), true, false,
       false, 256, true, false},
      {"Tc as a number is no flag", with([](Made& m) {
         m.extBools.erase(m.extBools.begin() + 1);
         m.extNumbers.push_back({"Tc", 1});
       }),
       false, false, false, 256, true, true},
      {"generic", with([](Made& m) { m.bools = {0, 1, 0, 0, 1, 0, 1}; }), true, true, false, 256,
       true, true},
      {"hard copy", with([](Made& m) { m.bools = {0, 0, 0, 0, 0, 0, 0, 1}; }), true, false, true,
       256, true, true},
      {"no extended section", with([](Made& m) {
         m.extBools.clear();
         m.extNumbers.clear();
         m.extStrings.clear();
       }),
       false, false, false, 256, true, false},
      {"an empty extended section", with([](Made& m) {
         m.extBools.clear();
         m.extNumbers.clear();
         m.extStrings.clear();
         m.extended = true;
       }),
       false, false, false, 256, true, false},
      {"odd flag count (a pad before the numbers)",
       with([](Made& m) { m.bools = {0, 1, 0, 0, 1, 0}; }), true, false, false, 256, true, true},
      {"odd name size", with([](Made& m) { m.names = "madee|odd"; }), true, false, false, 256, true,
       true},
      {"odd string table (a pad before the extended section)",
       with([](Made& m) { m.strings[28] = V("\x1b[?1049hx"); }), true, false, false, 256, true,
       true},
      {"odd extended flag count", with([](Made& m) { m.extBools.pop_back(); }), true, false, false,
       256, true, true},
  };
  for (const Case& c : cases) {
    TermEntry e;
    ASSERT_TRUE(ParseExact(Build(c.made), e)) << c.what;
    EXPECT_EQ(e.Flag("Tc"), c.tc) << c.what;
    EXPECT_EQ(e.Flag("gn"), c.gn) << c.what;
    EXPECT_EQ(e.Flag("hc"), c.hc) << c.what;
    EXPECT_EQ(e.Number("colors"), c.colors) << c.what;
    EXPECT_EQ(e.String("cup") != nullptr, c.cup) << c.what;
    EXPECT_EQ(e.String("Ss") != nullptr, c.ss) << c.what;
    if (c.ss && e.String("Ss")) {
      EXPECT_EQ(*e.String("Ss"), "\x1b[%p1%d q") << c.what;
    }
    // The string after the one taken away keeps its value.
    if (e.String("smcup")) {
      EXPECT_EQ(e.String("smcup")->substr(0, 8), "\x1b[?1049h") << c.what;
    }
  }
}

TEST(TerminfoMade, NotADescription) {
  const std::string good = Build(Typical(false));
  auto patched = [&](std::size_t at, int lo, int hi) {
    std::string b = good;
    b[at] = static_cast<char>(lo);
    b[at + 1] = static_cast<char>(hi);
    return b;
  };
  Layout layout;
  Build(Typical(false), &layout);
  const std::size_t x = layout.extendedAt;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"the header cut short", good.substr(0, 11)},
      {"another magic", patched(0, 0x1b, 0x01)},
      {"the other format's magic with these sizes", patched(0, 0x1e, 0x02)},
      {"a byte-swapped magic", patched(0, 0x01, 0x1a)},
      {"no names", patched(2, 0, 0)},
      {"a negative flag count", patched(4, 0xff, 0xff)},
      {"a negative number count", patched(6, 0xfe, 0xff)},
      {"a negative string count", patched(8, 0x00, 0x80)},
      {"a negative table size", patched(10, 0xff, 0xff)},
      {"a table past the end", patched(10, 0xff, 0x7f)},
      {"more strings than the file holds", patched(8, 0xff, 0x7f)},
      {"the extended header cut short", good.substr(0, x + 9)},
      {"a negative extended count", patched(x + 2, 0xff, 0xff)},
      {"extended strings past the end", patched(x + 4, 0x00, 0x7f)},
      {"an extended table past the end", patched(x + 8, 0x00, 0x70)},
      {"the extended table cut short", good.substr(0, good.size() - 1)},
  };
  for (const Case& c : cases) {
    TermEntry e;
    e.known = true;
    e.flags.insert("Tc");
    EXPECT_FALSE(ParseExact(c.bytes, e)) << c.what;
    EXPECT_FALSE(e.known) << c.what;
    EXPECT_TRUE(e.flags.empty() && e.numbers.empty() && e.strings.empty()) << c.what;
  }
}

// Cut short anywhere, or with bytes changed: never a read outside the bytes
// (the sanitizer build runs this), never a value from outside them; cut
// short, a description only where the standard part is whole and the
// extended section is not begun.
TEST(TerminfoMade, CutShortOrDamaged) {
  std::vector<std::pair<std::string, Layout>> files;
  for (bool wide : {false, true}) {
    Layout l;
    std::string b = Build(Typical(wide), &l);
    files.emplace_back(b, l);
  }
  for (const char* name : {"xterm-256color", "xterm-kitty", "tmux-256color", "linux"}) {
    TermEntry e;
    std::string path, bytes;
    if (FindTerminfo(name, PlacesOfEnvironment(), ReadReal, e, &path) == TerminfoStatus::Found &&
        ReadReal(path, bytes))
      files.emplace_back(bytes, Layout{});
  }
  std::mt19937 random(15);
  for (const auto& [bytes, layout] : files) {
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      TermEntry e;
      bool ok = ParseExact(bytes.substr(0, n), e);
      if (layout.standardEnd) {
        bool whole = n == layout.standardEnd || n == layout.extendedAt;
        EXPECT_EQ(ok, whole) << "cut at " << n << " of " << bytes.size();
        if (ok) {
          EXPECT_FALSE(e.Flag("Tc"));
        }
      }
    }
    for (int round = 0; round < 3000; ++round) {
      std::string b = bytes;
      int flips = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < flips; ++k) {
        std::size_t at = random() % b.size();
        // Mostly the header and the offsets' high bytes, where a change moves everything.
        if (k == 0 && round % 2) at = random() % std::min<std::size_t>(b.size(), 24);
        b[at] = static_cast<char>(random() % 2 ? random() : b[at] ^ (1u << (random() % 8)));
      }
      if (round % 3 == 0) b.resize(random() % b.size());
      TermEntry e;
      if (!ParseExact(b, e)) continue;
      for (const auto& [cap, value] : e.strings)
        EXPECT_NE(b.find(value + '\0'), std::string::npos) << cap;
    }
  }
}

// ---------------------------------------------------------------------------
// Where the files are looked for
// ---------------------------------------------------------------------------

TEST(TerminfoLookup, CandidatesInOrder) {
  TerminfoPlaces p;
  p.terminfo = "/ti";
  p.home = "/home/u";
  p.terminfoDirs = "/a::/b:";
  const std::vector<std::string> want = {
      "/ti/x/xterm",
      "/ti/78/xterm",
      "/home/u/.terminfo/x/xterm",
      "/home/u/.terminfo/78/xterm",
      "/a/x/xterm",
      "/a/78/xterm",
      "/etc/terminfo/x/xterm",
      "/etc/terminfo/78/xterm",  // the empty element
      "/b/x/xterm",
      "/b/78/xterm",
      "/etc/terminfo/x/xterm",
      "/etc/terminfo/78/xterm",  // the trailing one
      "/etc/terminfo/x/xterm",
      "/etc/terminfo/78/xterm",
      "/lib/terminfo/x/xterm",
      "/lib/terminfo/78/xterm",
      "/usr/share/terminfo/x/xterm",
      "/usr/share/terminfo/78/xterm",
  };
  EXPECT_EQ(TerminfoCandidates("xterm", p), want);

  // Nothing from the environment: the system's directories alone.
  const std::vector<std::string> system = {
      "/etc/terminfo/x/xterm",  "/etc/terminfo/78/xterm",      "/lib/terminfo/x/xterm",
      "/lib/terminfo/78/xterm", "/usr/share/terminfo/x/xterm", "/usr/share/terminfo/78/xterm",
  };
  EXPECT_EQ(TerminfoCandidates("xterm", TerminfoPlaces{}), system);
  TerminfoPlaces empty;
  empty.terminfo = "";
  empty.terminfoDirs = "";
  EXPECT_EQ(TerminfoCandidates("xterm", empty), system);

  // The hex digits of the first byte, in lower case, for any byte.
  TerminfoPlaces one;
  one.terminfo = "/t";
  EXPECT_EQ(TerminfoCandidates("Eterm", one)[1], "/t/45/Eterm");
  EXPECT_EQ(TerminfoCandidates(".hidden", one)[0], "/t/./.hidden");
  EXPECT_EQ(TerminfoCandidates(".hidden", one)[1], "/t/2e/.hidden");
  EXPECT_EQ(TerminfoCandidates("\xe9t", one)[1], "/t/e9/\xe9t");
}

TEST(TerminfoLookup, FirstReadableDescriptionWins) {
  auto entry = [](const char* names) {
    Made m = Typical(false);
    m.names = names;
    return Build(m);
  };
  TerminfoPlaces p;
  p.terminfo = "/ti";
  p.home = "/h";
  p.terminfoDirs = "/a::/b";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    TerminfoStatus status;
    const char* found;  // the names line of the one found
  } cases[] = {
      {"none", {}, TerminfoStatus::NotFound, ""},
      {"TERMINFO before all",
       {{"/ti/x/xt", entry("ti")},
        {"/h/.terminfo/x/xt", entry("home")},
        {"/lib/terminfo/x/xt", entry("lib")}},
       TerminfoStatus::Found,
       "ti"},
      {"the hex layout",
       {{"/ti/78/xt", entry("hex")}, {"/a/x/xt", entry("a")}},
       TerminfoStatus::Found,
       "hex"},
      {"a letter before the hex digits",
       {{"/ti/78/xt", entry("hex")}, {"/ti/x/xt", entry("x")}},
       TerminfoStatus::Found,
       "x"},
      {"home before TERMINFO_DIRS",
       {{"/h/.terminfo/x/xt", entry("home")}, {"/a/x/xt", entry("a")}},
       TerminfoStatus::Found,
       "home"},
      {"TERMINFO_DIRS in its order",
       {{"/b/x/xt", entry("b")}, {"/a/78/xt", entry("a")}},
       TerminfoStatus::Found,
       "a"},
      {"the empty element: the system's directory",
       {{"/b/x/xt", entry("b")}, {"/etc/terminfo/x/xt", entry("etc")}},
       TerminfoStatus::Found,
       "etc"},
      {"TERMINFO_DIRS before the system's directories",
       {{"/usr/share/terminfo/x/xt", entry("usr")}, {"/b/x/xt", entry("b")}},
       TerminfoStatus::Found,
       "b"},
      {"the system's directories in order",
       {{"/usr/share/terminfo/x/xt", entry("usr")}, {"/lib/terminfo/x/xt", entry("lib")}},
       TerminfoStatus::Found,
       "lib"},
      {"a damaged file passed over",
       {{"/ti/x/xt", "\x1a\x01garbage"}, {"/a/x/xt", entry("a")}},
       TerminfoStatus::Found,
       "a"},
      {"only damaged files",
       {{"/ti/x/xt", "\x1a\x01garbage"}, {"/b/x/xt", ""}},
       TerminfoStatus::Unreadable,
       ""},
  };
  for (const Case& c : cases) {
    auto read = [&c](const std::string& path, std::string& bytes) {
      auto it = c.files.find(path);
      if (it == c.files.end()) return false;
      bytes = it->second;
      return true;
    };
    TermEntry e;
    std::string path;
    EXPECT_EQ(FindTerminfo("xt", p, read, e, &path), c.status) << c.what;
    EXPECT_EQ(e.known, c.status == TerminfoStatus::Found) << c.what;
    if (c.status != TerminfoStatus::Found) continue;
    std::string bytes, names;
    ASSERT_TRUE(read(path, bytes)) << c.what;
    ASSERT_TRUE(ParseExact(bytes, e, &names));
    EXPECT_EQ(names, c.found) << c.what;
  }
}

TEST(TerminfoLookup, NamesThatCouldLeaveTheDirectoriesAreRefused) {
  const std::string good = Build(Typical(false));
  for (const char* name :
       {"", ".", "..", "../xterm", "x/../../etc/passwd", "/etc/passwd", "xterm/", "a:b", ":"}) {
    int reads = 0;
    auto read = [&](const std::string&, std::string& bytes) {
      ++reads;
      bytes = good;
      return true;
    };
    TermEntry e;
    EXPECT_FALSE(qw::TerminfoNameAllowed(name)) << name;
    EXPECT_EQ(FindTerminfo(name, TerminfoPlaces{}, read, e), TerminfoStatus::BadName) << name;
    EXPECT_EQ(reads, 0) << name;
    EXPECT_FALSE(e.known) << name;
    EXPECT_TRUE(TerminfoCandidates(name, TerminfoPlaces{}).empty()) << name;
  }
  // A leading dot alone stays inside the directory (the library finds these too).
  for (const char* name : {".hidden", "..x", "x.", "xterm-256color"})
    EXPECT_TRUE(qw::TerminfoNameAllowed(name)) << name;
}

// The same on real directories: TERMINFO and TERMINFO_DIRS, both layouts.
TEST(TerminfoLookup, RealDirectories) {
  fs::path root = fs::temp_directory_path() / ("qw-terminfo-dirs-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto put = [&](const fs::path& file, const char* names) {
    fs::create_directories(file.parent_path());
    Made m = Typical(true);
    m.names = names;
    std::ofstream(file, std::ios::binary) << Build(m);
  };
  put(root / "one/71/qw-test-term", "one-hex");
  put(root / "two/q/qw-test-term", "two");
  put(root / "two/q/qw-other", "two-other");
  struct Case {
    std::string terminfo, dirs;
    const char* term;
    const char* found;
  } cases[] = {
      {(root / "one").string(), (root / "two").string(), "qw-test-term", "one-hex"},
      {"", (root / "two").string() + ":" + (root / "one").string(), "qw-test-term", "two"},
      {"", ":" + (root / "one").string(), "qw-test-term", "one-hex"},
      {(root / "one").string(), (root / "two").string(), "qw-other", "two-other"},
      {(root / "one").string(), "", "qw-other", nullptr},
  };
  for (const Case& c : cases) {
    TerminfoPlaces p;
    p.terminfo = c.terminfo.c_str();
    p.terminfoDirs = c.dirs.c_str();
    TermEntry e;
    std::string path, bytes, names;
    TerminfoStatus s = FindTerminfo(c.term, p, ReadReal, e, &path);
    if (!c.found) {
      EXPECT_EQ(s, TerminfoStatus::NotFound) << c.term;
      continue;
    }
    ASSERT_EQ(s, TerminfoStatus::Found) << c.term << " " << c.dirs;
    ASSERT_TRUE(ReadReal(path, bytes));
    ASSERT_TRUE(ParseExact(bytes, e, &names));
    EXPECT_EQ(names, c.found);
    EXPECT_EQ(e.Number("colors"), 0x1000000);
  }
  fs::remove_all(root);
}

}  // namespace
