#include "logging/xml_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/sprintf.h"
#include "base/time.h"
#include "logging/safe_logger.h"
#include "support/temp_dir.h"

namespace logging {
namespace {

using support::Lines;
using support::ReadFile;
using support::TempDir;
using support::WriteFile;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::shared_ptr<const LogRecord> Rec(LogLevel level, std::string msg, std::string type = "") {
  auto rec = std::make_shared<LogRecord>();
  rec->Level = level;
  rec->Created = base::Time::Date(2024, 3, 5, 17, 5, 9, 0, base::Zone::kUTC);
  rec->Source = "app/app::Run:42";
  rec->Typestr = std::move(type);
  rec->Msg = std::move(msg);
  return rec;
}

struct Loaded {
  base::Error err;
  std::string out;       // standard output while loading and logging
  std::string err_text;  // standard error while loading and logging
};

// Loads `xml` into a fresh logger, hands it one record of each level 0..7 (message "m"),
// and closes it.
Loaded LoadAndLog(const TempDir& dir, const std::string& xml) {
  const std::string path = dir / "log.xml";
  WriteFile(path, xml);
  std::shared_ptr<SafeLogger> logger = NewSafeLogger(0);
  Loaded r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.err = SafeLoggerLoadXmlConfiguration(*logger, path);
  for (LogLevel l = 0; l <= 7; ++l) logger->innerPushCache(Rec(l, "m"));
  logger->Close();
  r.err_text = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

std::string Console(const std::string& inner) {
  return "<logging><filter enabled=\"true\"><tag>stdout</tag><type>console</type>" + inner +
         "<property name=\"format\">%L %M</property></filter></logging>";
}

// The console lines for these levels with the "%L %M" format.
std::string LinesFor(std::vector<LogLevel> levels) {
  std::string out;
  for (LogLevel l : levels) out += std::string(LevelName(l)) + " m\r\n";
  return out;
}

TEST(XmlConfigTest, LevelAndLevelmatchChooseTheFilter) {
  struct Case {
    const char* inner;
    std::vector<LogLevel> passed;
  };
  const Case cases[] = {
      {"<level>INFO</level>", {4, 5, 6, 7}},
      {"<level>INFO</level><levelmatch>GE</levelmatch>", {4, 5, 6, 7}},
      {"<level>INFO</level><levelmatch>LT</levelmatch>", {0, 1, 2, 3, 4}},
      {"<level>INFO</level><levelmatch>EQ</levelmatch>", {4}},
      {"<level>INFO</level><levelmatch>eq</levelmatch>", {4, 5, 6, 7}},  // case matters
      {"<level>CRITICAL</level><levelmatch>EQ</levelmatch>", {6}},
      {"<level>ERROR</level><levelmatch>EQ</levelmatch>", {6}},
      {"<level>FINEST</level>", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"<level>FINE</level><levelmatch>EQ</levelmatch>", {1}},
      {"<level>DEBUG</level><levelmatch>EQ</levelmatch>", {2}},
      {"<level>TRACE</level><levelmatch>EQ</levelmatch>", {3}},
      {"<level>WARNING</level><levelmatch>EQ</levelmatch>", {5}},
      {"<level>DEBUG</level><level>WARNING</level>", {5, 6, 7}},    // the last one counts
      {"<level>&#73;NFO</level><levelmatch>EQ</levelmatch>", {4}},  // references resolved
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Loaded r = LoadAndLog(dir, Console(c.inner));
    EXPECT_FALSE(r.err) << c.inner;
    EXPECT_EQ(r.out, LinesFor(c.passed)) << c.inner;
    EXPECT_EQ(r.err_text, "") << c.inner;
  }
}

TEST(XmlConfigTest, AnUnknownLevelIsReportedAndBecomesInfo) {
  for (const char* inner : {"<level> INFO</level>", "<level>info</level>", ""}) {
    TempDir dir;
    const Loaded r = LoadAndLog(dir, Console(inner));
    EXPECT_EQ(r.out, LinesFor({4, 5, 6, 7})) << inner;
    std::string text = inner;
    text = text.empty() ? "" : text.substr(7, text.size() - 15);  // the element's text
    EXPECT_EQ(r.err_text,
              "LoadConfiguration: Error: Required child <level> for filter has unknown value in " +
                  (dir / "log.xml") + ": " + text + "\n")
        << inner;
  }
}

TEST(XmlConfigTest, OnlyEnabledFalseSkipsAFilter) {
  const struct {
    const char* attr;
    bool used;
  } cases[] = {{"enabled=\"false\"", false},
               {"enabled=\"False\"", true},
               {"enabled=\"no\"", true},
               {"", true}};
  for (const auto& c : cases) {
    TempDir dir;
    const Loaded r = LoadAndLog(dir, std::string("<logging><filter ") + c.attr +
                                         "><type>console</type><level>ERROR</level>"
                                         "<property name=\"format\">%M</property></filter>"
                                         "</logging>");
    EXPECT_EQ(r.out, c.used ? "m\r\nm\r\n" : "") << c.attr;
  }
}

TEST(XmlConfigTest, AnyRootNameAndUnknownElementsAreIgnored) {
  TempDir dir;
  const Loaded r = LoadAndLog(
      dir,
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- the analyzer's logging -->\n"
      "<whatever x=\"1\"><note>ignored</note>\n"
      "  <filter extra=\"y\"><type>console</type><level>ERROR</level><levelmatch>EQ</levelmatch>"
      "<unknown>z</unknown><property name=\"format\"><![CDATA[<%M>]]></property></filter>\n"
      "  <Filter><type>console</type><level>FINEST</level></Filter>\n"
      "</whatever>");
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.out, "<m>\r\n");
  EXPECT_EQ(r.err_text, "");
}

TEST(XmlConfigTest, NoFiltersMeansNoWritersAndNoMessage) {
  for (const char* xml : {"<logging/>", "<logging>\n  <other/>\n</logging>"}) {
    TempDir dir;
    const Loaded r = LoadAndLog(dir, xml);
    EXPECT_FALSE(r.err) << xml;
    EXPECT_EQ(r.out, "") << xml;
    EXPECT_EQ(r.err_text, "") << xml;
  }
}

TEST(XmlConfigTest, ConsoleFormatIsTrimmedAndEndsInCrLf) {
  const struct {
    const char* property;
    const char* line;
  } cases[] = {
      {"<property name=\"format\">\r\n  [%L] %M\t \r\n</property>", "[EROR] m\t\r\n"},
      {"<property name=\"format\">   </property>", "\r\n"},
      {"<property name=\"format\">%M</property><property name=\"format\">x%M</property>", "xm\r\n"},
      {"", "[24-03-05 17:05] [EROR] m (app::Run:42)\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Loaded r = LoadAndLog(dir, std::string("<logging><filter><type>console</type>") +
                                         "<level>ERROR</level><levelmatch>EQ</levelmatch>" +
                                         c.property + "</filter></logging>");
    EXPECT_EQ(r.out, c.line) << c.property;
  }
}

TEST(XmlConfigTest, UnknownPropertiesAreReportedAndIgnored) {
  const std::string path = "conf/log.xml";
  testing::internal::CaptureStderr();
  auto console = xmlToConsoleLogWriter(path, {{"filename", "x.log"}, {"format", "%M"}});
  auto file = xmlToFileLogWriter(path, {{"filename", "x.log"}, {"colour", "red"}, {"", "v"}});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(console);
  ASSERT_TRUE(file);
  EXPECT_EQ(console->format(), "%M\r\n");
  EXPECT_EQ(err,
            "LoadConfiguration: Warning: Unknown property \"filename\" for console filter in "
            "conf/log.xml\n"
            "LoadConfiguration: Warning: Unknown property \"colour\" for file filter in "
            "conf/log.xml\n"
            "LoadConfiguration: Warning: Unknown property \"\" for file filter in conf/log.xml\n");
  file->Close();
}

TEST(XmlConfigTest, FilePropertiesSetTheWriter) {
  auto w = xmlToFileLogWriter("log.xml", {{"filename", " first.log "},
                                          {"filename", "\r\n log/rtcm.log \r\n"},
                                          {"format", " %M "},
                                          {"maxsize", " 50M\n"},
                                          {"cachesize", "64k"}});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->filenamefmt(), "log/rtcm");
  EXPECT_EQ(w->fileext(), ".log");
  EXPECT_EQ(w->format(), "%M\r\n");
  EXPECT_EQ(w->max_file_size(), 52428800);
  EXPECT_EQ(w->cache_size(), 65536);
  w->Close();

