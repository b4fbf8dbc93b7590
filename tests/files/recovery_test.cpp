// Unsaved work and its recovery copy: when the page counts as unsaved, what
// the copy holds, where it goes and how many are kept.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>

#include "app/loop.h"
#include "clipboard/clipboard.h"
#include "editor/state.h"
#include "files/files.h"
#include "files/filetest.h"
#include "files/pagecodec.h"
#include "files/recovery.h"
#include "files/startfile.h"
#include "rescue/rescue.h"
#include "screen/frame.h"
#include "support/report.h"
#include "support/typed.h"
#include "support/unprivileged.h"

namespace {

using namespace filetest;
namespace kw = qw::kw;
namespace fs = std::filesystem;

using kw::CtrlX, kw::CtrlR, kw::AltH, kw::AltX;
using qwtest::Typed;

class Recovery : public FilesTest {
 protected:
  // The text area after typing `text` from start-up, in an editor of its own.
  std::string PageAfterTyping(const std::string& text) {
    qwtest::ResetAll(con);
    con.Type(text);
    RunEditor();
    std::string page = qwtest::TextAreaImage();
    qwtest::ResetAll(con);
    return page;
  }
  std::string state;
  std::string oldState;
  // HOME and TMPDIR as they were (a test may point them elsewhere).
  std::optional<std::string> oldHome, oldTmp;
  void SetUp() override {
    FilesTest::SetUp();
    const char* old = std::getenv("XDG_STATE_HOME");
    oldState = old ? old : "";
    state = dir + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (const char* h = std::getenv("HOME")) oldHome = h;
    if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
  }
  void TearDown() override {
    setenv("XDG_STATE_HOME", oldState.c_str(), 1);
    for (auto [name, value] : {std::pair{"HOME", &oldHome}, std::pair{"TMPDIR", &oldTmp}}) {
      if (*value)
        setenv(name, (*value)->c_str(), 1);
      else
        unsetenv(name);
    }
    FilesTest::TearDown();
  }
  std::string Copies() const { return state + "/quillwright"; }
  // What the directory holds but the old contents of files a save replaced
  // (NAME-...-PID.old), oldest name first.
  std::vector<std::string> CopyNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Copies(), ec))
      if (e.path().extension() != ".old") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string OnlyCopy() {
    std::vector<std::string> names = CopyNames();
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : ReadFile(Copies() + "/" + names[0]);
  }
  std::string Encoded(const std::string& page) const {
    return qw::EncodePageFile(reinterpret_cast<const unsigned char*>(page.data()));
  }
  // What the program reports on standard error at its end.
  std::string Report() { return qwtest::ReportText(); }
};

void TypeAndSave(RecordingConsole& c, const char* text) {
  c.Type(text);
  c.Press(CtrlS);
  c.Line("saved");
}

// Which ends leave unsaved work behind, and which leave none.
TEST_F(Recovery, UnsavedMeansDifferentFromWhatWasLastSavedLoadedOrBegun) {
  struct Case {
    const char* what;
    std::function<void(RecordingConsole&)> keys;
    bool unsaved;
  };
  WriteFile("loaded", "xy");
  const Case cases[] = {
      {"nothing typed", [](RecordingConsole&) {}, false},
      {"moving about only",
       [](RecordingConsole& c) {
         c.Press({kw::Enter, kw::Right, kw::Insert});
       },
       false},
      {"typed", [](RecordingConsole& c) { c.Type("a"); }, true},
      {"typed then saved", [](RecordingConsole& c) { TypeAndSave(c, "a"); }, false},
      {"saved then typed again",
       [](RecordingConsole& c) {
         TypeAndSave(c, "a");
         c.Type("b");
       },
       true},
      {"loaded over a saved page, nothing typed after",
       [](RecordingConsole& c) {
         TypeAndSave(c, "a");
         c.Press(CtrlL);
         c.Line("loaded");
       },
       false},
      {"loaded, then typed",
       [](RecordingConsole& c) {
         c.Press(CtrlL);
         c.Line("loaded");
         c.Type("a");
       },
       true},
      {"a Cut after a save, put back by Ctrl+R",
       [](RecordingConsole& c) {
         TypeAndSave(c, "abc");
         c.Press({kw::Home, CtrlX});
         c.Line("2");
         c.Press(CtrlR);
       },
       false},
      {"a Cut after a save",
       [](RecordingConsole& c) {
         TypeAndSave(c, "abc");
         c.Press({kw::Home, CtrlX});
         c.Line("2");
       },
       true},
  };
  for (const Case& c : cases) {
    qwtest::ResetAll(con);
    fs::remove_all(Copies());
    c.keys(con);
    con.Press(kw::Esc);
    qwtest::RunEnd end = RunEditor();
    ASSERT_TRUE(end.exited) << c.what;
    EXPECT_EQ(end.status, 0) << c.what;
    EXPECT_EQ(CopyNames().size(), c.unsaved ? 1u : 0u) << c.what;
    EXPECT_EQ(qw::rescue::KeptCount(), c.unsaved ? 1 : 0) << c.what;
  }
}

