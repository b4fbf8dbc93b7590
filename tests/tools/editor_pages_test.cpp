// Page files between the editor and quillwright-page: a page typed and saved
// in the editor reads back with text, show and html; a page made from a text
// loads in the editor and shows its lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/harness.h"
#include "tools/tool_run.h"

namespace {

using qwtest::Outcome;
using qwtest::ScratchDir;

// The editor's dialogs take short names relative to the working directory:
// run them inside the scratch directory.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

Outcome Tool(const std::vector<std::string>& args) {
  return qwtest::RunProgram(qwtest::PageTool(), args);
}

TEST(PageToolWithEditor, APageSavedInTheEditorReadsBack) {
  ScratchDir dir;
  {
    InDirectory in(dir.path());
    qwtest::Editor e;
    e.Type("Dear Ann,").Press(qw::kw::Enter).Press(qw::kw::Enter).Type("  see you (at 5)!");
    e.Press(qw::CtrlKeyWord('s')).Line("LETTER.PG").Press(qw::kw::Esc);
    qwtest::RunEnd end = e.Run();
    ASSERT_TRUE(end.exited);
  }
  ASSERT_TRUE(qwtest::Exists(dir / "LETTER.PG"));
  const std::string want = "Dear Ann,\n\n  see you (at 5)!\n" + std::string(17, '\n');

  Outcome text = Tool({"text", dir / "LETTER.PG"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, want);

  Outcome show = Tool({"show", dir / "LETTER.PG"});
  EXPECT_EQ(show.status, 0);
  EXPECT_EQ(show.out, dir / "LETTER.PG" + "\n" + want);

  Outcome html = Tool({"html", dir / "LETTER.PG"});
  EXPECT_EQ(html.status, 0);
  std::size_t dear = html.out.find("Dear Ann,");
  std::size_t see = html.out.find("  see you (at 5)!");
  EXPECT_NE(dear, std::string::npos);
  EXPECT_NE(see, std::string::npos);
  EXPECT_LT(dear, see);
  // Typed characters are bright white on black.
  EXPECT_NE(html.out.find("color:#FFFFFF;background-color:#000000\">Dear Ann,"), std::string::npos);
}

TEST(PageToolWithEditor, APageMadeFromATextLoadsInTheEditor) {
  ScratchDir dir;
  qwtest::WriteFile(dir / "notes.txt", "First line\n  ╔═╗ boxed\n\nfourth: 100%\n");
  Outcome made = Tool({"make", dir / "notes.txt", dir / "NOTES.PG"});
  ASSERT_EQ(made.status, 0) << made.err;
  {
    InDirectory in(dir.path());
    qwtest::Editor e;
    e.Press(qw::CtrlKeyWord('l')).Line("NOTES.PG").Press(qw::kw::Esc);
    ASSERT_TRUE(e.Run().exited);
  }
  // The text area begins at column 4, row 4 of the screen.
  EXPECT_EQ(qwtest::TextAt(4, 4, 12), "First line  ");
  EXPECT_EQ(qwtest::TextAt(4, 5, 11), "  \xC9\xCD\xBB boxed");
  EXPECT_EQ(qwtest::TextAt(4, 6, 5), "     ");
  EXPECT_EQ(qwtest::TextAt(4, 7, 12), "fourth: 100%");
  EXPECT_EQ(qwtest::AttrAt(4, 4), 0x0F);
  EXPECT_EQ(qwtest::AttrAt(14, 4), 0x07);
  EXPECT_EQ(qwtest::AttrAt(6, 5), 0x0F);
  // The working page holds it too.
  EXPECT_EQ(qwtest::PageChar(0, 2, 3), 0xC9);
  EXPECT_EQ(qwtest::PageAttr(0, 2, 3), 0x0F);
  EXPECT_EQ(qwtest::PageAttr(0, 20, 59), 0x07);
}

}  // namespace
