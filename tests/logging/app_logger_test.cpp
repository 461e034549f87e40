#include "logging/app_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "logging/safe_logger.h"

namespace logging {
namespace {

using ::testing::MatchesRegex;

class CountingLogger final : public ILogger {
 public:
  void Close() override { ++closes; }
  void LogMsgf(std::string_view, LogLevel, const base::SourceLocation&, std::string_view,
               std::span<const base::Value>) override {}
  int closes = 0;
};

class AppLoggerTest : public testing::Test {
 protected:
  void TearDown() override {
    SetAppLogger(nullptr);
    SetLogger(std::make_shared<DefaultLogger>());
  }
};

TEST_F(AppLoggerTest, WithoutAConfigFilePrintsEveryLevelWithTheLongFormat) {
  testing::internal::CaptureStdout();
  std::shared_ptr<ILogger> logger = CreateAppLogger();
  ASSERT_TRUE(logger != nullptr);
  // A logger of another kind throws std::bad_cast here and fails the test.
  EXPECT_EQ(dynamic_cast<SafeLogger&>(*logger).maxcachenum(), 1024);
  EXPECT_EQ(&GlobalLogger(), logger.get()) << "installed before it is returned";
  SetAppLogger(logger);
  const uint32_t line = __LINE__ + 1;
  GlobalLogger().InfoTypef("Quorvex", "epochs %d", 3);
  GlobalLogger().Debugf("debug line");
  GlobalLogger().Err("error line");
  DeferProj();  // closes AppLogger, which writes everything queued
  const std::string out = testing::internal::GetCapturedStdout();

  const std::string stamp = R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^]]+\])";
  // %s prints the source after its last slash: the function, qualified or plain.
  const std::string source = R"(([^/)]*::)?TestBody:)";
  EXPECT_THAT(out, MatchesRegex(stamp + " \\[INFO\\] epochs 3 \\(" + source + std::to_string(line) +
                                "\\)\r\n" + stamp + " \\[DEBG\\] debug line \\(" + source +
                                "[0-9]+\\)\r\n" + stamp + " \\[EROR\\] error line \\(" + source +
                                "[0-9]+\\)\r\n"));
}

TEST_F(AppLoggerTest, DeferProjClosesTheAppLoggerWhenOneIsSet) {
  DeferProj();  // nothing set: nothing to close, nothing fails
  auto logger = std::make_shared<CountingLogger>();
  SetAppLogger(logger);
  EXPECT_EQ(AppLogger(), logger);
  DeferProj();
  EXPECT_EQ(logger->closes, 1);
}

}  // namespace
}  // namespace logging
