// Printing through a real spooler: a private cupsd with a PDF printer,
// the page printed from the editor through lp, and its text read back out
// of the PDF.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "files/filetest.h"
#include "files/pagecodec.h"
#include "support/typed.h"

extern char** environ;

namespace {

using qwtest::Typed;

using namespace filetest;
using namespace std::chrono_literals;
namespace kw = qw::kw;

// Run a program (found on PATH) and return its exit status, or -1; its
// standard output and error go to *output.
int Command(const std::vector<std::string>& args, std::string* output = nullptr) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  if (output) *output = out;
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Exists(const char* path) { return access(path, F_OK) == 0; }

// A page file holding the text to print: row 1 begins with a NUL (which
// turns a raw page into a blank sheet) and a CP437 letter (garbage when
// sent raw), row 3 has the nonce.
std::string PageFileWith(const std::string& nonce) {
  unsigned char page[2400];
  for (int n = 0; n < 2400; n += 2) {
    page[n] = ' ';
    page[n + 1] = 0x07;
  }
  auto put = [&](int row, int col, const std::string& text) {
    for (std::size_t n = 0; n < text.size(); n++)
      page[((row - 1) * 60 + (col - 1) + static_cast<int>(n)) * 2] =
          static_cast<unsigned char>(text[n]);
  };
  put(1, 1, std::string("\0caf\x82 au lait", 13));
  put(2, 1, "QUILLWRIGHT SPOOLER PAGE");
  put(3, 5, nonce);
  put(4, 1, "\xC9\xCD\xCD\xBB box");
  put(20, 1, "last row");
  return qw::EncodePageFile(page);
}

class Spooler : public FilesTest {
 protected:
  std::string base;     // the private cupsd's directory
  std::string queue;    // its printer
  std::string pdfConf;  // the PDF backend's settings for that printer
  pid_t cupsd = -1;
  // Environment variables the test changes, with their old values.
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv;

