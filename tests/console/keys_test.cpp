#include "console/keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace kw = qw::kw;

struct Letter {
  char letter;
  std::uint16_t ctrl, alt;
};

// The named Ctrl and Alt key words agree with the keyboard's letter table:
// the same scan code as the letter typed alone, character 1-26 or 0.
const Letter Letters[] = {
    {'a', kw::CtrlA, kw::AltA}, {'b', kw::CtrlB, kw::AltB}, {'c', kw::CtrlC, kw::AltC},
    {'d', kw::CtrlD, kw::AltD}, {'e', kw::CtrlE, kw::AltE}, {'f', kw::CtrlF, kw::AltF},
    {'g', kw::CtrlG, kw::AltG}, {'h', kw::CtrlH, kw::AltH}, {'i', kw::CtrlI, kw::AltI},
    {'j', kw::CtrlJ, kw::AltJ}, {'k', kw::CtrlK, kw::AltK}, {'l', kw::CtrlL, kw::AltL},
    {'m', kw::CtrlM, kw::AltM}, {'n', kw::CtrlN, kw::AltN}, {'o', kw::CtrlO, kw::AltO},
    {'p', kw::CtrlP, kw::AltP}, {'q', kw::CtrlQ, kw::AltQ}, {'r', kw::CtrlR, kw::AltR},
    {'s', kw::CtrlS, kw::AltS}, {'t', kw::CtrlT, kw::AltT}, {'u', kw::CtrlU, kw::AltU},
    {'v', kw::CtrlV, kw::AltV}, {'w', kw::CtrlW, kw::AltW}, {'x', kw::CtrlX, kw::AltX},
    {'y', kw::CtrlY, kw::AltY}, {'z', kw::CtrlZ, kw::AltZ},
};

TEST(KeyNames, CtrlAndAltLettersAgreeWithTheLetterTable) {
  for (const Letter& l : Letters) {
    auto c = static_cast<unsigned char>(l.letter);
    EXPECT_EQ(qw::CtrlKeyWord(c), l.ctrl) << l.letter;
    EXPECT_EQ(qw::AltKeyWord(c), l.alt) << l.letter;
    EXPECT_EQ(qw::AsciiKeyWord(c) >> 8, l.alt >> 8) << l.letter;
    EXPECT_EQ(l.ctrl & 0xFF, l.letter - 'a' + 1) << l.letter;
  }
}

// The function keys and the Alt digits come in runs of consecutive scan
// codes, character 0.
TEST(KeyNames, FunctionKeysAndAltDigitsRunConsecutively) {
  const std::uint16_t runs[][10] = {
      {kw::F1, kw::F2, kw::F3, kw::F4, kw::F5, kw::F6, kw::F7, kw::F8, kw::F9, kw::F10},
      {kw::ShiftF1, kw::ShiftF2, kw::ShiftF3, kw::ShiftF4, kw::ShiftF5, kw::ShiftF6, kw::ShiftF7,
       kw::ShiftF8, kw::ShiftF9, kw::ShiftF10},
      {kw::CtrlF1, kw::CtrlF2, kw::CtrlF3, kw::CtrlF4, kw::CtrlF5, kw::CtrlF6, kw::CtrlF7,
       kw::CtrlF8, kw::CtrlF9, kw::CtrlF10},
      {kw::AltF1, kw::AltF2, kw::AltF3, kw::AltF4, kw::AltF5, kw::AltF6, kw::AltF7, kw::AltF8,
       kw::AltF9, kw::AltF10},
      {kw::Alt1, kw::Alt2, kw::Alt3, kw::Alt4, kw::Alt5, kw::Alt6, kw::Alt7, kw::Alt8, kw::Alt9,
       kw::Alt0},
  };
  for (const auto& run : runs) {
    for (int n = 0; n < 10; ++n) {
      EXPECT_EQ(run[n] & 0xFF, 0) << std::hex << run[n];
      if (n > 0) {
        EXPECT_EQ(run[n], run[n - 1] + 0x100) << std::hex << run[n];
      }
    }
  }
  // Shift+F10, Ctrl+F1 and Ctrl+F10, Alt+F1 are neighbours.
  EXPECT_EQ(kw::CtrlF1, kw::ShiftF10 + 0x100);
  EXPECT_EQ(kw::AltF1, kw::CtrlF10 + 0x100);
  EXPECT_EQ(kw::AltMinus, kw::Alt0 + 0x100);
  EXPECT_EQ(kw::AltEquals, kw::AltMinus + 0x100);
}

