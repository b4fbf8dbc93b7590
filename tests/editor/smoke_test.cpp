/*
 * Starts the editor with Esc as its only key and checks the exit status, date and status lines.
 */
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

using namespace qwtest;

TEST(StartUp, EscEndsWithStatusZero) {
  Editor ed;
  ed.Press(qw::kw::Esc);
  RunEnd end = ed.Run();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(TextAt(65, 23, 14), "Date:1995\\7\\4 ");
  EXPECT_EQ(TextAt(67, 20, 9), "Line : 1 ");
  EXPECT_EQ(TextAt(67, 21, 9), "Char : 1 ");
}

}  // namespace
