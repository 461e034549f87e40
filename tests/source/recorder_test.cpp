#include "source/recorder.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace source {
namespace {

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(RecorderTest, StartsANewFileWhenTheDateInThePatternChanges) {
  support::TempDir dir;
  Recorder rec(dir / "rec/%E-caster.rtcm3");
  const base::Time day1 = base::Time::Date(2024, 3, 5, 23, 59, 59, 0, base::Zone::kLocal);
  const base::Time day2 = base::Time::Date(2024, 3, 6, 0, 0, 1, 0, base::Zone::kLocal);
  ASSERT_FALSE(rec.Write(Bytes(std::string("\xD3\x00\x01", 3)), day1));
  ASSERT_FALSE(rec.Write(Bytes("ab"), day1));
  EXPECT_EQ(rec.CurrentFile(), dir / "rec/20240305-caster.rtcm3");
  ASSERT_FALSE(rec.Write(Bytes("cd"), day2));
  EXPECT_EQ(rec.CurrentFile(), dir / "rec/20240306-caster.rtcm3");

  // Every write is on disk at once, byte for byte.
  EXPECT_EQ(support::ReadFile(dir / "rec/20240305-caster.rtcm3"),
            std::string("\xD3\x00\x01", 3) + "ab");
  EXPECT_EQ(support::ReadFile(dir / "rec/20240306-caster.rtcm3"), "cd");
}

TEST(RecorderTest, AppendsToAFileOfTheSameDay) {
  support::TempDir dir;
  const base::Time t = base::Time::Date(2024, 3, 5, 10, 0, 0, 0, base::Zone::kLocal);
  {
    Recorder rec(dir / "%D.bin");
    ASSERT_FALSE(rec.Write(Bytes("first"), t));
  }
  Recorder again(dir / "%D.bin");
  ASSERT_FALSE(again.Write(Bytes("second"), t));
  EXPECT_EQ(support::ReadFile(dir / "2024-03-05.bin"), "firstsecond");
}

TEST(RecorderTest, ReportsAFileThatCannotBeWritten) {
  support::TempDir dir;
  support::WriteFile(dir / "plainfile", "x");
  Recorder rec(dir / "plainfile/sub/rec.bin");  // a file stands where a directory must
  const base::Error err = rec.Write(Bytes("x"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("recording to"), std::string::npos) << err.Message();
}

}  // namespace
}  // namespace source
