// File names typed as CP437 bytes and paths in UTF-8: the conversions both
// ways, the form a message may show, and Save and Load by such a name.
#include "files/names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "files/filetest.h"

namespace {

using namespace filetest;

// A pair that must convert both ways, since the same table feeds the tests of NameToPath and
// PathToName.
struct NameCase {
  const char* what;
  std::string typed;  // CP437 bytes
  std::string path;   // UTF-8
};
// GoogleTest finds this by argument-dependent lookup; without it a failure would print the struct
// as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

// Some literals are split because a \x escape takes every hex digit after it: "\xE1e" would be one
// escape, not a byte and the letter e. As an example of a pair, the byte 0x82 stands for U+00E9,
// which takes two bytes in UTF-8.
const NameCase TypedNames[] = {
    {"Ascii", "notes.pg", "notes.pg"},
    {"EAcute", "caf\x82.pg", "caf\u00E9.pg"},
    {"CapitalEAcute", "\x90t\x82", "\u00C9t\u00E9"},
    {"GermanLetters",
     "gr\x81\xE1"
     "e",
     "gr\u00FC\u00DF"
     "e"},
    {"BoxDrawing", "\xC9\xCD\xBB", "\u2554\u2550\u2557"},
    {"NoBreakSpaceAtTheTop",
     "a\xFF"
     "b",
     "a\u00A0b"},
    {"FirstExtendedByte", "\x80", "\u00C7"},
    {"PesetaSign", "\x9E", "\u20A7"},
    {"DirectoryParts", "sub/f\x94.pg", "sub/f\u00F6.pg"},
    {"Empty", "", ""},
};

class TypedNameToPath : public ::testing::TestWithParam<NameCase> {};

TEST_P(TypedNameToPath, EachExtendedByteBecomesItsGlyphInUtf8) {
  EXPECT_EQ(qw::NameToPath(GetParam().typed), GetParam().path);
}

TEST_P(TypedNameToPath, AndThePathShowsAsTheTypedBytes) {
  EXPECT_EQ(qw::PathToName(GetParam().path), GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(Names, TypedNameToPath, ::testing::ValuesIn(TypedNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           // The label becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.what);
                         });

// These cases run one way only, because different paths can give the same shown text.
struct ShownCase {
  const char* what;
  std::string path;
  std::string shown;
};
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.what; }

class PathShownInTheFrame : public ::testing::TestWithParam<ShownCase> {};

TEST_P(PathShownInTheFrame, CharactersWithoutACp437ByteAreQuestionMarks) {
  EXPECT_EQ(qw::PathToName(GetParam().path), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathShownInTheFrame,
    ::testing::Values(ShownCase{"Euro", "\u20AC5.pg", "?5.pg"},
                      ShownCase{"Cjk", "\u6587\u66F8", "??"},
                      ShownCase{"Emoji", "x\U0001F600y", "x?y"},
                      ShownCase{"GlyphOfAControlByte", "\u263A.pg", "\x01.pg"},
                      ShownCase{"AliasBeta", "\u03B2", "\xE1"},
                      ShownCase{"RealControlCharacters", "a\x1b[2J\x7f", "a?[2J?"},
                      ShownCase{"C1Control", "a\u009Bb", "a?b"},
                      ShownCase{"Latin1ByteNotUtf8", "caf\xE9.pg", "caf?.pg"},
                      ShownCase{"RawCsiByte",
                                "x\x9B"
                                "1m",
                                "x?1m"},
                      ShownCase{"CutShortSequence", "ab\xE2\x94", "ab??"},
                      ShownCase{"OverlongSlash", "\xC0\xAF", "??"},
                      ShownCase{"Surrogate", "\xED\xA0\x80", "???"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.what); });

class PrintableInAMessage : public ::testing::TestWithParam<ShownCase> {};

// Valid UTF-8 stays as it is here, with no conversion to CP437. U+0080 to U+009F count as controls
// and give one question mark for their two bytes; U+00A0 is the first one kept after them.
TEST_P(PrintableInAMessage, ControlsAndStrayBytesAreQuestionMarks) {
  EXPECT_EQ(qw::PrintableName(GetParam().path), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PrintableInAMessage,
    ::testing::Values(ShownCase{"Plain", "/tmp/notes.pg", "/tmp/notes.pg"},
                      ShownCase{"Utf8Kept", "caf\u00E9 \u6587 \U0001F600",
                                "caf\u00E9 \u6587 \U0001F600"},
                      ShownCase{"EscapeSequence", "a\x1b]0;x\x07z", "a?]0;x?z"},
                      ShownCase{"Delete", "a\x7fz", "a?z"},
                      ShownCase{"C1AsUtf8", "a\u0080b\u0090c\u009Bd\u009Fe", "a?b?c?d?e"},
                      ShownCase{"JustPastC1", "\u00A0\u00FF", "\u00A0\u00FF"},
                      ShownCase{"RawCsiByte",
                                "x\x9B"
                                "2J",
                                "x?2J"},
                      ShownCase{"Latin1Byte", "caf\xE9", "caf?"},
                      ShownCase{"CutShortAtTheEnd", "ab\xF0\x9F\x98", "ab???"},
                      ShownCase{"BeyondUnicode", "\xF4\x90\x80\x80", "????"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.what); });

// Through the editor: the typed CP437 name is a UTF-8 path on disk.
TEST_F(FilesTest, ANameTypedWithAccentsIsSavedAndLoadedUnderItsUtf8Path) {
  // No Esc is queued, so the run stops when the keys are used up, which outOfKeys reports.
  con.Type("bonjour");
  con.Press(CtrlS);
  con.Line("caf\x82.pg");
  ASSERT_TRUE(RunEditor().outOfKeys);
  // Comparing the full listing also shows that no temporary file and no second spelling of the
  // name was left behind.
  EXPECT_EQ(Entries(), std::vector<std::string>{"caf\u00E9.pg"});
  // The file stores each character followed by its attribute, here bright white 0x0F.
  EXPECT_EQ(ReadFile("caf\u00E9.pg").substr(0, 4),
            "b\x0F"
            "o\x0F");
  // The frame shows the typed bytes, ASCII upper-cased as always.
  EXPECT_EQ(TextAt(24, 3, 18), Slot("CAF\x82.PG"));

  // Loaded back by the same typed name, in a fresh editor.
  qwtest::ResetAll(con);
  con.Press(CtrlL);
  con.Line("caf\x82.pg");
  ASSERT_TRUE(RunEditor().outOfKeys);
  EXPECT_EQ(TextChar(1, 1), 'b');
  EXPECT_NE(TextAt(19, 11, 14), "File not found");
  EXPECT_EQ(TextAt(24, 3, 18), Slot("CAF\x82.PG"));
}

TEST_F(FilesTest, TheTwelveCharacterLimitCountsTypedCharactersNotUtf8Bytes) {
  // Twelve of these characters take 24 bytes in UTF-8, so a limit counted on the path would refuse
  // both names.
  std::string twelve(12, '\x82'), thirteen(13, '\x82');
  con.Press(CtrlS);
  con.Line(thirteen);
  con.Line(twelve);
  ASSERT_TRUE(RunEditor().outOfKeys);
  // Only the thirteen-character name beeps; the prompt stays open and takes the next line.
  EXPECT_EQ(con.beeps, 1);
  std::string path;
  for (int n = 0; n < 12; n++) path += "\u00E9";
  EXPECT_EQ(Entries(), std::vector<std::string>{path});
  EXPECT_EQ(TextAt(24, 3, 23), Slot(twelve));
}

TEST_F(FilesTest, AFileMadeOutsideUnderAUtf8NameLoadsByItsTypedName) {
  // The two files differ in content, so the first cell tells which one was opened. Creating the
  // second needs a file system that accepts names that are not UTF-8.
  WriteFile("\u00FCber", "zz");
  WriteFile(
      "\x81"
      "ber",
      "yy");  // the raw CP437 byte: not the name meant
  con.Press(CtrlL);
  con.Line(
      "\x81"
      "ber");
  ASSERT_TRUE(RunEditor().outOfKeys);
  EXPECT_EQ(TextChar(1, 1), 'z');
  EXPECT_EQ(TextAt(24, 3, 15), Slot("\x81"
                                    "BER"));
}

}  // namespace