  void SetEnv(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    savedEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  void SetUp() override {
    FilesTest::SetUp();
    const char* needed[] = {"/usr/sbin/cupsd",
                            "/usr/bin/lp",
                            "/usr/sbin/lpadmin",
                            "/usr/bin/lpstat",
                            "/usr/lib/cups/backend/cups-pdf",
                            "/usr/lib/cups/filter/texttopdf",
                            "/usr/bin/pdftotext"};
    std::string missing;
    for (const char* f : needed)
      if (!Exists(f)) missing += std::string(" ") + f;
    if (!missing.empty() || geteuid() != 0 || access("/etc/cups", W_OK) != 0) {
      std::string why =
          !missing.empty()
              ? "CUPS with cups-pdf and poppler-utils not installed (missing" + missing +
                    "); install cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils"
              : "the spooler test needs root and a writable /etc/cups";
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") FAIL() << why;
      GTEST_SKIP() << why;
    }
    SetEnv("QUILLWRIGHT_PRINTER", nullptr);
    StartCupsd();
  }

  void TearDown() override {
    if (cupsd > 0) {
      kill(cupsd, SIGTERM);
      int status;
      bool gone = false;
      for (int n = 0; n < 100 && !gone; n++) {
        gone = waitpid(cupsd, &status, WNOHANG) == cupsd;
        if (!gone) std::this_thread::sleep_for(100ms);
      }
      if (!gone) {
        kill(cupsd, SIGKILL);
        waitpid(cupsd, &status, 0);
      }
    }
    if (!pdfConf.empty()) unlink(pdfConf.c_str());
    for (auto it = savedEnv.rbegin(); it != savedEnv.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
    if (!base.empty() && !HasFailure()) {
      std::error_code ec;
      std::filesystem::remove_all(base, ec);
    } else if (!base.empty()) {
      std::printf("spooler files kept in %s\n", base.c_str());
    }
    FilesTest::TearDown();
  }

  void Write(const std::string& path, const std::string& text) { WriteFile(path, text); }

  void StartCupsd() {
    // Its own configuration, spool, state and socket: nothing is shared
    // with a system cupsd or with another run of this test.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qw-cups-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);  // the filters run as lp
    for (const char* sub : {"etc", "spool", "cache", "state", "tmp", "log", "pdf"})
      ASSERT_EQ(mkdir((base + "/" + sub).c_str(), 0755), 0);
    ASSERT_EQ(chmod((base + "/tmp").c_str(), 01777), 0);
    Write(base + "/etc/cups-files.conf",
          "ServerRoot " + base + "/etc\nRequestRoot " + base + "/spool\nCacheDir " + base +
              "/cache\nStateDir " + base + "/state\nTempDir " + base + "/tmp\nErrorLog " + base +
              "/log/error_log\nAccessLog " + base + "/log/access_log\nPageLog " + base +
              "/log/page_log\nPrintcap " + base +
              "/printcap\nUser lp\nGroup lp\nSystemGroup root\n");
    Write(base + "/etc/cupsd.conf",
          "Listen " + base +
              "/cups.sock\nBrowsing Off\nWebInterface No\nLogLevel info\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
    std::string out = base + "/cupsd.out";
    std::string conf = base + "/etc/cupsd.conf", files = base + "/etc/cups-files.conf";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const char* argv[] = {"/usr/sbin/cupsd", "-f",   "-c", conf.c_str(), "-s",
                          files.c_str(),     nullptr};
    ASSERT_EQ(posix_spawn(&cupsd, argv[0], &fa, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);

    SetEnv("CUPS_SERVER", (base + "/cups.sock").c_str());
    SetEnv("LC_ALL", "C");
    std::string said;
    bool up = false;
    for (int n = 0; n < 100 && !up; n++) {
      Command({"lpstat", "-r"}, &said);
      up = said.find("scheduler is running") != std::string::npos;
      if (!up) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(up) << "cupsd not answering: " << ReadFile(out)
                    << ReadFile(base + "/log/error_log");

    // The PDF backend reads its settings from /etc/cups by the device name.
    std::string name = "qwtest" + std::to_string(getpid());
    queue = "QW_TEST_" + std::to_string(getpid());
    pdfConf = "/etc/cups/cups-pdf-" + name + ".conf";
    Write(pdfConf, "Out " + base + "/pdf\nAnonDirName " + base + "/pdf\nLog " + base + "/log\n");
    // pdftocairo: pdftotext can read the text of what it renders.
    ASSERT_EQ(
        Command({"lpadmin", "-p", queue, "-E", "-v", "cups-pdf:/" + name, "-m",
                 "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd", "-o", "pdftops-renderer-default=pdftocairo",
                 "-o", "PageSize=A4", "-o", "printer-error-policy=abort-job"},
                &said),
        0)
        << said;
    ASSERT_EQ(Command({"lpadmin", "-d", queue}, &said), 0) << said;
    SetEnv("PRINTER", queue.c_str());  // over any lpoptions default of the user
  }

  // Wait for the printer's queue to empty and its PDF to be written.
  std::string WaitForPdf() {
    std::string said;
    for (int n = 0; n < 250; n++) {
      Command({"lpstat", "-o", queue}, &said);
      if (said.empty()) {
        for (const auto& e : std::filesystem::directory_iterator(base + "/pdf"))
          if (e.path().extension() == ".pdf" && std::filesystem::file_size(e.path()) > 0)
            return e.path().string();
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::string();
  }
};

TEST_F(Spooler, CtrlVPrintsThePageThroughLpIntoAPdf) {
  std::string nonce = "run-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
  WriteFile("sheet", PageFileWith(nonce));
  con.Press(CtrlL);
  con.Line("sheet");
  con.Press(CtrlV);
  con.Press(kw::Esc);
  qwtest::RunEnd end = RunEditor();
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  // Printed: no "Printer not ready" wait, the box gone.
  EXPECT_EQ(ShotOf(900), nullptr);
  EXPECT_NE(CharAt(18, 9), 0xC9);

  std::string pdf = WaitForPdf();
  ASSERT_FALSE(pdf.empty()) << "no PDF written; jobs: " << [&] {
    std::string s;
    Command({"lpstat", "-W", "all", "-o", queue}, &s);
    return s;
  }() << ReadFile(base + "/log/error_log");
  std::string text;
  ASSERT_EQ(Command({"pdftotext", "-layout", pdf, "-"}, &text), 0) << text;
  EXPECT_NE(text.find("QUILLWRIGHT SPOOLER PAGE"), std::string::npos) << text;
  EXPECT_NE(text.find(nonce), std::string::npos) << text;
  EXPECT_NE(text.find("caf\u00E9 au lait"), std::string::npos) << text;
  EXPECT_NE(text.find("last row"), std::string::npos) << text;
}

TEST_F(Spooler, AQueueThatRefusesJobsIsPrinterNotReady) {
  std::string said;
  ASSERT_EQ(Command({"cupsreject", queue}, &said), 0) << said;
  con.Type("refused");
  con.Press(CtrlV);
  con.Press(Typed('a'));  // the key after the message
  con.Press(kw::Esc);
  ASSERT_TRUE(RunEditor().exited);
  const Shot* s = ShotOf(900);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ShotText(*s, 20, 11, 18), "Printer not ready ");
  EXPECT_EQ(ShotText(*s, 20, 12, 25), "Press any key to continue");
  // The key read, the box has gone: the page shows as it was.
  EXPECT_EQ(TextAt(20, 12, 25), std::string(25, ' '));
  EXPECT_EQ(TextAt(4, 4, 7), "refused");
}

}  // namespace
