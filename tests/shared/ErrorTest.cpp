/*
 * Checks the text forms of stack frames and errors, and that chains of causes can be printed and
 * released at any length. Causes are held as exception pointers, so a link can be shared by a
 * longer chain and by a separate holder.
 */
#include <gtest/gtest.h>

#include "shared/Error.hpp"

namespace vorn {
namespace {

struct FrameCase {
  StackFrame frame;
  std::string_view text;
};
// Line -2 wins over everything, even a missing file name. Otherwise a missing file hides the line
// number, and -1 leaves the file name without a number.
const FrameCase kFrames[] = {
    {{"a.B", "run", "B.scala", 12}, "a.B.run(B.scala:12)"},
    {{"a.B", "run", "B.scala", -2}, "a.B.run(Native Method)"},
    {{"a.B", "run", std::nullopt, 12}, "a.B.run(Unknown Source)"},
    {{"a.B", "run", "B.scala", -1}, "a.B.run(B.scala)"},
    {{"a.B", "run", std::nullopt, -2}, "a.B.run(Native Method)"},
};

TEST(StackFrameTest, TextForm) {
  for (const auto& c : kFrames) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.frame.toString(), c.text);
  }
}

TEST(ErrorTest, SerializedKindsAreNotRuntimeErrors) {
  EXPECT_EQ(VornException("boom").toString(), "vorn::VornException: boom");
  EXPECT_EQ(RuntimeError(std::nullopt).toString(), "vorn::RuntimeError");
  try {
    throw IllegalState("x");
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.typeName(), "vorn::IllegalState");
  }
}

TEST(ErrorTest, TraceTextFollowsCauses) {
  auto inner = std::make_exception_ptr(IoError("disk"));
  auto outer = std::make_exception_ptr(RuntimeError("top", inner));
  EXPECT_EQ(stackTraceText(outer), "vorn::RuntimeError: top\nCaused by: vorn::IoError: disk\n");
}

// Releasing a chain one link inside the other would take a stack frame per link.
TEST(ErrorTest, AVeryLongCauseChainIsReleasedAndAHeldLinkKeepsItsCauses) {
  constexpr int kLinks = 300000;
  std::exception_ptr held;
  {
    std::exception_ptr chain;
    for (int i = 0; i < kLinks; ++i) {
      // Each error takes the chain so far as its cause, so the newest is outermost. Leaving the
      // block releases 299998 links, while held keeps e1 and its cause e0.
      chain =
          std::make_exception_ptr(RuntimeError(std::string("e").append(std::to_string(i)), chain));
      if (i == 1) held = chain;
    }
  }
  EXPECT_EQ(stackTraceText(held), "vorn::RuntimeError: e1\nCaused by: vorn::RuntimeError: e0\n");
}

}  // namespace
}  // namespace vorn
