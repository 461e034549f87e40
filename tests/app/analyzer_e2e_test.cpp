// Runs the real program. It waits ten seconds before it ends, so these are few.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recording.h"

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

TEST(AnalyzerE2ETest, AMissingFileIsNamedAndEndsWithStatusOne) {
  const Result r = RunAnalyzer("-rtcmfile no-such-file.rtcm3", "missing");
  EXPECT_EQ(r.status, 1);
  const std::string stamp = "\\[2[0-9]{3}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^]]+\\] ";
  EXPECT_THAT(r.out, MatchesRegex(stamp +
                                  "\\[EROR\\] rtcmfile: open no-such-file.rtcm3: No such file or "
                                  "directory \\([^)]*\\)\r\n" +
                                  stamp +
                                  "\\[INFO\\] 异常信息:缺少1005位置信息,缺少1033信息,缺失观测值 "
                                  "\\([^)]*\\)\r\n"));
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

// Counts the lines of `text` that contain `what`.
size_t LinesWith(const std::string& text, const std::string& what) {
  size_t n = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) n += line.find(what) != std::string::npos ? 1 : 0;
  return n;
}

constexpr int kGaps = 30000;

// Epochs 2 s apart: each one after the first is a discontinuity and a DEBUG record.
void WriteGappyRecording(const std::filesystem::path& file) {
  app::Recording rec;
  rec.Station(2024, -23860727310, -39221925049, 44143634131).Descriptor();
  // 2024-03-13 00:00:00 GPS time is 3 days into its GPS week.
  constexpr uint32_t kTow = 3 * 86400 * 1000;
  for (uint32_t i = 0; i <= kGaps; ++i) rec.Epoch(kTow + i * 2000);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(rec.Bytes().data()),
            static_cast<std::streamsize>(rec.Bytes().size()));
}

struct ShellRun {
  std::string out;
  std::string err;
  std::string status;
};

// Runs a shell command in `dir` that leaves out.txt, err.txt and status.txt there.
ShellRun RunShell(const std::filesystem::path& dir, const std::string& cmd) {
  const std::string line = "cd '" + dir.string() + "' && " + cmd;
  (void)std::system(line.c_str());
  return {ReadAll(dir / "out.txt"), ReadAll(dir / "err.txt"), ReadAll(dir / "status.txt")};
}

TEST(AnalyzerE2ETest, TheSummaryIsNeverLostAndAFileGetsEveryRecord) {
  const auto dir = FreshDir("overload");
  std::filesystem::create_directories(dir / "file");
  std::filesystem::create_directories(dir / "pipe");
  WriteGappyRecording(dir / "gaps.rtcm3");
  const std::string run = "'" RTCM_ANALYZER_BIN
                          "' -rtcmfile ../gaps.rtcm3 -rtcm-start "
                          "'2024-03-13 00:00:00'";
  // Both at once: each run waits ten seconds before it ends.
  auto to_file = std::async(std::launch::async, [&] {
    return RunShell(dir / "file", run + " >out.txt 2>err.txt; echo $? >status.txt");
  });
  // A reader that takes nothing for three seconds: the pipe and the queue fill up.
  auto to_pipe = std::async(std::launch::async, [&] {
    return RunShell(dir / "pipe",
                    "(" + run + " 2>err.txt; echo $? >status.txt) | (sleep 3; cat >out.txt)");
  });
  const ShellRun file = to_file.get();
  const ShellRun pipe = to_pipe.get();
  std::filesystem::remove_all(dir);

  const std::string summary = "[INFO] 开始历元:2024-03-13 00:00:00, 结束历元:2024-03-13 16:40:00";
  const std::string anomaly = "异常信息:历元不连续次数:30000 (";
  const std::string debug = "[DEBG] 历元不连续,当前历元:";
  for (const ShellRun* r : {&file, &pipe}) {
    SCOPED_TRACE(r == &file ? "file" : "pipe");
    EXPECT_EQ(r->status, "0\n");
    EXPECT_EQ(LinesWith(r->out, summary), 1u);
    EXPECT_EQ(LinesWith(r->out, anomaly), 1u);
    EXPECT_LE(LinesWith(r->out, debug), static_cast<size_t>(kGaps));
  }
  // Buffered console output keeps up with the analysis: nothing dropped, no notice.
  EXPECT_EQ(LinesWith(file.out, debug), static_cast<size_t>(kGaps));
  EXPECT_EQ(file.err, "");
}

