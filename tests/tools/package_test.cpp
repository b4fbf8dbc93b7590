// Installation: `cmake --install` with DESTDIR and a prefix, the Debian
// package unpacked into a scratch root, and the manual pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tools/tool_run.h"

namespace {

using qwtest::Outcome;
using qwtest::RunOptions;
using qwtest::ScratchDir;

// Runs the command through sh, so pipes, globs, redirections and && work. The status of a pipeline
// is that of its last command, and every path spliced into the text must go through Quote first.
Outcome Shell(const std::string& command) { return qwtest::RunProgram("/bin/sh", {"-c", command}); }

// The name goes into the command unquoted, so pass plain program names only.
bool Have(const std::string& program) {
  return Shell("command -v " + program + " >/dev/null").status == 0;
}

// Inside single quotes the shell takes every character literally except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'. An empty string gives '',
// still one argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Directories carry execute bits too, hence the regular file check. stat follows symbolic links,
// and an execute bit for owner, group or others is enough.
bool Executable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

// What an installed tree must hold under its prefix, and that the installed
// companion runs from there.
void ExpectInstalledTree(const std::string& prefix) {
  EXPECT_TRUE(Executable(prefix + "/bin/quillwright")) << prefix;
  // Asserted, since the companion is run below. A failed ASSERT here returns from this function
  // only, and the calling test goes on.
  ASSERT_TRUE(Executable(prefix + "/bin/quillwright-page")) << prefix;
  for (const char* page : {"quillwright.1", "quillwright-page.1"}) {
    std::string gz = prefix + "/share/man/man1/" + page + ".gz";
    ASSERT_TRUE(qwtest::Exists(gz)) << gz;
    // The pipeline's status is head's, not gzip's, so the check is on the text: an archive that
    // does not unpack leaves no output and fails the prefix test.
    Outcome z = Shell("gzip -dc " + Quote(gz) + " | head -1");
    EXPECT_EQ(z.out.rfind(".TH QUILLWRIGHT", 0), 0u) << gz << ": " << z.out;
  }
  Outcome v = qwtest::RunProgram(prefix + "/bin/quillwright-page", {"--version"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out.rfind("quillwright-page (Quillwright) ", 0), 0u) << v.out;
  // And it works there: a page made and read back.
  ScratchDir work;
  // The box characters exercise the conversion both ways: a page holds each as one byte (0xC9 for
  // ╔) and text must give the UTF-8 back.
  qwtest::WriteFile(work / "in.txt", "installed ╔═╗\n");
  EXPECT_EQ(
      qwtest::RunProgram(prefix + "/bin/quillwright-page", {"make", work / "in.txt", work / "p.pg"})
          .status,
      0);
  Outcome t = qwtest::RunProgram(prefix + "/bin/quillwright-page", {"text", work / "p.pg"});
  // Only the first line is compared, because text goes on to print the page's remaining empty
  // lines.
  EXPECT_EQ(t.out.substr(0, t.out.find('\n')), "installed ╔═╗");
}

TEST(Install, DestdirAndPrefixAreHonoured) {
  if (!Have("cmake")) GTEST_SKIP() << "no cmake";
  ScratchDir root;
  // DESTDIR is put in front of the prefix, so the files land in root/opt/qw.
  Outcome o = Shell("DESTDIR=" + Quote(root.path()) + " cmake --install " + Quote(QW_BINARY_DIR) +
                    " --prefix /opt/qw");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  ExpectInstalledTree(root / "opt/qw");
  // Nothing lands outside DESTDIR's prefix.
  EXPECT_EQ(root.Names(), std::vector<std::string>{"opt"});
}

TEST(Install, DebianPackageUnpacksAndRunsFromAScratchRoot) {
  if (!Have("cpack") || !Have("dpkg-deb")) GTEST_SKIP() << "no cpack or dpkg-deb";
  ScratchDir out;
  Outcome built =
      Shell("cpack -G DEB --config " + Quote(std::string(QW_BINARY_DIR) + "/CPackConfig.cmake") +
            " -B " + Quote(out.path()));
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  // The glob stays outside the quotes so that the shell expands it; with no match ls fails and the
  // assertion below stops the test.
  Outcome found = Shell("ls " + Quote(out.path()) + "/*.deb");
  ASSERT_EQ(found.status, 0) << found.err;
  std::string deb = found.out.substr(0, found.out.find('\n'));
  EXPECT_NE(deb.find("quillwright_"), std::string::npos) << deb;

  Outcome fields = Shell("dpkg-deb -f " + Quote(deb) + " Package Depends Section");
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: quillwright\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libc6"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Section: editors"), std::string::npos) << fields.out;

  ScratchDir root;
  // -x only extracts the files: it runs no maintainer scripts and registers nothing, so the test
  // needs no root rights.
  Outcome unpacked = Shell("dpkg-deb -x " + Quote(deb) + " " + Quote(root.path()));
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  ExpectInstalledTree(root / "usr");
}