// The copy is exactly what Save would write, under a name made of the
// name slot, the time and the process id, readable by its owner alone.
TEST_F(Recovery, TheCopyHoldsWhatSaveWritesUnderATimedName) {
  std::string page = PageAfterTyping("Dear diary");
  con.Type("Dear diary");
  con.Press(AltX);
  qwtest::RunEnd end = RunEditor();
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 1);
  std::vector<std::string> names = CopyNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("NONAME\\.TXT-20[0-9]{6}-[0-9]{6}-" +
                                                    std::to_string(getpid()) + "\\.pg")))
      << names[0];
  std::string path = Copies() + "/" + names[0];
  EXPECT_EQ(ReadFile(path), Encoded(page));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(Copies().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Report(), "quillwright: unsaved page kept in " + path + " (open it with: quillwright " +
                          path + ")\n");
  EXPECT_EQ(Report(), "");  // each copy is reported once
}

// The copy's name comes from the last part of the name shown in the frame.
TEST_F(Recovery, TheNameComesFromTheNameSlot) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"letter.pg", "LETTER.PG-"},
      {"sub/a.pg", "A.PG-"},
      {".hidden", "_HIDDEN-"},
  };
  for (const auto& [typed, prefix] : cases) {
    qwtest::ResetAll(con);
    fs::remove_all(Copies());
    con.Type("x");
    con.Press(CtrlS);
    con.Line(typed);
    con.Type("y");
    con.Press(kw::Esc);
    ASSERT_TRUE(RunEditor().exited) << typed;
    std::vector<std::string> names = CopyNames();
    ASSERT_EQ(names.size(), 1u) << typed;
    EXPECT_EQ(names[0].rfind(prefix, 0), 0u) << typed << " -> " << names[0];
  }
}

// While a box covers the text area, the page is what its opener captured:
// the copy never holds a box.
TEST_F(Recovery, ACopyTakenWithABoxOpenHoldsNoBox) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> keys;
  };
  const Case cases[] = {
      {"Save's name dialog", {CtrlS}}, {"Load's name dialog", {CtrlL}},
      {"the count dialog", {CtrlX}},   {"the help viewer", {AltH, kw::Right}},
      {"the Tool notice", {kw::AltT}}, {"New's question", {kw::AltF, 'n'}},
  };
  for (const Case& c : cases) {
    std::string page = PageAfterTyping("my words");
    fs::remove_all(Copies());
    con.Type("my words");
    for (std::uint16_t k : c.keys) con.Press(k);
    ASSERT_TRUE(RunEditor().outOfKeys) << c.what;
    // The box is on the screen, and the page offered is the one under it.
    EXPECT_NE(qwtest::TextAreaImage(), page) << c.what;
    qw::rescue::Keep();  // as a signal arriving now would
    EXPECT_EQ(OnlyCopy(), Encoded(page)) << c.what;
  }
}