  auto d = xmlToFileLogWriter("log.xml", {{"filename", "a.log"}, {"maxsize", "\t5"}});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->format(), "[%d %t] [%L] %M (%s)\r\n");
  EXPECT_EQ(d->max_file_size(), 0);  // a tab is not trimmed: no number
  EXPECT_EQ(d->cache_size(), 0);
  d->Close();
}

TEST(XmlConfigTest, AFileFilterWithoutFilenameIsDroppedAndTheOthersWork) {
  TempDir dir;
  for (const char* missing : {"", "<property name=\"filename\"> \r\n </property>"}) {
    const Loaded r = LoadAndLog(
        dir, std::string("<logging><filter><type>file</type><level>FINEST</level>") + missing +
                 "</filter><filter><type>console</type><level>ERROR</level>"
                 "<levelmatch>EQ</levelmatch><property name=\"format\">%M</property></filter>"
                 "</logging>");
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.out, "m\r\n");
    EXPECT_EQ(r.err_text,
              "LoadConfiguration: Error: Required property \"filename\" for file filter missing "
              "in " +
                  (dir / "log.xml") + "\n");
  }
}

TEST(XmlConfigTest, AnUnknownTypeIsReportedAndSkipped) {
  for (const char* type : {"File", "", "syslog"}) {
    TempDir dir;
    const Loaded r = LoadAndLog(dir, std::string("<logging><filter><type>") + type +
                                         "</type><level>INFO</level></filter></logging>");
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_text, "LoadConfiguration: Error: Could not load XML configuration in " +
                              (dir / "log.xml") + ": unknown filter type \"" + type + "\"\n");
  }
}

