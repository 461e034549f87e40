#include "logging/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace logging {
namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;

TEST(IsFilterTest, ComparesLevelsByOperator) {
  struct Case {
    LogOp op;
    LogLevel passes_from;
    LogLevel passes_to;
  };
  const Case cases[] = {
      {LogOpAtMost, 0, 4}, {LogOpAtLeast, 4, 7}, {LogOpEqual, 4, 4}, {LogOpAll, 0, 7}, {9, 0, 7},
  };
  for (const auto& c : cases) {
    for (LogLevel level = 0; level <= 7; ++level) {
      SCOPED_TRACE(testing::Message() << "op " << int{c.op} << " level " << level);
      LogRecord rec;
      rec.Level = level;
      EXPECT_EQ(IsFilter(LevelInfo, c.op, rec), level >= c.passes_from && level <= c.passes_to);
    }
  }
}

TEST(LevelNameTest, NamesEveryLevelAndRejectsOthers) {
  const char* want[] = {"LV0", "LV1", "DEBG", "TRAC", "INFO", "WARN", "EROR", "LogLV7"};
  for (LogLevel l = 0; l <= 7; ++l) EXPECT_EQ(LevelName(l), want[l]);
  EXPECT_THROW(LevelName(8), base::FatalError);
  EXPECT_THROW(LevelName(-1), base::FatalError);
}

std::string CaptureDefault(const std::function<void(DefaultLogger&)>& f) {
  DefaultLogger logger;
  testing::internal::CaptureStderr();
  f(logger);
  return testing::internal::GetCapturedStderr();
}

TEST(DefaultLoggerTest, PrintsTimeSourceTagLevelTagAndMessage) {
  const std::string out = CaptureDefault([](DefaultLogger& l) { l.Infof("epochs %d", 3); });
  ASSERT_THAT(out, EndsWith("\n"));
  EXPECT_THAT(out.substr(0, out.size() - 1),
              MatchesRegex(R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )"
                           R"(\[logger_test\.cpp:[0-9]{4,}\]\[info\]epochs 3)"));
}

