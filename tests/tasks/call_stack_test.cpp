#include "tasks/call_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tasks {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Kept out of line so it has a frame of its own to find in the trace.
[[gnu::noinline]] CapturedStack CaptureHere(bool stamped) {
  CapturedStack cs = CapturedStack::Capture(stamped);
  asm volatile("" ::: "memory");
  return cs;
}

TEST(CapturedStackTest, AnEmptyStackHasNoText) {
  const CapturedStack cs;
  EXPECT_TRUE(cs.empty());
  EXPECT_EQ(cs.Text(), "");
}

TEST(CapturedStackTest, TextNamesTheCallerAndCarriesTheTimeWhenStamped) {
  const CapturedStack stamped = CaptureHere(true);
  ASSERT_FALSE(stamped.empty());
  const std::string text = stamped.Text();
  EXPECT_THAT(
      text,
      MatchesRegex(R"(^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] ?0# (.|\n)*)"));
  EXPECT_THAT(text, HasSubstr("CaptureHere"));
  EXPECT_THAT(text, Not(HasSubstr("CapturedStack::Capture"))) << "the trace starts at the caller";

  const std::string plain = CaptureHere(false).Text();
  EXPECT_THAT(plain, MatchesRegex(R"(^ ?0# (.|\n)*)"));
  EXPECT_THAT(plain, HasSubstr("CaptureHere"));
}

}  // namespace
}  // namespace tasks