// The package as `make package` builds it: a release configuration of the
// sources with the shared C and terminfo libraries (the test's own build may
// carry sanitizers), then checked by
// lintian, and its Depends against what the programs really link.
TEST(Install, ReleasePackageIsLintianCleanAndDependsOnWhatItLinks) {
  if (!Have("lintian") || !Have("cpack") || !Have("dpkg-shlibdeps") || !Have("ldd"))
    GTEST_SKIP() << "needs lintian, cpack, dpkg-shlibdeps and ldd";
  ScratchDir build;
  Outcome made = Shell(
      "cmake -S " + Quote(QW_SOURCE_DIR) + " -B " + Quote(build.path()) +
      " -DCMAKE_BUILD_TYPE=Release -DQW_TESTS=OFF -DQW_STATIC=OFF >/dev/null && cmake --build " +
      Quote(build.path()) + " -j 4 >/dev/null && cd " + Quote(build.path()) +
      " && cpack -G DEB >/dev/null");
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  Outcome found = Shell("ls " + Quote(build.path()) + "/*.deb");
  ASSERT_EQ(found.status, 0) << found.err;
  std::string deb = found.out.substr(0, found.out.find('\n'));

  // No error and no warning (informational tags are not asked about).
  Outcome lint = Shell("lintian --tag-display-limit 0 " + Quote(deb));
  std::string complaints;
  std::size_t at = 0;
  // A last line without a newline is still examined: end becomes the size, and at then passes it
  // and ends the loop.
  while (at < lint.out.size()) {
    std::size_t end = lint.out.find('\n', at);
    if (end == std::string::npos) end = lint.out.size();
    std::string line = lint.out.substr(at, end - at);
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) complaints += line + "\n";
    at = end + 1;
  }
  EXPECT_EQ(complaints, "");
  // 127 is the shell's status for a command it cannot find. That run would print no tags and so
  // pass the check above.
  EXPECT_NE(lint.status, 127) << lint.err;

  // Depends names each package that owns a library the programs link, once,
  // and nothing else.
  Outcome owners = Shell(
      "for b in " + Quote(build / "quillwright") + " " + Quote(build / "tools/quillwright-page") +
      "; do ldd \"$b\" | awk '$2 == \"=>\" {print $3} $1 ~ /^\\// {print $1}'; done | sort -u | "
      "while read lib; do dpkg -S \"$lib\" | cut -d: -f1; done | sort -u | tr '\\n' ' '");
  ASSERT_EQ(owners.status, 0) << owners.err;
  // Brought to the same form as owners, sorted names each followed by a space: "libc6 (>= 2),
  // libtinfo6 (>= 6)" becomes "libc6 libtinfo6 ". Plain sort keeps duplicates, so a package named
  // twice breaks the equality.
  Outcome depends = Shell("dpkg-deb -f " + Quote(deb) +
                          " Depends | tr ',' '\\n' | sed 's/(.*//; s/ //g' | grep . | sort | "
                          "tr '\\n' ' '");
  ASSERT_EQ(depends.status, 0) << depends.err;
  EXPECT_EQ(depends.out, owners.out);
  // The equality alone would hold if the programs linked these as shared libraries and Depends
  // named them.
  for (const char* absent : {"libstdc++", "libncursesw", "libgcc"})
    EXPECT_EQ(depends.out.find(absent), std::string::npos) << depends.out;
}

TEST(ManualPages, CarryTheProgramsVersion) {
  Outcome v = qwtest::RunProgram(qwtest::PageTool(), {"--version"});
  const std::string lead = "quillwright-page (Quillwright) ";
  // Must stop here on a mismatch, as substr below throws when the output is shorter than lead.
  ASSERT_EQ(v.out.rfind(lead, 0), 0u) << v.out;
  std::string version = v.out.substr(lead.size(), v.out.find('\n') - lead.size());
  for (const char* page : {"quillwright.1", "quillwright-page.1"}) {
    std::string text = qwtest::ReadFile(std::string(QW_SOURCE_DIR) + "/man/" + page);
    std::string th = text.substr(0, text.find('\n'));
    // The closing quote is part of the search, so version 1.2 does not match a page that says
    // 1.20.
    EXPECT_NE(th.find("\"Quillwright " + version + "\""), std::string::npos) << page << ": " << th;
  }
}

TEST(ManualPages, FormatWithoutWarnings) {
  if (!Have("groff")) GTEST_SKIP() << "no groff";
  for (const char* page : {"quillwright.1", "quillwright-page.1"}) {
    std::string path = std::string(QW_SOURCE_DIR) + "/man/" + page;
    // -z drops the formatted page and -ww turns on all warnings. They go to standard error and
    // need not change the status, so both are checked.
    Outcome o = Shell("groff -man -ww -z -Tutf8 " + Quote(path));
    EXPECT_EQ(o.status, 0) << page;
    EXPECT_EQ(o.err, "") << page;
  }
}

}  // namespace