TEST(XmlConfigTest, FileAndConsoleFiltersWriteTheirOwnRecords) {
  TempDir dir;
  const std::string xml =
      "<logging>\n"
      "  <filter enabled=\"true\"><type>console</type><level>ERROR</level>\n"
      "    <property name=\"format\">console %M</property></filter>\n"
      "  <filter enabled=\"true\"><type>file</type><level>DEBUG</level>\n"
      "    <property name=\"filename\">" +
      (dir / "log/app.log") +
      "</property>\n"
      "    <property name=\"format\">%P %L %M</property>\n"
      "    <property name=\"maxsize\">1k</property></filter>\n"
      "</logging>\n";
  WriteFile(dir / "log.xml", xml);
  std::shared_ptr<SafeLogger> logger = NewSafeLogger(0);
  testing::internal::CaptureStdout();
  ASSERT_FALSE(SafeLoggerLoadXmlConfiguration(*logger, dir / "log.xml"));
  logger->innerPushCache(Rec(LevelDebug, "d", "Quorvex"));
  logger->innerPushCache(Rec(LevelError, "e", "Quorvex"));
  logger->innerPushCache(Rec(LevelInfo, "i", "Other"));
  logger->Close();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "console e\r\n");
  EXPECT_EQ(ReadFile(dir / "log/app-Quorvex.log"), "Quorvex DEBG d\r\nQuorvex EROR e\r\n");
  EXPECT_EQ(ReadFile(dir / "log/app-Other.log"), "Other INFO i\r\n");
}