TEST(DefaultLoggerTest, JoinsPlainArgumentsAndTagsEachFamily) {
  struct Case {
    const char* name;
    std::function<void(DefaultLogger&)> call;
    const char* tail;
  };
  const Case cases[] = {
      {"texts run together", [](DefaultLogger& l) { l.Err("a", "b"); }, "[err]ab\n"},
      {"numbers get a blank", [](DefaultLogger& l) { l.Err(1, 2); }, "[err]1 2\n"},
      {"debug tag", [](DefaultLogger& l) { l.Debugf("x"); }, "[debug]x\n"},
      {"type not printed", [](DefaultLogger& l) { l.InfoTypef("Quorvex", "y"); }, "[info]y\n"},
      {"one line break kept", [](DefaultLogger& l) { l.Infof("z\n"); }, "[info]z\n"},
      {"format applied without args", [](DefaultLogger& l) { l.Debugf("100%%"); }, "[debug]100%\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = CaptureDefault(c.call);
    EXPECT_THAT(out, EndsWith(c.tail));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  }
}

TEST(DefaultLoggerTest, LineNumberIsZeroPaddedToFourDigits) {
  DefaultLogger logger;
  testing::internal::CaptureStderr();
  const uint32_t line = __LINE__ + 1;
  logger.Infof("m");
  const std::string out = testing::internal::GetCapturedStderr();
  ASSERT_LT(line, 1000u);  // so the padding shows
  EXPECT_NE(out.find(base::Sprintf("[logger_test.cpp:%.4d]", line)), std::string::npos) << out;
}

TEST(SourceTextTest, NamesModuleFunctionAndLine) {
  const base::SourceLocation loc = base::SourceLocation::current();
  const std::string s = SourceText(loc);
  // Qualified where the compiler gives qualified names, plain otherwise.
  EXPECT_THAT(s, MatchesRegex(R"(tests/logging/(.*::)?TestBody:[0-9]+)"));
  EXPECT_THAT(s, EndsWith(":" + std::to_string(loc.line())));
  EXPECT_EQ(s.find('('), std::string::npos);
}

template <class T>
std::string TemplateTag(T) {
  return SourceText(base::SourceLocation::current());
}

template <class T>
std::string LambdaInTemplateTag(T) {
  return [] { return SourceText(base::SourceLocation::current()); }();
}

TEST(SourceTextTest, TemplatesAndLambdasGiveCleanTags) {
  // What the compiler gives for a template: no brackets, blanks or parentheses survive.
  // (A lambda is "operator" where the compiler gives plain names only.)
  for (const std::string& tag :
       {TemplateTag(std::string_view("x")), TemplateTag(1.5), LambdaInTemplateTag(3)}) {
    SCOPED_TRACE(tag);
    EXPECT_THAT(tag, MatchesRegex(R"(tests/logging/[^][ ()]+:[0-9]+)"));
  }
  EXPECT_THAT(TemplateTag(2), MatchesRegex(R"(tests/logging/[^][ ()]*TemplateTag:[0-9]+)"));
  // The names GCC gives, read back to module/qualified::function.
  struct Case {
    const char* pretty;
    const char* want;
  };
  const Case cases[] = {
      {"bool gnss::CheckFrame(T) [with T = std::basic_string_view<char>]",
       "gnss/gnss::CheckFrame:118"},
      {"void ns::f(T, U) [with T = int; U = std::vector<int, std::allocator<int> >]",
       "gnss/ns::f:118"},
      {"ns::g(T) [with T = int]::<lambda(int)>", "gnss/ns::g::<lambda>:118"},
      {"T& ns::Vec<T>::operator[](size_t) [with T = int]", "gnss/ns::Vec<T>::operator[]:118"},
      {"void app::Analysis::Analysis(base::Time)::<lambda(gnss::GnssYObsEpoch&, int64_t)>",
       "gnss/app::Analysis::Analysis::<lambda>:118"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pretty);
    EXPECT_EQ(SourceTextOf("/p/src/gnss/msm.cpp", c.pretty, 118), c.want);
  }
}

TEST(SourceTextTest, OneFunctionTextInTwoModulesKeepsEachModule) {
  // Identical function names in two files may share one merged string.
  static const char kFunction[] = "void {anonymous}::Run()";
  EXPECT_EQ(SourceTextOf("/p/src/moda/a.cpp", kFunction, 1), "moda/{anonymous}::Run:1");
  EXPECT_EQ(SourceTextOf("/p/src/modb/b.cpp", kFunction, 2), "modb/{anonymous}::Run:2");
}

class CapturingLogger : public ILogger {
 public:
  void Close() override {}
  void LogMsgf(std::string_view typestr, LogLevel level, const base::SourceLocation& loc,
               std::string_view format, std::span<const base::Value> args) override {
    last_level = level;
    last_type = typestr;
    last_msg = MessageOf(format, args);
    last_line = loc.line();
  }
  LogLevel last_level = -1;
  std::string last_type;
  std::string last_msg;
  uint32_t last_line = 0;
};

TEST(GlobalLoggerTest, SetLoggerRedirectsEveryCall) {
  auto capture = std::make_shared<CapturingLogger>();
  SetLogger(capture);
  const uint32_t line = __LINE__ + 1;
  GlobalLogger().InfoTypef("Quorvex", "n=%d", 5);
  EXPECT_EQ(capture->last_level, LevelInfo);
  EXPECT_EQ(capture->last_type, "Quorvex");
  EXPECT_EQ(capture->last_msg, "n=5");
  EXPECT_EQ(capture->last_line, line);
  GlobalLogger().Err("解码rtcm,msm出现了异常:", base::Error::New("boom"));
  EXPECT_EQ(capture->last_level, LevelError);
  EXPECT_EQ(capture->last_msg, "解码rtcm,msm出现了异常:boom");
  SetLogger(std::make_shared<DefaultLogger>());
}

TEST(GlobalLoggerTest, PlainCallsWithoutArgumentsLogAnEmptyMessage) {
  auto capture = std::make_shared<CapturingLogger>();
  SetLogger(capture);
  struct Case {
    LogLevel level;
    int (*call)();  // logs, and gives the line it logged from
  };
  const Case cases[] = {
      {LevelDebug, [] { return (GlobalLogger().Debug(), __LINE__); }},
      {LevelError, [] { return (GlobalLogger().Err(), __LINE__); }},
      {LevelInfo, [] { return (GlobalLogger().Info(), __LINE__); }},
      {LevelWarning, [] { return (GlobalLogger().Warn(), __LINE__); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    capture->last_msg = "stale";
    const int line = c.call();
    EXPECT_EQ(capture->last_level, c.level);
    EXPECT_EQ(capture->last_msg, "");
    EXPECT_EQ(capture->last_line, static_cast<uint32_t>(line));
  }
  SetLogger(std::make_shared<DefaultLogger>());
}

}  // namespace
}  // namespace logging
