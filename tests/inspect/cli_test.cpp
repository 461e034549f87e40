#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "inspect/fixture.h"
#include "inspect/inspect_main.h"
#include "inspect/options.h"
#include "support/temp_dir.h"

namespace inspect {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Outcome {
  int code;
  std::string out, err;
};

Outcome Main(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = InspectMain(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(InspectOptionsTest, ParsesCommandFileAndOptionsInAnyOrder) {
  struct Case {
    std::vector<std::string> args;
    InspectOptions want;
  };
  const Case cases[] = {
      {{"frames", "a.rtcm3"}, {"frames", "a.rtcm3", "", false}},
      {{"epochs", "a.rtcm3", "-rtcm-start", "2024-03-13"},
       {"epochs", "a.rtcm3", "2024-03-13", false}},
      {{"epochs", "--rtcm-start=2024-03-13", "a.rtcm3"},
       {"epochs", "a.rtcm3", "2024-03-13", false}},
      {{"report", "-json", "a.rtcm3", "--rtcm-start", "x"}, {"report", "a.rtcm3", "x", true}},
      {{"report", "a.rtcm3", "--json"}, {"report", "a.rtcm3", "", true}},
      {{"report", "--", "-a.rtcm3"}, {"report", "-a.rtcm3", "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::ostringstream err;
    const ParsedArgs p = ParseInspectArgs(c.args, err);
    EXPECT_EQ(p.exit_code, -1);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(p.opts.command, c.want.command);
    EXPECT_EQ(p.opts.file, c.want.file);
    EXPECT_EQ(p.opts.rtcm_start, c.want.rtcm_start);
    EXPECT_EQ(p.opts.json, c.want.json);
  }
}

TEST(InspectOptionsTest, UsageErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* first_line;  // of standard error
  };
  const Case cases[] = {
      {{}, 2, "rtcm-inspect: no command given"},
      {{"-h"}, 0, "Usage: rtcm-inspect COMMAND FILE [options]"},
      {{"--help"}, 0, "Usage: rtcm-inspect COMMAND FILE [options]"},
      {{"report", "-h"}, 0, "Usage: rtcm-inspect COMMAND FILE [options]"},
      {{"-x"}, 2, "flag provided but not defined: -x"},
      {{"dump", "a.rtcm3"}, 2, "rtcm-inspect: unknown command \"dump\""},
      {{"frames"}, 2, "rtcm-inspect: frames: no FILE given"},
      {{"frames", "a", "b"}, 2, "rtcm-inspect: frames: one FILE only, unexpected \"b\""},
      {{"frames", "a", "-json"}, 2, "flag provided but not defined: -json"},
      {{"epochs", "a", "-json"}, 2, "flag provided but not defined: -json"},
      {{"report", "a", "-rtcm-start"}, 2, "flag needs an argument: -rtcm-start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome o = Main(c.args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, StartsWith(std::string(c.first_line) + "\n"));
    EXPECT_THAT(o.err, HasSubstr("Commands:\n  frames FILE\n"));
    EXPECT_THAT(o.err, HasSubstr("  -rtcm-start TIME\n"));
  }
}

TEST(InspectMainTest, UnreadableFilesFailWithAMessage) {
  const support::TempDir dir("inspect_cli");
  for (const std::string cmd : {"frames", "epochs", "report"}) {
    SCOPED_TRACE(cmd);
    const Outcome missing = Main({cmd, (dir.path() / "none.rtcm3").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_THAT(missing.err, StartsWith("rtcm-inspect: cannot read "));
    EXPECT_THAT(missing.err, HasSubstr("none.rtcm3: No such file or directory\n"));
    const Outcome directory = Main({cmd, dir.path().string()});
    EXPECT_EQ(directory.code, 1);
    EXPECT_EQ(directory.out, "");
    EXPECT_THAT(directory.err, HasSubstr(": is a directory\n"));
  }
}

TEST(InspectMainTest, EachCommandRunsOnAFile) {
  const support::TempDir dir("inspect_cli");
  const fs::path file = dir.path() / "two.rtcm3";
  {
    Stream s;
    s.Station(1005, 100, 1, 2, 3).Epoch(Tow(0)).Epoch(Tow(1));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.Bytes().data()),
               static_cast<std::streamsize>(s.Bytes().size()));
  }
  const Outcome frames = Main({"frames", file.string()});
  EXPECT_EQ(frames.code, 0);
  EXPECT_EQ(frames.err, "");
  EXPECT_THAT(frames.out, HasSubstr("frames: 3, 3 with a good CRC, 0 with a bad one\n"));
  const Outcome epochs = Main({"epochs", file.string(), "-rtcm-start", "2024-03-13 00:00:00"});
  EXPECT_EQ(epochs.code, 0);
  EXPECT_THAT(epochs.out, StartsWith("> 2024-03-13 08:00:00 station 100: 1 satellites, GPS 1\n"));
  EXPECT_THAT(epochs.out, HasSubstr("\nepochs: 2\n"));
  const Outcome report = Main({"report", "--rtcm-start=20240313", file.string()});
  EXPECT_EQ(report.code, 0);
  EXPECT_THAT(report.out, HasSubstr("first 2024-03-13 08:00:00, last 2024-03-13 08:00:01"));
  const Outcome json = Main({"report", file.string(), "-json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_THAT(json.out, StartsWith("{\n  \"file\": "));
}

TEST(InspectMainTest, ResolvesStartTimesAsTheAnalyzerDoes) {
  const base::Time now = base::Time::Date(2024, 3, 20, 1, 2, 3, 0, base::Zone::kUTC);
  EXPECT_EQ(StartTimeFromText("", now), now);
  EXPECT_EQ(StartTimeFromText("2024-03-13", now),
            base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC));
  EXPECT_TRUE(StartTimeFromText("not a time", now).IsZero());
}

}  // namespace
}  // namespace inspect