// A Load that replaces unsaved work keeps a copy of it first; a Load over a
// saved page keeps nothing.
TEST_F(Recovery, LoadKeepsTheWorkItReplaces) {
  WriteFile("other", "zz");
  std::string page = PageAfterTyping("not saved yet");
  con.Type("not saved yet");
  con.Press(CtrlL);
  con.Line("other");
  con.Press(kw::Esc);
  ASSERT_TRUE(RunEditor().exited);
  EXPECT_EQ(TextChar(1, 1), 'z');
  EXPECT_EQ(OnlyCopy(), Encoded(page));
  EXPECT_EQ(qw::rescue::KeptCount(), 1);

  qwtest::ResetAll(con);
  fs::remove_all(Copies());
  con.Type("work");
  con.Press(CtrlL);
  con.Line("missing");  // a failed Load replaces nothing
  con.Press(CtrlS);
  con.Line("work.pg");
  con.Press(CtrlL);
  con.Line("other");  // over a saved page
  ASSERT_TRUE(RunEditor().outOfKeys);
  EXPECT_EQ(TextChar(1, 1), 'z');
  EXPECT_TRUE(CopyNames().empty());
}

// At every key wait the page on offer is exactly the page as it stands,
// encoded (or nothing, when nothing is unsaved): a signal arriving then
// writes that. The bytes on offer at one wait are not written before the
// next (a signal during the refresh writes them). `meddle`, when set, runs
// at the given key wait, after the check, to change things behind the
// console's back.
class CheckedConsole : public qw::HeadlessConsole {
 public:
  std::string failures;
  int waits = 0;
  int meddleAt = -1;
  std::function<void()> meddle;
  std::uint16_t ReadKey() override {
    Check();
    if (waits == meddleAt && meddle) meddle();
    ++waits;
    return HeadlessConsole::ReadKey();
  }
  const unsigned char* lastBytes = nullptr;  // on offer at the wait before
  std::string lastOffered;
  void Check() {
    std::string at = "wait " + std::to_string(waits) + ": ";
    if (lastBytes &&
        std::string(reinterpret_cast<const char*>(lastBytes), lastOffered.size()) != lastOffered)
      failures += at + "the copy on offer was written\n";
    unsigned char page[qw::PageBytes];
    qw::ShownPage(page);
    bool unsaved = std::memcmp(page, qw::Reference, qw::PageBytes) != 0;
    const unsigned char* bytes = nullptr;
    std::size_t n = 0;
    const char* name = nullptr;
    bool offered = qw::rescue::OfferedPage(bytes, n, name);
    lastBytes = offered ? bytes : nullptr;
    lastOffered = offered ? std::string(reinterpret_cast<const char*>(bytes), n) : "";
    if (offered != unsaved) {
      failures += at + (unsaved ? "unsaved page not offered\n" : "saved page offered\n");
    } else if (offered &&
               std::string(reinterpret_cast<const char*>(bytes), n) != qw::EncodePageFile(page)) {
      failures += at + "the copy on offer is not the page\n";
    }
  }
};

// A page file with line feeds in characters and attributes, so that edits
// change how long the rows' bytes are.
std::string PageWithLineFeeds() {
  unsigned char page[qw::PageBytes];
  for (int n = 0; n < qw::PageBytes; ++n)
    page[n] = n % 7 == 0 || n % 11 == 1 ? 0x0A : static_cast<unsigned char>('a' + n % 26);
  return qw::EncodePageFile(page);
}

