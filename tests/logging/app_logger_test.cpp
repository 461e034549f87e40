#include "logging/app_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/process.h"
#include "logging/safe_logger.h"
#include "support/temp_dir.h"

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
  if (logger == nullptr) {
    testing::internal::GetCapturedStdout();
    FAIL() << "no logger";
  }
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

// The program lives in prog/ and runs in work/, both below a fresh directory; the
// program's directory comes from the first command-line argument.
class AppLoggerSearchTest : public AppLoggerTest {
 protected:
  void SetUp() override {
    saved_args_ = base::ProcessArgs();
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::create_directories(dir_.path() / "prog");
    std::filesystem::create_directories(dir_.path() / "work");
    const std::string program = dir_ / "prog/rtcm-analyzer";
    const char* argv[] = {program.c_str()};
    base::InitProcessState(1, argv);
    std::filesystem::current_path(dir_.path() / "work");
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    std::vector<const char*> argv;
    for (const std::string& a : saved_args_) argv.push_back(a.c_str());
    base::InitProcessState(static_cast<int>(argv.size()), argv.data());
    AppLoggerTest::TearDown();
  }

  static std::string ConsoleConfig(const std::string& tag) {
    return "<logging><filter><type>console</type><level>FINEST</level>"
           "<property name=\"format\">" +
           tag + " %M</property></filter></logging>";
  }

  // Creates the app logger, logs one record and closes it.
  void Run() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::shared_ptr<ILogger> logger = CreateAppLogger();
    EXPECT_EQ(&GlobalLogger(), logger.get());
    logger->InfoTypef("Quorvex", "hello");
    logger->Close();
    err_ = testing::internal::GetCapturedStderr();
    out_ = testing::internal::GetCapturedStdout();
  }

  support::TempDir dir_;
  std::string out_;
  std::string err_;

 private:
  std::vector<std::string> saved_args_;
  std::filesystem::path saved_cwd_;
};

TEST_F(AppLoggerSearchTest, TheFileNextToTheProgramWinsOverTheWorkingDirectory) {
  ASSERT_EQ(base::ExecuteFileDir(), (dir_.path() / "prog").string());
  support::WriteFile(dir_ / "prog/log.xml", ConsoleConfig("prog"));
  support::WriteFile(dir_ / "work/log.xml", ConsoleConfig("work"));
  Run();
  EXPECT_EQ(out_, "prog hello\r\n");
  EXPECT_EQ(err_, "");
}

TEST_F(AppLoggerSearchTest, TheWorkingDirectoryIsSearchedSecond) {
  support::WriteFile(dir_ / "work/log.xml", ConsoleConfig("work"));
  Run();
  EXPECT_EQ(out_, "work hello\r\n");
}

TEST_F(AppLoggerSearchTest, WithoutAFileTheConsoleFallbackPrints) {
  Run();
  EXPECT_THAT(out_,
              MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [^]]+\] \[INFO\] hello \(.*\))"
                           "\r\n"));
}

TEST_F(AppLoggerSearchTest, AConfigThatCannotBeUsedSaysWhyAndFallsBackToTheConsole) {
  const std::string console =
      R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [^]]+\] \[INFO\] hello \(.*\))"
      "\r\n";
  const std::string refused_type =
      "<logging><filter><type>printer</type><level>INFO</level></filter>";
  const std::string unnamed_file = "<filter><type>file</type><level>INFO</level></filter>";
  const std::string disabled =
      "<filter enabled=\"false\"><type>console</type><level>INFO</level></filter>";
  const struct {
    const char* what;
    std::string xml;  // empty: log.xml is a directory
    std::string err;  // regex
    bool console;
  } cases[] = {
      {"directory", "",
       "LoadConfiguration: Error: Could not read \"log.xml\": read log.xml: Is a directory\n",
       true},
      {"malformed", "<logging><filter>",
       "LoadConfiguration: Error: Could not parse XML configuration in \"log.xml\": .*\n", true},
      {"every filter refused", refused_type + unnamed_file + "</logging>",
       "LoadConfiguration: Error: Could not load XML configuration in log.xml: unknown filter "
       "type \"printer\"\n"
       "LoadConfiguration: Error: Required property \"filename\" for file filter missing in "
       "log.xml\n",
       true},
      {"refused and disabled", refused_type + disabled + "</logging>", ".+", true},
      {"every filter disabled", "<logging>" + disabled + disabled + "</logging>", "", false},
      {"no filters", "<logging/>", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.path() / "work/log.xml");
    if (c.xml.empty()) {
      std::filesystem::create_directories(dir_.path() / "work/log.xml");
    } else {
      support::WriteFile(dir_ / "work/log.xml", c.xml);
    }
    Run();
    EXPECT_THAT(err_, MatchesRegex(c.err));
    if (c.console) {
      EXPECT_THAT(out_, MatchesRegex(console));
    } else {
      EXPECT_EQ(out_, "");
    }
  }
}

}  // namespace
}  // namespace logging
