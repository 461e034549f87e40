// Runs the real program. It waits ten seconds before it ends, so these are few.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A working directory of this test process only: other builds may run the same tests at
// the same time.
std::filesystem::path FreshDir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("rtcm-e2e-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

// Runs the analyzer in a fresh working directory with the given arguments; standard output
// goes to `out_file`, read back when it is a file of that directory.
Result RunAnalyzer(const std::string& args, const std::string& name,
                   const std::string& out_file = "out.txt") {
  const auto dir = FreshDir(name);
  std::filesystem::create_directories(dir);
  const std::string cmd = "cd '" + dir.string() + "' && '" RTCM_ANALYZER_BIN "' " + args + " >'" +
                          out_file + "' 2>err.txt";
  const int rc = std::system(cmd.c_str());
  Result r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = ReadAll(dir / "out.txt");
  r.err = ReadAll(dir / "err.txt");
  std::filesystem::remove_all(dir);
  return r;
}

TEST(AnalyzerE2ETest, HelpPrintsTheUsageAndExitsZero) {
  const Result r = RunAnalyzer("-h", "help");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr(":\n  -rtcm-start string\n    \t\n  -rtcmfile string\n    \t\n"));
  EXPECT_TRUE(r.err.starts_with("Usage of ")) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(AnalyzerE2ETest, AnUnknownOptionExitsTwo) {
  const Result r = RunAnalyzer("-x", "unknown");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("flag provided but not defined: -x\nUsage of ")) << r.err;
  const Result missing = RunAnalyzer("-rtcmfile", "missing-value");
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.err.starts_with("flag needs an argument: -rtcmfile\n")) << missing.err;
}

TEST(AnalyzerE2ETest, AnalysesTheSampleAndPrintsTheSummary) {
  const Result r = RunAnalyzer("--rtcmfile='" RTCM_EXAMPLES_DIR
                               "/sample.rtcm3' -rtcm-start '2024-03-13 00:00:00'",
                               "sample");
  EXPECT_EQ(r.status, 0);
  // One record, long date and time, CR LF, the source after its last slash.
  EXPECT_THAT(r.out,
              MatchesRegex("\\[2[0-9]{3}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^]]+\\] "
                           "\\[INFO\\] 开始历元:2024-03-13 08:00:00, 结束历元:2024-03-13 08:04:59, "
                           "共:299\\(秒\\), 历元总数:300, 最后基站信息:2024, [-0-9. ]+ "
                           "\\(blh:[-0-9. ]+\\)\n异常信息: \\([^/]*Finish:[0-9]+\\)\r\n"));
}

TEST(AnalyzerE2ETest, AMissingFileGivesTheAnomalyOnlyRecord) {
  const Result r = RunAnalyzer("-rtcmfile no-such-file.rtcm3", "missing");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("[INFO] 异常信息:缺少1005位置信息,缺少1033信息,缺失观测值 ("));
  EXPECT_TRUE(r.out.ends_with(")\r\n"));
}

TEST(AnalyzerE2ETest, ASummaryLostOnAFullConsoleIsReportedOnStandardError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const Result r =
      RunAnalyzer("-rtcmfile '" RTCM_EXAMPLES_DIR "/sample.rtcm3'", "full", "/dev/full");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, MatchesRegex("\\[[^]]+\\]ConsoleLogWriter: cannot write a record to standard "
                                  "output: No space left on device\n"));
}

TEST(AnalyzerE2ETest, TheExampleLogXmlWritesTheConsoleAndARotatedTypeFile) {
  const auto dir = FreshDir("logxml");
  std::filesystem::create_directories(dir / "log");
  std::filesystem::copy_file(RTCM_EXAMPLES_DIR "/log.xml", dir / "log.xml");
  // A file of an earlier run is moved to ".1" when the new one is opened.
  { std::ofstream(dir / "log/rtcm-Quorvex.log", std::ios::binary) << "earlier run\r\n"; }
  const std::string cmd = "cd '" + dir.string() +
                          "' && '" RTCM_ANALYZER_BIN "' -rtcmfile '" RTCM_EXAMPLES_DIR
                          "/sample.rtcm3' -rtcm-start '2024-03-13 00:00:00' >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
  const std::string out = ReadAll(dir / "out.txt");
  const std::string err = ReadAll(dir / "err.txt");
  const std::string file = ReadAll(dir / "log/rtcm-Quorvex.log");
  const std::string earlier = ReadAll(dir / "log/rtcm-Quorvex.log.1");
  std::filesystem::remove_all(dir);

  EXPECT_EQ(err, "");
  const std::string summary =
      "\\[INFO\\] 开始历元:2024-03-13 08:00:00, 结束历元:2024-03-13 08:04:59, 共:299\\(秒\\), "
      "历元总数:300, 最后基站信息:2024, [-0-9. ]+ \\(blh:[-0-9. ]+\\)\n异常信息: ";
  const std::string stamp = "\\[2[0-9]{3}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^]]+\\] ";
  // The console prints the source after its last slash, the file the whole of it.
  EXPECT_THAT(out, MatchesRegex(stamp + summary + "\\([^/]*Finish:[0-9]+\\)\r\n"));
  EXPECT_THAT(file, MatchesRegex(stamp + summary + "\\(app/[^)]*Finish:[0-9]+\\)\r\n"));
  EXPECT_EQ(earlier, "earlier run\r\n");
}

}  // namespace
