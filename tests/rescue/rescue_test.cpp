#include "rescue/rescue.h"

#include <gtest/gtest.h>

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
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  qw::rescue::Report(fds[1]);
  qw::rescue::Report(fds[1]);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, got);
  ::close(fds[0]);
  EXPECT_EQ(out.find("quillwright: f0 not saved: Permission denied\n"), 0u);
  EXPECT_NE(out.find("quillwright: f15 not saved"), std::string::npos);
  EXPECT_EQ(out.find("quillwright: f16"), std::string::npos);
  EXPECT_NE(out.find("quillwright: and 2 more failures not listed\n"), std::string::npos);
  EXPECT_EQ(out.find("f0 not", 14), std::string::npos);  // once
  EXPECT_EQ(qw::rescue::NoteCount(), 0);
  qw::rescue::Reset();
}

}  // namespace
