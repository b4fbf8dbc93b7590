// The page tool under a file-size limit: the write fails with a message and
// the old file stays whole.
#include <gtest/gtest.h>

#include "tools/tool_run.h"

namespace {

using qwtest::Outcome;
using qwtest::RunProgram;

TEST(PageToolLimits, AFileSizeLimitIsAnErrorNotADeath) {
  qwtest::ScratchDir dir;
  qwtest::WriteFile(dir / "in.txt", "hello\n");
  qwtest::WriteFile(dir / "old.pg", "old page");
  // 1 block: the 2399-byte page cannot be written.
  Outcome o = RunProgram("/bin/sh", {"-c", "ulimit -f 1; exec \"$0\" make --force \"$1\" \"$2\"",
                                     qwtest::PageTool(), dir / "in.txt", dir / "old.pg"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("old.pg"), std::string::npos) << o.err;
  EXPECT_EQ(qwtest::ReadFile(dir / "old.pg"), "old page");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.txt", "old.pg"}));
}

}  // namespace