// Where the summary goes and whether it got there: lost at every destination the run
// failed (status 1, said on standard error); written at one of them it did not.
TEST(AnalyzerE2ETest, ASummaryLostAtEveryDestinationEndsWithStatusOne) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  struct Case {
    const char* name;
    const char* log_xml;  // "": none; "file": the file filter only; "both": as shipped
    const char* out;      // where standard output goes
    int status;
  };
  const Case cases[] = {
      {"no log.xml, a full console", "", "/dev/full", 1},
      {"a file in a folder that cannot be made", "file", "out.txt", 1},
      {"the console, and a file that cannot be made", "both", "out.txt", 0},
  };
  const std::string lost =
      "rtcm-analyzer: the summary could not be written to any log destination\n";
  std::vector<std::future<ShellRun>> runs;
  for (const Case& c : cases) {
    const auto dir = FreshDir(std::string("lost-") + c.log_xml + (c.out[0] == '/' ? "-full" : ""));
    std::filesystem::create_directories(dir);
    // A regular file where the log folder should be: no one can make that folder.
    std::ofstream(dir / "blocker") << "not a folder";
    if (*c.log_xml != 0) {
      std::string xml = ReadAll(RTCM_EXAMPLES_DIR "/log.xml");
      const std::string from = "<property name=\"filename\">log/rtcm.log";
      const size_t at = xml.find(from);
      EXPECT_NE(at, std::string::npos);
      if (at != std::string::npos) {
        xml.replace(at, from.size(), "<property name=\"filename\">blocker/log/rtcm.log");
      }
      if (std::string_view(c.log_xml) == "file") {
        const std::string console = "<filter enabled=\"true\">\n    <tag>stdout</tag>";
        const size_t c_at = xml.find(console);
        EXPECT_NE(c_at, std::string::npos);
        if (c_at != std::string::npos) {
          xml.replace(c_at, console.size(), "<filter enabled=\"false\">\n    <tag>stdout</tag>");
        }
      }
      std::ofstream(dir / "log.xml", std::ios::binary) << xml;
    }
    const std::string cmd = "'" RTCM_ANALYZER_BIN "' -rtcmfile '" RTCM_EXAMPLES_DIR
                            "/sample.rtcm3' >'" +
                            std::string(c.out) + "' 2>err.txt; echo $? >status.txt";
    // All at once: each run waits ten seconds before it ends.
    runs.push_back(std::async(std::launch::async, [dir, cmd] {
      ShellRun r = RunShell(dir, cmd);
      std::filesystem::remove_all(dir);
      return r;
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ShellRun r = runs[i].get();
    EXPECT_EQ(r.status, std::to_string(c.status) + "\n");
    EXPECT_EQ(r.err.find(lost) != std::string::npos, c.status != 0) << r.err;
    if (std::string_view(c.out) == "/dev/full") {
      EXPECT_THAT(r.err, HasSubstr("]ConsoleLogWriter: cannot write a record to standard output: "
                                   "No space left on device\n"));
    } else if (std::string_view(c.log_xml) == "both") {
      EXPECT_THAT(r.out, HasSubstr("[INFO] 开始历元:"));
    }
  }
}

// The example configuration with a write cache, so the file gets its lines only when the
// cache is written out.
void WriteCachingLogXml(const std::filesystem::path& dir) {
  std::string xml = ReadAll(RTCM_EXAMPLES_DIR "/log.xml");
  const std::string from = "<property name=\"cachesize\">0</property>";
  const size_t at = xml.find(from);
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, from.size(), "<property name=\"cachesize\">1M</property>");
  std::ofstream(dir / "log.xml", std::ios::binary) << xml;
}

TEST(AnalyzerE2ETest, AStopSignalWritesOutTheLogBeforeTheProcessEnds) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const auto dir = FreshDir("signal");
    std::filesystem::create_directories(dir);
    WriteCachingLogXml(dir);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string cmd = "cd '" + dir.string() +
                              "' && exec '" RTCM_ANALYZER_BIN "' -rtcmfile '" RTCM_EXAMPLES_DIR
                              "/sample.rtcm3' -rtcm-start '2024-03-13 00:00:00' >out.txt "
                              "2>err.txt";
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The console shows the summary at once; the program then waits ten seconds.
    bool summary_shown = false;
    for (int i = 0; i < 160 && !summary_shown; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      summary_shown = ReadAll(dir / "out.txt").find("异常信息") != std::string::npos;
    }
    ::kill(pid, sig);
    int wstatus = 0;
    pid_t done = 0;
    for (int i = 0; i < 200 && done == 0; ++i) {
      done = ::waitpid(pid, &wstatus, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
    }
    const std::string file = ReadAll(dir / "log/rtcm-Quorvex.log");
    const std::string err = ReadAll(dir / "err.txt");
    std::filesystem::remove_all(dir);

    EXPECT_TRUE(summary_shown);
    EXPECT_NE(done, 0) << "ended within ten seconds of the signal";
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << wstatus;
    EXPECT_THAT(file,
                HasSubstr("[INFO] 开始历元:2024-03-13 08:00:00, 结束历元:2024-03-13 08:04:59"));
    EXPECT_EQ(err, "");
  }
}

}  // namespace
