// Runs the real program: with its standard output on a full disk or closed, the output
// that is lost must show in the exit status; over a directory of recordings, the exit
// status and the output scripts read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "inspect/batch_fixture.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;

struct Result {
  int status = -1;
  std::string err;
};

int Status(int rc) {
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// `redirect` is the shell's redirection of standard output.
Result RunInspect(const std::string& args, const std::string& redirect) {
  const support::TempDir dir("inspect_e2e");
  const std::string err_file = dir / "err.txt";
  const std::string cmd =
      "'" RTCM_INSPECT_BIN "' " + args + " " + redirect + " 2>'" + err_file + "'";
  const int rc = std::system(cmd.c_str());
  Result r;
  r.status = Status(rc);
  r.err = support::ReadFile(err_file);
  return r;
}

TEST(InspectE2ETest, OutputThatCannotBeWrittenExitsOneWithTheReason) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const std::string sample = "'" RTCM_EXAMPLES_DIR "/sample.rtcm3'";
  struct Case {
    std::string args;
    std::string redirect;
    std::string want_err;
  };
  const std::string full = "rtcm-inspect: cannot write the output: No space left on device\n";
  const Case cases[] = {
      {"frames " + sample, ">/dev/full", full},
      {"epochs " + sample, ">/dev/full", full},
      {"report " + sample + " -json", ">/dev/full", full},
      {"report " + sample, ">/dev/full", full},
      {"-version", ">/dev/full", full},
      {"frames " + sample, ">&-", "rtcm-inspect: cannot write the output: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.redirect);
    const Result r = RunInspect(c.args, c.redirect);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.want_err);
  }
}

// A directory as an operator's would hold it: clean recordings, one with a gap, one cut
// short, an odd name, a FIFO and a link to a file that is gone.
class BatchE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    using inspect::CleanRecording;
    using inspect::WriteRecording;
    std::filesystem::create_directories(dir_.path() / "day");
    WriteRecording(Day("a.rtcm3"), CleanRecording());
    WriteRecording(Day("b gap.rtcm3"), CleanRecording(10, 3));
    WriteRecording(Day("c cut.rtcm3"), inspect::TruncatedRecording());
    WriteRecording(Day(inspect::kOddName), CleanRecording(4));
    ASSERT_EQ(::mkfifo(Day("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(Day("gone"), Day("gone.rtcm3"));
    std::filesystem::create_directories(dir_.path() / "empty");
  }
  std::string Day(const std::string& name) const { return dir_ / ("day/" + name); }
  static std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  // The program's exit status; its output in out.txt and err.txt of the directory.
  int Run(const std::string& args) const {
    const std::string cmd = Quoted(RTCM_INSPECT_BIN) + " report " + args + " >" +
                            Quoted(dir_ / "out.txt") + " 2>" + Quoted(dir_ / "err.txt");
    return Status(std::system(cmd.c_str()));
  }
  std::string Out() const { return support::ReadFile(dir_ / "out.txt"); }
  std::string Err() const { return support::ReadFile(dir_ / "err.txt"); }

  support::TempDir dir_{"inspect_batch"};
};

TEST_F(BatchE2ETest, ExitStatusForEachKindOfRun) {
  struct Case {
    std::string args;
    int status;
  };
  const Case cases[] = {
      {Quoted(Day("a.rtcm3")) + " " + Quoted(Day(inspect::kOddName)), 0},
      {Quoted(Day("a.rtcm3")) + " " + Quoted(Day("b gap.rtcm3")) + " -fail-if 'gaps>0'", 3},
      {Quoted(Day("a.rtcm3")) + " " + Quoted(Day("gone.rtcm3")), 1},
      {Quoted(dir_ / "empty"), 1},
      {Quoted(dir_ / "day") + " -fail-if 'gaps>0'", 3},
      {Quoted(dir_ / "day") + " -fail-if 'slips-per-hour>1e9'", 1},
      {Quoted(Day("a.rtcm3")) + " -fail-if gaps", 2},
      {Quoted(Day("a.rtcm3")) + " -csv -json", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run(c.args), c.status) << Err();
  }
}

TEST_F(BatchE2ETest, CsvReadsWithPythonsCsvModuleInArgumentOrder) {
  if (std::system("python3 -c 'import csv' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3 with its csv module is not installed";
  }
  const std::string args =
      Quoted(dir_ / "day") + " " + Quoted(Day("a.rtcm3")) + " -csv -fail-if 'gaps>0,missing:1005'";
  std::string first;
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    ASSERT_EQ(Run(args + " -j " + jobs), 3) << Err();
    if (first.empty()) first = Out();
    EXPECT_EQ(Out(), first);
    const std::string py = Quoted(dir_ / "rows.json");
    ASSERT_EQ(std::system(("python3 -c 'import csv, json, sys; "
                           "rows = list(csv.DictReader(open(sys.argv[1], newline=\"\", "
                           "encoding=\"utf-8\"))); json.dump(rows, open(sys.argv[2], \"w\"))' " +
                           Quoted(dir_ / "out.txt") + " " + py)
                              .c_str()),
              0);
    const auto rows = nlohmann::json::parse(support::ReadFile(dir_ / "rows.json"));
    std::vector<std::string> got;
    for (const auto& row : rows) {
      got.push_back(row["file"].get<std::string>() + " " + row["status"].get<std::string>() + " " +
                    row["epochs"].get<std::string>() + " " + row["fail_if"].get<std::string>());
    }
    // Name order in the directory (byte order: '"' and blanks before letters), then the
    // file named again. The odd name shows its 0xE9 as U+00E9.
    const std::string odd = Day("st 1 \"q\",caf\xc3\xa9.rtcm3");
    EXPECT_EQ(got, (std::vector<std::string>{
                       Day("a.rtcm3") + " ok 10 ",
                       Day("b gap.rtcm3") + " failed 10 gaps>0 (gaps 1)",
                       Day("c cut.rtcm3") + " ok 9 ",
                       Day("fifo") + " unreadable  ",
                       Day("gone.rtcm3") + " unreadable  ",
                       odd + " ok 4 ",
                       Day("a.rtcm3") + " ok 10 ",
                   }));
    EXPECT_THAT(Err(),
                HasSubstr("rtcm-inspect: 7 files, 5 checked, 1 failed, 2 unreadable, 0 skipped; "));
  }
}

TEST_F(BatchE2ETest, JsonGivesOneDocumentPerLineInArgumentOrder) {
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    ASSERT_EQ(Run(Quoted(Day("c cut.rtcm3")) + " " + Quoted(dir_ / "day") + " -json -j " + jobs),
              1);
    std::vector<std::string> files;
    for (const std::string& line : support::Lines(Out())) {
      const auto j = nlohmann::json::parse(line);
      files.push_back(j["file"]);
      if (j.contains("error")) continue;
      EXPECT_TRUE(j["reference_time"].is_string());
      EXPECT_TRUE(j["epochs"].contains("completeness_pct"));
    }
    EXPECT_EQ(files, (std::vector<std::string>{
                         Day("c cut.rtcm3"), Day("a.rtcm3"), Day("b gap.rtcm3"), Day("c cut.rtcm3"),
                         Day("fifo"), Day("gone.rtcm3"), Day("st 1 \"q\",caf\xc3\xa9.rtcm3")}));
  }
}

}  // namespace