TEST(XmlConfigTest, AFileThatCannotBeLoadedAddsNothing) {
  TempDir dir;
  fs::create_directories(dir / "dir.xml");
  WriteFile(dir / "bad.xml", "<logging><filter><type>console</type></logging>");
  WriteFile(dir / "latin1.xml",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><logging><filter><type>console"
            "</type></filter></logging>");
  WriteFile(dir / "empty.xml", "");
  const struct {
    std::string path;
    std::string prefix;
  } cases[] = {
      {dir / "missing.xml", "LoadConfiguration: Error: Could not open \"" + dir / "missing.xml" +
                                "\" for reading: open " + dir / "missing.xml" +
                                ": No such file or directory\n"},
      {dir / "dir.xml", "LoadConfiguration: Error: Could not read \"" + dir / "dir.xml" +
                            "\": read " + dir / "dir.xml" + ": Is a directory\n"},
      {dir / "bad.xml", "LoadConfiguration: Error: Could not parse XML configuration in \"" +
                            dir / "bad.xml" + "\": "},
      {dir / "latin1.xml", "LoadConfiguration: Error: Could not parse XML configuration in \"" +
                               dir / "latin1.xml" +
                               "\": encoding \"ISO-8859-1\" declared, only UTF-8 is read\n"},
      {dir / "empty.xml", "LoadConfiguration: Error: Could not parse XML configuration in \"" +
                              dir / "empty.xml" + "\": "},
  };
  for (const auto& c : cases) {
    std::shared_ptr<SafeLogger> logger = NewSafeLogger(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const base::Error err = SafeLoggerLoadXmlConfiguration(*logger, c.path);
    logger->innerPushCache(Rec(LevelError, "m"));
    logger->Close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.path;
    ASSERT_TRUE(err) << c.path;
    EXPECT_THAT(err.Message(), ::testing::StartsWith(c.prefix));
    EXPECT_THAT(err.Message(), ::testing::EndsWith("\n"));
  }
}

TEST(XmlConfigTest, AQuotedPathIsEscapedInTheMessage) {
  const base::Error err = [] {
    std::shared_ptr<SafeLogger> logger = NewSafeLogger(0);
    base::Error e = SafeLoggerLoadXmlConfiguration(*logger, "no\\such\"dir/log.xml");
    logger->Close();
    return e;
  }();
  EXPECT_THAT(err.Message(), ::testing::StartsWith("LoadConfiguration: Error: Could not open "
                                                   "\"no\\\\such\\\"dir/log.xml\" for reading: "));
}

TEST(StrToNumSuffixTest, Table) {
  const struct {
    const char* text;
    int64_t want;
  } cases[] = {
      {"10M", 10485760},
      {"512", 512},
      {"5k", 5120},
      {"5K", 5120},
      {"2m", 2097152},
      {"1G", 1073741824},
      {"3g", 3221225472},
      {"1.5M", 0},
      {"K", 0},
      {"7", 7},
      {"", 0},
      {"-2k", -2048},
      {"+2k", 2048},
      {"+-2", 0},
      {"--2", 0},
      {"12x", 0},
      {"12 ", 0},
      {" 12", 0},
      {"0x10", 0},
      {"99999999999999999999", 0},  // beyond 64 bits
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(strToNumSuffix(c.text, 1024), c.want) << c.text;
  EXPECT_EQ(strToNumSuffix("3k", 1000), 3000);
}

TEST(TrimPropertyValueTest, OnlyBlanksAndLineEndsAreCut) {
  EXPECT_EQ(TrimPropertyValue(" \r\n a b \n\r "), "a b");
  EXPECT_EQ(TrimPropertyValue("\ta\t"), "\ta\t");
  EXPECT_EQ(TrimPropertyValue(" \r\n"), "");
}

}  // namespace
}  // namespace logging
