#include "logging/console_writer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/time.h"
#include "support/output_capture.h"

namespace logging {
namespace {

using ::testing::MatchesRegex;

std::shared_ptr<const LogRecord> Record(LogLevel level, std::string msg) {
  auto rec = std::make_shared<LogRecord>();
  rec->Level = level;
  rec->Created = base::Time::Date(2024, 3, 5, 17, 5, 9, 0, base::Zone::kUTC);
  rec->Source = "app/app::Run:42";
  rec->Msg = std::move(msg);
  return rec;
}

std::string Written(LoggerConsoleWriter& w, const std::shared_ptr<const LogRecord>& rec) {
  testing::internal::CaptureStdout();
  w.LogWrite(rec);
  w.Flush();
  return testing::internal::GetCapturedStdout();
}

TEST(LoggerConsoleWriterTest, StartsWithTheShortFormatAndNoFilter) {
  auto w = NewLoggerConsoleWriter();
  EXPECT_EQ(Written(*w, Record(LevelDebug, "m")), "[24-03-05 17:05] [DEBG] m (app::Run:42)\r\n");
  EXPECT_EQ(Written(*w, Record(0, "lowest")), "[24-03-05 17:05] [LV0] lowest (app::Run:42)\r\n");
}

TEST(LoggerConsoleWriterTest, PrintsWithItsOwnFormat) {
  LoggerConsoleWriter w;
  w.SetMsgFormat("%L|%M|%S\n");
  EXPECT_EQ(Written(w, Record(LevelError, "boom")), "EROR|boom|app/app::Run:42\n");
}

TEST(LoggerConsoleWriterTest, WritesOnlyWhatItsFilterPasses) {
  struct Case {
    const char* name;
    LogLevel filter;
    LogOp op;
    LogLevel level;
    bool written;
  };
  const Case cases[] = {
      {"EQ match", LevelInfo, LogOpEqual, LevelInfo, true},
      {"EQ other", LevelInfo, LogOpEqual, LevelError, false},
      {"at least, above", LevelInfo, LogOpAtLeast, LevelError, true},
      {"at least, below", LevelInfo, LogOpAtLeast, LevelDebug, false},
      {"LT, the level itself", LevelInfo, LogOpAtMost, LevelInfo, true},
      {"LT, above", LevelInfo, LogOpAtMost, LevelWarning, false},
      {"no filter", LevelError, LogOpAll, LevelFinest, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerConsoleWriter w;
    w.SetMsgFormat("%M");
    w.SetLvlFilter(c.filter, c.op);
    EXPECT_EQ(Written(w, Record(c.level, "x")), c.written ? "x" : "");
  }
}

TEST(LoggerConsoleWriterTest, HoldsLinesBackUntilFlushOrCloseAndLosesNone) {
  struct Case {
    const char* name;
    int records;
    bool close;  // Close instead of Flush
  };
  // 3000 lines of about 40 bytes fill the buffer on the way.
  const Case cases[] = {{"flush", 3, false}, {"close", 3, true}, {"beyond the buffer", 3000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerConsoleWriter w;
    w.SetMsgFormat("%M\n");
    testing::internal::CaptureStdout();
    std::string want;
    for (int i = 0; i < c.records; ++i) {
      const std::string msg = "record " + std::to_string(i) + std::string(30, '.');
      w.LogWrite(Record(LevelInfo, msg));
      want += msg + "\n";
    }
    const std::string before = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    if (c.close) {
      w.Close();
    } else {
      w.Flush();
    }
    const std::string after = testing::internal::GetCapturedStdout();
    EXPECT_EQ(before + after, want);
    if (c.records < 10) {
      EXPECT_EQ(before, "") << "a few lines wait for the flush";
    }
  }
}

// Points standard output at /dev/full for its lifetime: every write fails with ENOSPC.
class StdoutOnAFullDisk {
 public:
  StdoutOnAFullDisk() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
      ok_ = ::dup2(full, 1) == 1;
      ::close(full);
    }
  }
  StdoutOnAFullDisk(const StdoutOnAFullDisk&) = delete;
  StdoutOnAFullDisk& operator=(const StdoutOnAFullDisk&) = delete;
  ~StdoutOnAFullDisk() {
    std::fflush(stdout);
    std::clearerr(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

TEST(LoggerConsoleWriterTest, ALostRecordAtInfoOrAboveIsReportedOnce) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  LoggerConsoleWriter w;
  std::string err;
  {
    support::OutputCapture captured(support::OutputCapture::kStderr);
    const StdoutOnAFullDisk full;
    ASSERT_TRUE(full.ok());
    w.LogWrite(Record(LevelDebug, "debug lines may go"));
    w.Flush();
    EXPECT_EQ(captured.Take(), "") << "nothing for a lost DEBUG line";
  }
  {
    support::OutputCapture captured(support::OutputCapture::kStderr);
    const StdoutOnAFullDisk full;
    ASSERT_TRUE(full.ok());
    w.LogWrite(Record(LevelInfo, "the summary"));
    w.Flush();
    w.LogWrite(Record(LevelError, "an error"));
    w.Close();
    err = captured.Take();
  }
  EXPECT_THAT(err, MatchesRegex("\\[[^]]+\\]ConsoleLogWriter: cannot write a record to standard "
                                "output: No space left on device\n"));
  EXPECT_EQ(Written(w, Record(LevelInfo, "back")), "[24-03-05 17:05] [INFO] back (app::Run:42)\r\n")
      << "a writable console gets the records again";
}

}  // namespace
}  // namespace logging
