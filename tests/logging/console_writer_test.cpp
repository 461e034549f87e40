#include "logging/console_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/time.h"

namespace logging {
namespace {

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
  return testing::internal::GetCapturedStdout();
}

TEST(LoggerConsoleWriterTest, StartsWithTheShortFormatAndNoFilter) {
  auto w = NewLoggerConsoleWriter();
  EXPECT_EQ(w->format(), "[%d %t] [%L] %M (%s)\r\n");
  EXPECT_EQ(w->logLvl(), 0);
  EXPECT_EQ(w->logLvlOp(), LogOpAll);
  EXPECT_EQ(Written(*w, Record(LevelDebug, "m")), "[24-03-05 17:05] [DEBG] m (app::Run:42)\r\n");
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

TEST(LoggerConsoleWriterTest, IgnoresANullRecordAndCloseDoesNothing) {
  LoggerConsoleWriter w;
  EXPECT_EQ(Written(w, nullptr), "");
  w.Close();
  EXPECT_EQ(Written(w, Record(LevelInfo, "after close")),
            "[24-03-05 17:05] [INFO] after close (app::Run:42)\r\n");
}

}  // namespace
}  // namespace logging