TEST_F(Recovery, TheCopyOnOfferIsThePageAtEveryKeyWait) {
  WriteFile("lfs", PageWithLineFeeds());
  WriteFile("plain", "just words");
  using K = std::vector<std::uint16_t>;
  const std::uint16_t a = Typed('a'), b = Typed('b');
  struct Case {
    const char* what;
    K keys;
  };
  K typing;
  for (int n = 0; n < 130; ++n) typing.push_back(Typed(static_cast<char>('a' + n % 26)));
  const Case cases[] = {
      {"typing over rows and the last cell", typing},
      {"inserting and deleting",
       {kw::Insert, a, b, a, kw::Home, kw::Del, kw::Del, kw::Enter, a, kw::Backspace, kw::Insert,
        b}},
      {"typing back what was there", {a, kw::Left, kw::Backspace, kw::Right, kw::Home, Typed(' ')}},
      {"Ctrl+E, Ctrl+I and Ctrl+R", {a, kw::CtrlE, kw::Down, kw::CtrlI, b, kw::CtrlR, kw::End}},
      {"a save, then typing", {a, CtrlS, Typed('s'), Typed('v'), kw::Enter, b, kw::CtrlE}},
      {"loading line feeds, then editing them",
       {CtrlL, Typed('l'), Typed('f'), Typed('s'), kw::Enter, a, kw::Del, kw::Insert, a, a,
        kw::Down, kw::Del, kw::Enter, kw::Backspace, kw::Del, b}},
      {"line feeds edited in several rows, a box up, then more rows",
       {CtrlL, Typed('l'), Typed('f'), Typed('s'), kw::Enter, a, kw::Down, kw::Del, kw::Down,
        kw::Down, b, kw::AltH, kw::Esc, kw::Up, kw::Del, kw::Enter, a, kw::CtrlE}},
      {"a failed load, help, the Tool notice",
       {a, CtrlL, Typed('x'), kw::Enter, kw::AltH, kw::Right, kw::Esc, kw::AltT, kw::Esc, b}},
      {"New over unsaved work, answered no", {a, kw::AltF, Typed('n'), Typed('n'), kw::Enter, b}},
      {"a load over unsaved work",
       {a, b, CtrlL, Typed('p'), Typed('l'), Typed('a'), Typed('i'), Typed('n'), kw::Enter, a}},
  };
  for (const Case& c : cases) {
    CheckedConsole checked;
    qwtest::ResetAll(checked);
    for (std::uint16_t k : c.keys) checked.Press(k);
    Play([] { qw::main(); });
    checked.Check();
    EXPECT_EQ(checked.failures, "") << c.what;
    EXPECT_GT(checked.waits, static_cast<int>(c.keys.size()) / 2) << c.what;
  }
  // Random editing over a page of line feeds.
  std::mt19937 rng(15);
  const std::uint16_t pool[] = {a,         b,          kw::Del,  kw::Backspace, kw::Left,
                                kw::Right, kw::Up,     kw::Down, kw::Enter,     kw::Home,
                                kw::End,   kw::Insert, kw::CtrlI};
  for (int round = 0; round < 20; ++round) {
    CheckedConsole checked;
    qwtest::ResetAll(checked);
    checked.Press(CtrlL);
    checked.Line("lfs");
    for (int n = 0; n < 60; ++n) checked.Press(pool[rng() % std::size(pool)]);
    Play([] { qw::main(); });
    EXPECT_EQ(checked.failures, "") << "round " << round;
  }
}

// What changes the page, or what it is compared with, without going through
// the marks the console keeps still reaches the copy by the next key wait.
TEST_F(Recovery, ChangesBehindTheMarksReachTheCopy) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> keys;
    int at;
    std::function<void()> meddle;
  };
  const std::uint16_t a = Typed('a');
  const Case cases[] = {
      {"the page under a box, written directly",
       {a, CtrlS, kw::Esc, kw::Enter},
       2,
       [] { qw::Page(qw::DialogPage)[qw::CellOffset(5, 5)] = 'Q'; }},
      {"the page under a box, written back to the saved page",
       {a, CtrlS, kw::Esc, kw::Enter},
       2,
       [] { std::memcpy(qw::Page(qw::DialogPage), qw::Reference, qw::PageBytes); }},
      {"the reference written with the name slot, as Save and Load do",
       {a, kw::Right, kw::Right},
       1,
       [] {
         qw::ShownPage(qw::Reference);
         qw::MarkRows(qw::NameSlotY, qw::NameSlotY);
       }},
      {"the reference made different with the name slot",
       {kw::Right, kw::Right, kw::Right},
       1,
       [] {
         qw::Reference[qw::CellOffset(20, 60)] ^= 1;
         qw::MarkRows(qw::NameSlotY, qw::NameSlotY);
       }},
      {"a console whose count of writes went back",
       {a, kw::Right, kw::Right},
       1,
       [] {
         qw::Con.writes = 0;
         std::memset(qw::Con.changedAt, 0, sizeof qw::Con.changedAt);
         qw::Con.cells[qw::TextTop + 5][qw::TextLeft + 5][0] = 'W';
       }},
  };
  for (const Case& c : cases) {
    CheckedConsole checked;
    qwtest::ResetAll(checked);
    for (std::uint16_t k : c.keys) checked.Press(k);
    checked.meddleAt = c.at;
    checked.meddle = c.meddle;
    Play([] { qw::main(); });
    EXPECT_GT(checked.waits, c.at + 1) << c.what;
    EXPECT_EQ(checked.failures, "") << c.what;
  }
}