// --- no key word written as a number ------------------------------------------

namespace fs = std::filesystem;

// Every key word the program knows: the names of keys.h and the key words of
// typed characters, Ctrl and Alt letters.
std::set<unsigned> KnownKeyWords() {
  std::set<unsigned> known;
  std::ifstream in(fs::path(QW_SOURCE_DIR) / "src/console/keys.h");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex named(R"re(\b[A-Z]\w* = 0x([0-9A-F]{4})\b)re");
  for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it)
    known.insert(static_cast<unsigned>(std::stoul((*it)[1], nullptr, 16)));
  for (int c = 0x20; c <= 0x7E; ++c) {
    auto u = static_cast<unsigned char>(c);
    for (unsigned k :
         {unsigned{qw::AsciiKeyWord(u)}, unsigned{qw::CtrlKeyWord(u)}, unsigned{qw::AltKeyWord(u)}})
      if (k != 0) known.insert(k);
  }
  return known;
}

// The four-digit hex numbers of a line that are key words.
std::vector<std::string> KeyWordLiterals(const std::string& line, const std::set<unsigned>& known) {
  std::vector<std::string> found;
  if (line.find("0x") == std::string::npos && line.find("0X") == std::string::npos) return found;
  const std::regex hex(R"re(\b0[xX]([0-9A-Fa-f]{4})\b)re");
  for (std::sregex_iterator it(line.begin(), line.end(), hex), end; it != end; ++it)
    if (known.count(static_cast<unsigned>(std::stoul((*it)[1], nullptr, 16))))
      found.push_back((*it)[0]);
  return found;
}

TEST(KeyNames, KeyWordLiteralsAreFoundInALine) {
  const std::set<unsigned> known = KnownKeyWords();
  ASSERT_TRUE(known.count(kw::CtrlE) && known.count(qw::AsciiKeyWord('a')));
  struct Case {
    const char* line;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"case 0x1205:  // Ctrl+E", {"0x1205"}},
      {"Press(0x1e61); Press(0x011B);", {"0x1e61", "0x011B"}},
      {"x = 0x0F; y = 0x12345; z = 0xFFFD;", {}},
      {"kw::CtrlE", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyWordLiterals(c.line, known), c.found) << c.line;
}

// The key word literals of a file, each as "line: literal".
std::vector<std::string> KeyWordLiteralsIn(const fs::path& file, const std::set<unsigned>& known) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    for (const std::string& lit : KeyWordLiterals(line, known))
      found.push_back(std::to_string(n) + ": " + lit);
  return found;
}

// Outside keys.h, the character table (whose code points are no key words)
// and the samples above, key words are written by name. The scan finds the
// numbers where they are: in keys.h.
TEST(KeyNames, NoKeyWordIsWrittenAsANumberElsewhere) {
  const std::set<unsigned> known = KnownKeyWords();
  const fs::path root(QW_SOURCE_DIR);
  EXPECT_GT(KeyWordLiteralsIn(root / "src/console/keys.h", known).size(), 100u);
  const std::set<std::string> allowed = {"src/console/keys.h", "src/console/cp437.cpp",
                                         "tests/console/cp437_test.cpp",
                                         "tests/console/keys_test.cpp"};
  int files = 0;
  for (const char* dir : {"src", "tests", "fuzz", "bench", "tools"}) {
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::string rel = fs::relative(e.path(), root).generic_string();
      if (allowed.count(rel)) continue;
      ++files;
      for (const std::string& at : KeyWordLiteralsIn(e.path(), known))
        ADD_FAILURE() << rel << ":" << at << " is a key word; use its kw:: name";
    }
  }
  EXPECT_GT(files, 50);
}

}  // namespace
