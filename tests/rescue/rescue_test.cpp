#include "rescue/rescue.h"
#include "support/report.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// A copy's file name: the page's name made safe, the local time, the
// process, and the attempt from the second on.
TEST(CopyName, NameTimeProcessAndAttempt) {
  struct Case {
    std::string name;
    long long localSeconds;
    long pid;
    int attempt;
    std::string file;
  };
  const Case cases[] = {
      {"NONAME.TXT", 0, 42, 1, "NONAME.TXT-19700101-000000-42.pg"},
      {"LETTER.PG", 1700000000, 7, 2, "LETTER.PG-20231114-221320-7-2.pg"},
      {"A.PG", 951782400, 1, 1, "A.PG-20000229-000000-1.pg"},  // a leap day
      {".hidden a/b", 0, 0, 1, "_hidden_a_b-19700101-000000-0.pg"},
      {"a.b", 0, 0, 1, "a.b-19700101-000000-0.pg"},  // a dot inside stays
      {"", 0, 0, 1, "_-19700101-000000-0.pg"},
      {"\xC3\xA9t\xE9\x7F\t", 0, 0, 1, "__t___-19700101-000000-0.pg"},
      {std::string(70, 'x'), 0, 0, 1, std::string(64, 'x') + "-19700101-000000-0.pg"},
  };
  for (const Case& c : cases) {
    char out[200];
    ASSERT_TRUE(
        qw::rescue::CopyName(c.name.c_str(), c.localSeconds, c.pid, c.attempt, out, sizeof out))
        << c.name;
    EXPECT_EQ(out, c.file) << c.name;
  }
  char small[16];
  EXPECT_FALSE(qw::rescue::CopyName("NONAME.TXT", 0, 42, 1, small, sizeof small));
}

// Notes reach the report once each, after "quillwright: ", and those past the
// table's size are counted in one line.
TEST(Notes, ReportedOnceEachAndTheRestCounted) {
  qw::rescue::Reset();
  for (int n = 0; n < qw::rescue::MaxNotes + 2; ++n)
    qw::rescue::Note(("f" + std::to_string(n) + " not saved: Permission denied").c_str());
  EXPECT_EQ(qw::rescue::NoteCount(), qw::rescue::MaxNotes);
  std::string out = qwtest::ReportText();
  out += qwtest::ReportText();
  EXPECT_EQ(out.find("quillwright: f0 not saved: Permission denied\n"), 0u);
  EXPECT_NE(out.find("quillwright: f15 not saved"), std::string::npos);
  EXPECT_EQ(out.find("quillwright: f16"), std::string::npos);
  EXPECT_NE(out.find("quillwright: and 2 more failures not listed\n"), std::string::npos);
  EXPECT_EQ(out.find("f0 not", 14), std::string::npos);  // once
  EXPECT_EQ(qw::rescue::NoteCount(), 0);
  qw::rescue::Reset();
}

}  // namespace

namespace {

// Text from outside as a terminal may show it: every control character and
// every byte outside a UTF-8 character one '?'.
TEST(Printable, ControlsAndBytesThatAreNoUtf8AreQuestionMarks) {
  struct Case {
    std::string in, out;
    bool plain;
  };
  const Case cases[] = {
      {"/home/ann/.local/state", "/home/ann/.local/state", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       true},
      {"a\x1B]2;title\x07z", "a?]2;title?z", false},
      {"tab\there\x7F", "tab?here?", false},
      {"c1 \xC2\x9B"
       "2J raw \x9B",
       "c1 ?2J raw ?", false},  // CSI as U+009B and as a byte
      {"latin1 \xE9t\xE9", "latin1 ?t?", false},
      {"overlong \xC0\xAF \xE0\x80\xAF", "overlong ?? ???", false},
      {"surrogate \xED\xA0\x80", "surrogate ???", false},
      {"beyond \xF4\x90\x80\x80", "beyond ????", false},
      {"cut \xE2\x82", "cut ??", false},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(qw::rescue::Printable(c.in.c_str(), out, sizeof out), c.plain) << c.in;
    EXPECT_EQ(std::string(out), c.out) << c.in;
  }
  // Cut at a character's boundary, never inside one.
  char small[6];
  EXPECT_FALSE(qw::rescue::Printable("ab\xE2\x82\xAC\xE2\x82\xAC", small, sizeof small));
  EXPECT_EQ(std::string(small), "ab\xE2\x82\xAC");
}

std::string Reported() { return qwtest::ReportText(); }

// A copy kept in a directory whose name holds escape sequences, blanks or
// quotes: the report shows it as text, and gives the command that opens it
// only for a path it names exactly, as one word of a shell's command.
TEST(Report, PathsAsTextAndTheCommandQuotedForAShell) {
  char tmpl[] = "/tmp/qw-report-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string base = tmpl;
  struct Case {
    std::string sub;    // the state directory, under base
    std::string shown;  // as the report shows it
    std::string word;   // the command's word for it; "" when none is given
  };
  const Case cases[] = {
      {"plain_dir.1", "plain_dir.1", "plain_dir.1"},
      {"two words", "two words", "'two words'"},
      {"it's", "it's", "'it'\\''s'"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "'caf\xC3\xA9'"},
      {"x\x1B]2;PWNED\x07\x1B[2J", "x?]2;PWNED??[2J", ""},
      {"latin1\xE9", "latin1?", ""},
  };
  const unsigned char page[] = "page bytes";
  for (const Case& c : cases) {
    std::string dir = base + "/" + c.sub;
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << c.shown;
    qw::rescue::Reset();
    qw::rescue::SetDirectory(dir.c_str(), 0);
    qw::rescue::OfferInPlace("NOTES.PG", page, sizeof page - 1);
    qw::rescue::Keep();
    ASSERT_EQ(qw::rescue::KeptCount(), 1) << c.shown;
    std::string path = qw::rescue::KeptPath(0);
    ASSERT_EQ(path.rfind(dir + "/NOTES.PG-", 0), 0u) << c.shown;
    std::string file = path.substr(dir.size());
    std::string line = "quillwright: unsaved page kept in " + base + "/" + c.shown + file;
    if (!c.word.empty()) {
      // The word quotes the whole path.
      std::string word = c.word[0] == '\''
                             ? "'" + base + "/" + c.word.substr(1, c.word.size() - 2) + file + "'"
                             : base + "/" + c.word + file;
      line += " (open it with: quillwright " + word + ")";
    }
    qw::rescue::Note(
        ("x\x1B[2J.pg not saved: Permission denied" + std::string("\xC2\x9B")).c_str());
    EXPECT_EQ(Reported(), line + "\nquillwright: x?[2J.pg not saved: Permission denied?\n");
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
  }
  qw::rescue::Reset();
  ::rmdir(base.c_str());
}

}  // namespace