// Two copies in the same second keep both; the directory keeps the newest
// twenty of its copies and nothing else of it is touched.
TEST_F(Recovery, CopiesAreNeverReplacedAndTheNewestTwentyStay) {
  RunEditor();  // prepares the directory
  ASSERT_TRUE(fs::is_directory(Copies()));
  for (int n = 0; n < 25; n++) {
    std::string name = Copies() + "/OLD-2020010" + std::to_string(n / 10) + "-00000" +
                       std::to_string(n % 10) + "-1.pg";
    WriteFile(name, "old");
    struct timespec times[2] = {{1600000000 + n, 0}, {1600000000 + n, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  }
  WriteFile(Copies() + "/notes.txt", "mine");
  unsigned char a[2400] = {'a', 0x0F}, b[2400] = {'b', 0x0F};
  std::string ea = qw::EncodePageFile(a), eb = qw::EncodePageFile(b);
  qw::rescue::OfferInPlace("SAME", reinterpret_cast<const unsigned char*>(ea.data()), ea.size());
  qw::rescue::KeepNow();
  qw::rescue::KeepNow();  // the same page is not kept twice
  qw::rescue::OfferInPlace("SAME", reinterpret_cast<const unsigned char*>(eb.data()), eb.size());
  qw::rescue::KeepNow();
  EXPECT_EQ(qw::rescue::KeptCount(), 2);
  std::vector<std::string> names = CopyNames();
  EXPECT_EQ(names.size(), 21u);  // twenty copies and notes.txt
  EXPECT_NE(std::find(names.begin(), names.end(), "notes.txt"), names.end());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& s) { return s.rfind("OLD-", 0) == 0; }),
            18);
  // The oldest went.
  EXPECT_EQ(std::find(names.begin(), names.end(), "OLD-20200100-000000-1.pg"), names.end());
  ASSERT_NE(qw::rescue::KeptPath(0), nullptr);
  ASSERT_NE(qw::rescue::KeptPath(1), nullptr);
  EXPECT_NE(std::string(qw::rescue::KeptPath(0)), qw::rescue::KeptPath(1));
  EXPECT_EQ(ReadFile(qw::rescue::KeptPath(0)), ea);
  EXPECT_EQ(ReadFile(qw::rescue::KeptPath(1)), eb);
}

// The names a copy of the page offered as `name` would take if kept within
// `seconds` seconds from now: every suffix, in every second.
std::vector<std::string> CopyNamesFromNow(const std::string& name, int seconds) {
  std::vector<std::string> names;
  std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + seconds; ++t) {
    struct tm local {};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = name + "-" + stamp + "-" + std::to_string(getpid());
    names.push_back(base + ".pg");
    for (int suffix = 2; suffix < 100; ++suffix)
      names.push_back(base + "-" + std::to_string(suffix) + ".pg");
  }
  return names;
}

