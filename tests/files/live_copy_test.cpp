// The live recovery copy while the editor runs: when its versions are
// written, what a kill leaves, and what the copies' directory keeps.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "files/filetest.h"
#include "files/pagecodec.h"
#include "files/recovery.h"
#include "rescue/rescue.h"
#include "support/report.h"

namespace {

using namespace filetest;
namespace kw = qw::kw;
namespace fs = std::filesystem;

// What the key wait saw at one key: the page on the screen, encoded, and
// the live copy.
struct AtKey {
  std::string page;  // the page file of the page as the user made it
  std::string live;  // the live copy's bytes, "" when there is none
  bool marked;       // its marker is there
};

class LiveConsole : public RecordingConsole {
 public:
  std::vector<AtKey> log;
  std::uint16_t ReadKey() override {
    std::uint16_t key = RecordingConsole::ReadKey();
    unsigned char page[qw::PageBytes];
    qw::ShownPage(page);
    AtKey at{qw::EncodePageFile(page), "", false};
    if (const char* path = qw::rescue::LivePath()) {
      at.live = ReadFile(path);
      std::string p = path;
      std::size_t slash = p.rfind('/');
      at.marked = fs::exists(p.substr(0, slash + 1) + "." + p.substr(slash + 1) + ".live");
    }
    log.push_back(at);
    return key;
  }
};

class LiveCopy : public FilesTest {
 protected:
  std::string state, oldState;
  void SetUp() override {
    FilesTest::SetUp();
    const char* old = std::getenv("XDG_STATE_HOME");
    oldState = old ? old : "";
    state = dir + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  void TearDown() override {
    setenv("XDG_STATE_HOME", oldState.c_str(), 1);
    FilesTest::TearDown();
  }
  std::string Copies() const { return state + "/quillwright"; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Copies(), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Report() { return qwtest::ReportText(); }
  qwtest::RunEnd Run(qw::HeadlessConsole& c) {
    qwtest::ResetAll(c);
    return Play([] { qw::main(); });
  }
};

// No version while keys come; one a second after the last key; one between
// two keys once they have kept coming for ten seconds; none when the page
// is what the live copy holds; gone once the page is saved; and at the end
// the live copy is the copy, with no second file.
TEST_F(LiveCopy, WrittenAfterAPauseOrTenSecondsOfTypingGoneWhenSavedTheCopyAtTheEnd) {
  LiveConsole c;
  c.keyMs = 100;
  c.Type("ab");
  c.Idle();
  c.Type(std::string(120, 'c'));
  c.Idle();
  c.Press(kw::Right);  // nothing changes: no new version
  c.Idle();
  c.Press(CtrlS);
  c.Line("saved");
  c.Type("x");
  c.Idle();
  c.Press(kw::Esc);
  qwtest::RunEnd end = Run(c);
  ASSERT_TRUE(end.exited);
  ASSERT_EQ(c.log.size(), 2 + 120 + 1 + 1 + 6 + 1 + 1u);
  const std::vector<AtKey>& log = c.log;
  // While "ab" is typed: nothing yet. After the pause: the page as it was.
  EXPECT_EQ(log[0].live, "");
  EXPECT_EQ(log[1].live, "");
  EXPECT_EQ(log[2].live, log[2].page);
  EXPECT_TRUE(log[2].marked);
  // Ten seconds of keys (a key each 100 ms) write one version between two.
  std::vector<std::size_t> changes;
  for (std::size_t k = 3; k < 2 + 120; ++k)
    if (log[k].live != log[k - 1].live) changes.push_back(k);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(log[changes[0]].live, log[changes[0]].page);
  EXPECT_GE(changes[0], 2u + 100u);
  EXPECT_LE(changes[0], 2u + 102u);
  // The pause after the 120th: the whole page. A pause with nothing changed:
  // the same.
  EXPECT_EQ(log[122].live, log[122].page);
  EXPECT_EQ(log[123].live, log[122].live);
  // Saved: the live copy went (the reads of the dialog come before).
  EXPECT_EQ(log[124 + 6].live, "");
  // A new one for the new work, made the copy at the end.
  EXPECT_EQ(log[131].live, log[131].page);
  ASSERT_EQ(qw::rescue::KeptCount(), 1);
  std::string kept = qw::rescue::KeptPath(0);
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 1u);  // no marker, no second file
  EXPECT_EQ(Copies() + "/" + names[0], kept);
  EXPECT_EQ(ReadFile(kept), log[131].page);
}

// A Load over unsaved work leaves the live copy as that work's copy, and
// the work that follows gets a live copy of its own.
TEST_F(LiveCopy, ALoadLeavesTheLiveCopyAsTheWorksCopyAndANewOneFollows) {
  WriteFile("other.pg", "o\x0F");
  LiveConsole c;
  c.Type("first");
  c.Idle();
  c.Press(CtrlL);
  c.Line("other.pg");
  c.Type("second");
  c.Idle();
  c.Press(kw::Right);
  qwtest::RunEnd end = Run(c);
  ASSERT_TRUE(end.outOfKeys);
  const std::vector<AtKey>& log = c.log;
  ASSERT_EQ(log.size(), 5 + 1 + 9 + 6 + 1u);
  const std::string first = log[5].live;  // after the pause
  EXPECT_EQ(first, log[5].page);
  ASSERT_EQ(qw::rescue::KeptCount(), 1);
  const std::string kept = qw::rescue::KeptPath(0);
  EXPECT_EQ(ReadFile(kept), first);
  EXPECT_FALSE(fs::exists(Copies() + "/." + kept.substr(kept.rfind('/') + 1) + ".live"));
  ASSERT_NE(qw::rescue::LivePath(), nullptr);
  EXPECT_NE(std::string(qw::rescue::LivePath()), kept);
  EXPECT_EQ(log.back().live, log.back().page);
  EXPECT_TRUE(log.back().marked);
  EXPECT_EQ(Names().size(), 3u);  // the kept copy, the live one and its marker
}

void KillBeforeTheSecondRename() {
  static int versions = 0;
  if (++versions == 2) ::raise(SIGKILL);
}

// Killed between writing a version and renaming it into place (a power
// cut's worst moment): the live copy holds the version before, complete.
// The next start names it, at start-up and in the report after the end,
// once; a temporary file a day old is removed at start-up, a newer one is
// not.
TEST_F(LiveCopy, AKillBetweenWriteAndRenameLeavesTheVersionBeforeAndTheNextStartNamesIt) {
  std::string firstPage;
  {
    qwtest::ResetAll(con);
    con.Type("one");
    RunEditor();
    unsigned char page[qw::PageBytes];
    qw::ShownPage(page);
    firstPage = qw::EncodePageFile(page);
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qw::HeadlessConsole c;
    qwtest::ResetAll(c);
    c.Type("one");
    c.Idle();
    c.Type("two");
    c.Idle();
    c.Press(kw::Esc);
    qw::rescue::SetLiveHook(KillBeforeTheSecondRename);
    qwtest::Play([] { qw::main(); });
    std::_Exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 3u);
  // The copy, its marker, the version that was never renamed.
  const std::string copy = names[2], marker = names[0], temp = names[1];
  EXPECT_TRUE(qw::rescue::IsCopyName(copy.c_str())) << copy;
  EXPECT_EQ(marker, "." + copy + ".live");
  EXPECT_EQ(temp.rfind(".qw-keep-" + std::to_string(child) + "-", 0), 0u) << temp;
  EXPECT_EQ(ReadFile(Copies() + "/" + copy), firstPage);

  // A temporary file of a day ago: removed at the start; the fresh one stays.
  const std::string old = Copies() + "/.qw-keep-1-1";
  WriteFile(old, "old");
  struct timespec times[2] = {{std::time(nullptr) - 86400 - 60, 0},
                              {std::time(nullptr) - 86400 - 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);

  const std::string path = Copies() + "/" + copy;
  {
    // While an editor holds its lock, the copy is that editor's: not named.
    int held = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::string said = dir + "/said";
    int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    qw::NameLeftCopies(fd);
    ::close(fd);
    ::close(held);
    EXPECT_EQ(ReadFile(said), "");
    EXPECT_TRUE(fs::exists(Copies() + "/" + marker));
  }
  const std::string line = "quillwright: unsaved page left by an editor that did not end: " + path +
                           " (open it with: quillwright " + path + ")\n";
  for (int start = 0; start < 2; ++start) {
    std::string said = dir + "/said";
    int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    qw::NameLeftCopies(fd);
    ::close(fd);
    qwtest::ResetAll(con);
    con.Press(kw::Esc);
    ASSERT_TRUE(RunEditor().exited);
    // Named once: by the first start after the kill.
    EXPECT_EQ(ReadFile(said), start == 0 ? line : "") << start;
    EXPECT_EQ(Report(), start == 0 ? line : "") << start;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{temp, copy}));
}

// Temporary names already taken (left by a kill, or another editor with
// this process id in another PID namespace) give way to the next.
TEST_F(LiveCopy, TakenTemporaryNamesAreSteppedOver) {
  RunEditor();  // prepares the directory
  std::vector<std::string> planted;
  for (int n = 1; n <= 5; ++n) {
    planted.push_back(".qw-keep-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    WriteFile(Copies() + "/" + planted.back(), "someone else's");
  }
  qwtest::ResetAll(con);
  con.Type("kept");
  con.Press(kw::Esc);
  ASSERT_TRUE(RunEditor().exited);
  ASSERT_EQ(qw::rescue::KeptCount(), 1) << Report();
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), planted.size() + 1);
  for (const std::string& p : planted) EXPECT_EQ(ReadFile(Copies() + "/" + p), "someone else's");
}

// Pruning keeps the newest twenty by the time in their names, whatever the
// files' own times say; only exact copy names are copies; a copy another
// editor holds locked and the copy just written stay.
TEST_F(LiveCopy, PruningByTheTimeInTheNameOnlyExactNamesNeverLockedOrJustWritten) {
  RunEditor();
  std::vector<std::string> old;
  for (int n = 0; n < 25; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "OLD-202001%02d-000000-1.pg", n + 1);
    old.push_back(name);
    WriteFile(Copies() + "/" + name, "old");
    // The older the name, the later the file's time: later than now, too.
    std::time_t t = std::time(nullptr) + 3600 * (30 - n);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Copies() + "/" + name).c_str(), times, 0), 0);
  }
  const std::vector<std::string> alike = {
      "report-20240101-120000-final.pg", "report-20200101-000000-1.pg.bak",
      "x-2020010-000000-1.pg",           "x-20200101-000000-01.pg",
      "x-20200101-000000-1-1.pg",        "x-20200101-0000a0-1.pg",
      "-20200101-000000-1.pg",           "_hidden-20200101-000000-1.pg.txt",
  };
  for (const std::string& a : alike) WriteFile(Copies() + "/" + a, "mine");
  // The oldest, held by a running editor.
  int held = ::open((Copies() + "/" + old[0]).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  qwtest::ResetAll(con);
  con.Type("new");
  con.Press(kw::Esc);
  ASSERT_TRUE(RunEditor().exited);
  ::close(held);
  ASSERT_EQ(qw::rescue::KeptCount(), 1);
  std::string kept = qw::rescue::KeptPath(0);
  std::vector<std::string> names = Names();
  auto has = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  EXPECT_TRUE(has(kept.substr(kept.rfind('/') + 1)));
  for (const std::string& a : alike) EXPECT_TRUE(has(a)) << a;
  EXPECT_TRUE(has(old[0]));  // locked
  // Of the others, the 19 newest by name stay beside the new copy.
  for (int n = 1; n < 25; ++n) EXPECT_EQ(has(old[n]), n >= 6) << old[n];
}

}  // namespace