// When no copy can be written, the report says why, with the directory it
// went for when there was one, and nothing else fails: the program ends as
// it would have, and no temporary file is left.
TEST_F(Recovery, ACopyThatCannotBeWrittenIsReportedWithTheReason) {
  WriteFile("afile", "x");
  // A directory whose path leaves no room for the temporary file's name: the
  // directory itself can still be made (4,090 bytes), not the file in it.
  std::string deep = dir;
  while (deep.size() < 4090 - 12)
    deep += "/" + std::string(std::min<std::size_t>(200, 4090 - 12 - deep.size() - 1), 'd');
  const std::string deepCopies = deep + "/quillwright";
  ASSERT_EQ(deepCopies.size(), 4090u);
  // The places after the first (a home directory and a temporary directory)
  // can take no copy either: a file is in their way.
  const std::string afile = dir + "/afile";
  setenv("HOME", afile.c_str(), 1);
  setenv("TMPDIR", afile.c_str(), 1);
  // The note that no place could be used, the first for `why`, for the
  // user `uid`.
  auto nowhere = [&](const std::string& first, const std::string& why, uid_t uid,
                     const std::string& others) {
    return "quillwright: no directory for recovery copies (" + first + ": " + why + "; " + afile +
           "/.local/state/quillwright: " + others + "; " + afile + "/quillwright-" +
           std::to_string(uid) + ": " + others + ")\n";
  };
  // Unsaved work, then Esc: the report of the program's own end.
  auto unsavedThenEsc = [&] {
    con.Type("lost?");
    con.Press(kw::Esc);
    qwtest::RunEnd end = RunEditor();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    return Report();
  };
  struct Case {
    const char* what;
    std::function<std::string()> run;  // the report
    std::string report;
  };
  const Case cases[] = {
      {"a file in the directory's place",
       [&] {
         setenv("XDG_STATE_HOME", (dir + "/afile").c_str(), 1);
         return unsavedThenEsc();
       },
       "quillwright: unsaved page could not be kept: a part of the path is not a directory\n" +
           nowhere(afile + "/quillwright", "Not a directory", geteuid(), "Not a directory")},
      {"no home directory",
       [&] {
         RunEditor();
         qw::rescue::SetDirectory(nullptr, ENOENT);  // as start-up sets it then
         // On offer in place: the bytes outlive the case.
         static const std::string page = Encoded(std::string(qw::PageBytes, 'x'));
         qw::rescue::OfferInPlace("HOMELESS", reinterpret_cast<const unsigned char*>(page.data()),
                                  page.size());
         qw::rescue::KeepNow();
         return Report();
       },
       "quillwright: unsaved page could not be kept: no such directory (set XDG_STATE_HOME or "
       "HOME)\n"},
      {"a directory the user may not write",
       [&] {
         RunEditor();  // makes the directory, which then is the user's
         EXPECT_TRUE(qwtest::GiveToUnprivileged(dir));
         EXPECT_EQ(chmod(Copies().c_str(), 0500), 0);
         qwtest::Unprivileged u = qwtest::RunUnprivileged([&](int fd) {
           con.Type("lost?");
           con.Press(kw::Esc);
           qwtest::RunEnd end = RunEditor();
           if (end.exited && end.status == 0) qw::rescue::Report(fd);
         });
         EXPECT_TRUE(u.ran) << u.said;
         chmod(Copies().c_str(), 0700);
         return u.said;
       },
       "quillwright: unsaved page could not be kept: permission denied\n" +
           nowhere(Copies(), "Permission denied", qwtest::UnprivilegedUid(), "Not a directory")},
      {"a path too long for the temporary file",
       [&] {
         setenv("XDG_STATE_HOME", deep.c_str(), 1);
         return unsavedThenEsc();
       },
       "quillwright: unsaved page could not be kept in " + deepCopies + ": the path is too long\n"},
      {"no file descriptor left",
       [&] {
         RunEditor();
         struct rlimit saved {};
         EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
         int lowest = ::open("/dev/null", O_RDONLY);  // the lowest descriptor free
         EXPECT_GE(lowest, 0);
         close(lowest);
         struct rlimit none = saved;
         none.rlim_cur = static_cast<rlim_t>(lowest);  // every descriptor below is taken
         EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
         con.Type("lost?");
         con.Press(kw::Esc);
         qwtest::RunEnd end = RunEditor();
         setrlimit(RLIMIT_NOFILE, &saved);
         EXPECT_TRUE(end.exited);
         return Report();
       },
       "quillwright: unsaved page could not be kept: too many open files\n" +
           nowhere(Copies(), "Too many open files", geteuid(), "Not a directory")},
      {"a write cut short by the file size limit",
       [&] {
         RunEditor();
         con.Type("lost?");
         con.Press(kw::Esc);
         WithFileSizeLimit(1, [&] { EXPECT_TRUE(RunEditor().exited); });
         return Report();
       },
       "quillwright: unsaved page could not be kept in " + Copies() +
           ": file size limit exceeded\n"},
      {"every name taken",
       [&] {
         RunEditor();  // the directory made and pruned; the names taken after
         for (const std::string& name : CopyNamesFromNow("SAME", 3))
           WriteFile(Copies() + "/" + name, "taken");
         static const std::string page = Encoded(std::string(qw::PageBytes, 'x'));
         qw::rescue::OfferInPlace("SAME", reinterpret_cast<const unsigned char*>(page.data()),
                                  page.size());
         qw::rescue::KeepNow();
         EXPECT_EQ(CopyNames().size(), 3u * 99u);  // nothing replaced, nothing left
         return Report();
       },
       "quillwright: unsaved page could not be kept in " + Copies() +
           ": every name for it is taken\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qwtest::ResetAll(con);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    fs::remove_all(Copies());
    EXPECT_EQ(c.run(), c.report);
    EXPECT_EQ(qw::rescue::KeptCount(), 0);
    EXPECT_EQ(Report(), "");  // each failure is reported once
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
      EXPECT_EQ(e.path().filename().string().rfind(".qw-keep-", 0), std::string::npos) << e.path();
  }
}

// Sixteen copies kept in one run are reported one by one, the rest by their
// number.
TEST_F(Recovery, CopiesBeyondSixteenAreReportedByTheirNumber) {
  RunEditor();
  std::string expected;
  static std::string pages[18];  // on offer in place: the bytes outlive the loop
  for (int n = 0; n < 18; ++n) {
    pages[n] = Encoded(std::string(qw::PageBytes, static_cast<char>('a' + n)));
    qw::rescue::OfferInPlace("MANY", reinterpret_cast<const unsigned char*>(pages[n].data()),
                             pages[n].size());
    qw::rescue::KeepNow();
  }
  EXPECT_EQ(CopyNames().size(), 18u);  // every one kept
  ASSERT_EQ(qw::rescue::KeptCount(), 16);
  for (int n = 0; n < 16; ++n) {
    std::string path = qw::rescue::KeptPath(n);
    expected +=
        "quillwright: unsaved page kept in " + path + " (open it with: quillwright " + path + ")\n";
  }
  expected += "quillwright: and 2 more unsaved pages kept in " + Copies() + "\n";
  EXPECT_EQ(Report(), expected);
  EXPECT_EQ(Report(), "");
}

// The file named on the command line loads as a successful Load does.
TEST_F(Recovery, TheStartFileLoadsLikeALoad) {
  unsigned char page[2400] = {};
  page[0] = 'h';
  page[1] = 0x0F;
  page[2] = 'i';
  page[3] = 0x0F;
  ASSERT_EQ(mkdir("deep", 0755), 0);
  WriteFile("deep/averyveryverylongname.pg", qw::EncodePageFile(page));
  qw::StartFileFd = qw::OpenStartFile("deep/averyveryverylongname.pg");
  ASSERT_GE(qw::StartFileFd, 0);
  qw::StartFilePath = "deep/averyveryverylongname.pg";
  con.Press(kw::Esc);
  ASSERT_TRUE(RunEditor().exited);
  EXPECT_EQ(TextChar(1, 1), 'h');
  EXPECT_EQ(TextChar(1, 2), 'i');
  EXPECT_EQ(qw::Page(qw::WorkPage)[2], 'i');
  EXPECT_EQ(TextAt(24, 3, 23), Slot("AVERYVERYVER"));
  EXPECT_EQ(qw::CurRow, 1);
  EXPECT_EQ(qw::CurCol, 1);
  EXPECT_TRUE(CopyNames().empty());  // loaded, not changed: nothing unsaved
  EXPECT_EQ(qw::StartFileFd, -1);
}

TEST_F(Recovery, AStartFileThatIsNoPageFileIsRefused) {
  ASSERT_EQ(mkdir("adir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"missing.pg", "quillwright: missing.pg: No such file or directory\n"},
      {"adir", "quillwright: adir: Is a directory\n"},
      {"fifo", "quillwright: fifo: not a regular file\n"},
      {"/dev/null", "quillwright: /dev/null: not a regular file\n"},
      {"", "quillwright: : No such file or directory\n"},
  };
  for (const auto& [path, message] : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(qw::OpenStartFile(path), -1) << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << path;
  }
}

}  // namespace

namespace {

// New keeps a copy of the work its answer leaves unsaved, as Load does,
// before it clears the page; work saved by its yes, or saved before, leaves
// no copy.
TEST_F(Recovery, NewKeepsTheWorkItClears) {
  for (const char* answer : {"n", "x"}) {
    SCOPED_TRACE(answer);
    qwtest::ResetAll(con);
    fs::remove_all(Copies());
    con.Type("precious");
    ASSERT_TRUE(RunEditor().outOfKeys);
    std::string page = qwtest::TextAreaImage();
    con.Line(answer);
    ASSERT_FALSE(Play([] { qw::New(); }).outOfKeys);
    EXPECT_EQ(TextChar(1, 1), ' ');  // cleared
    EXPECT_EQ(OnlyCopy(), Encoded(page));
    EXPECT_EQ(qw::rescue::KeptCount(), 1);
  }
  qwtest::ResetAll(con);
  fs::remove_all(Copies());
  con.Type("precious");
  ASSERT_TRUE(RunEditor().outOfKeys);
  con.Line("y");
  con.Line("saved.pg");
  ASSERT_FALSE(Play([] { qw::New(); }).outOfKeys);
  EXPECT_EQ(TextChar(1, 1), ' ');
  EXPECT_TRUE(CopyNames().empty());
  EXPECT_EQ(qw::rescue::KeptCount(), 0);
}

// When no place of the state directory's chain can take a copy, a Load or
// New that would replace unsaved work says "Work not kept " in its box for
// 900 ms, as a failed Save says it failed, and leaves the page as it was.
// Once a place can take the copy again, they go ahead.
TEST_F(Recovery, WorkOfWhichNoCopyCanBeKeptIsNotReplaced) {
  WriteFile("afile", "x");
  WriteFile("other", "zz");
  for (const char* name : {"XDG_STATE_HOME", "HOME", "TMPDIR"})
    setenv(name, (dir + "/afile").c_str(), 1);
  struct Case {
    const char* what;
    std::function<void()> run;  // with the work typed
    std::function<void()> queue;
  };
  const Case cases[] = {
      {"Load", [] { qw::Load(); }, [&] { con.Line("other"); }},
      {"New answered no", [] { qw::New(); }, [&] { con.Line("n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"XDG_STATE_HOME", "HOME", "TMPDIR"})
      setenv(name, (dir + "/afile").c_str(), 1);
    qwtest::ResetAll(con);
    con.Type("precious");
    ASSERT_TRUE(RunEditor().outOfKeys);
    std::string page = qwtest::TextAreaImage();
    std::string frame = TextAt(24, 3, 21);
    con.shots.clear();
    c.queue();
    ASSERT_FALSE(Play(c.run).outOfKeys);
    const Shot* s = ShotOf(900);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ShotText(*s, 21, 12, 14), "Work not kept ");
    EXPECT_EQ(ShotAttr(*s, 21, 12), 0x2F);
    EXPECT_EQ(ShotChar(*s, 18, 9), 0xC9);  // in the open box
    // The box is gone and the work is as it was, still unsaved.
    EXPECT_EQ(qwtest::TextAreaImage(), page);
    EXPECT_EQ(TextAt(24, 3, 21), frame);
    EXPECT_EQ(qw::Con.winLeft, 1);
    EXPECT_EQ(qw::Con.winBottom, 25);
    EXPECT_TRUE(qw::rescue::Offered());
    EXPECT_EQ(qw::rescue::KeptCount(), 0);

    // A place to keep it in again: the same steps replace the work, kept.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    con.shots.clear();
    c.queue();
    ASSERT_FALSE(Play(c.run).outOfKeys);
    EXPECT_EQ(ShotOf(900), nullptr) << "Work not kept again";
    EXPECT_NE(qwtest::TextAreaImage(), page);
    EXPECT_EQ(OnlyCopy(), Encoded(page));
    fs::remove_all(Copies());
  }
}

// A first place that cannot be used is passed over for the next: the copy
// goes there, and the report says where and why.
TEST_F(Recovery, ACopyGoesToTheNextPlaceAndTheReportSaysWhy) {
  WriteFile("afile", "x");
  setenv("XDG_STATE_HOME", (dir + "/afile").c_str(), 1);
  setenv("HOME", (dir + "/home").c_str(), 1);
  con.Type("lost?");
  con.Press(kw::Esc);
  ASSERT_TRUE(RunEditor().exited);
  const std::string place = dir + "/home/.local/state/quillwright";
  ASSERT_EQ(qw::rescue::KeptCount(), 1);
  std::string path = qw::rescue::KeptPath(0);
  EXPECT_EQ(path.rfind(place + "/NONAME.TXT-", 0), 0u) << path;
  EXPECT_EQ(Report(), "quillwright: unsaved page kept in " + path + " (open it with: quillwright " +
                          path + ")\nquillwright: recovery copies go to " + place + " (" + dir +
                          "/afile/quillwright: Not a directory)\n");
}

}  // namespace
