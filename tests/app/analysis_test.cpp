#include "app/analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/analyzer_run.h"
#include "base/sprintf.h"
#include "logging/logger.h"
#include "recording.h"
#include "support/capture_logger.h"
#include "support/temp_dir.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Tuesday 2024-03-05 06:00:00 GPS time is 2 days and 6 hours into its GPS week.
constexpr uint32_t kTow = (2 * 86400 + 6 * 3600) * 1000;
const base::Time kStart = base::Time::Date(2024, 3, 5, 0, 0, 0, 0, base::Zone::kUTC);

// A station in Oregon whose geodetic position was worked out independently.
constexpr int64_t kX = -23860727310, kY = -39221925049, kZ = 44143634131;
constexpr const char* kPosi = "-2386072.7310 -3922192.5049 4414363.4131";
constexpr const char* kBlh = "(blh:44.068810842 -121.314314048 1114.390)";

struct Outcome {
  std::string summary;
  std::vector<std::string> debug;   // DEBUG records of type Quorvex, in order
  std::vector<std::string> errors;  // ERROR records
};

Outcome Analyse(const support::ByteVec& bytes, size_t block = 4096) {
  auto log = support::CaptureLogger::Install();
  Outcome run;
  {
    Analysis a(kStart);
    for (size_t i = 0; i < bytes.size(); i += block) {
      a.Input(std::span<const uint8_t>(bytes).subspan(i, std::min(block, bytes.size() - i)));
    }
    run.summary = a.Finish();
  }
  int infos = 0;
  for (const auto& r : log->Records()) {
    if (r.level == logging::LevelDebug && r.type == "Quorvex") run.debug.push_back(r.msg);
    if (r.level == logging::LevelError) run.errors.push_back(r.msg);
    if (r.level == logging::LevelInfo) {
      ++infos;
      EXPECT_EQ(r.type, "Quorvex");
      EXPECT_EQ(r.msg, run.summary);
    }
  }
  EXPECT_EQ(infos, 1) << "exactly one summary record";
  logging::SetLogger(std::make_shared<logging::DefaultLogger>());
  return run;
}

TEST(AnalysisTest, CleanRecordingHasEmptyAnomalyText) {
  Recording rec;
  rec.Station(2024, kX, kY, kZ).Descriptor();
  for (uint32_t s = 0; s < 3; ++s) rec.Epoch(kTow + s * 1000);
  const Outcome run = Analyse(rec.Bytes());
  EXPECT_EQ(run.summary,
            base::Sprintf("开始历元:2024-03-05 06:00:00, 结束历元:2024-03-05 06:00:02, "
                          "共:2(秒), 历元总数:3, 最后基站信息:2024, %s %s\n异常信息:",
                          kPosi, kBlh));
  EXPECT_TRUE(run.debug.empty());
}

TEST(AnalysisTest, OneEpochHasZeroSpan) {
  const Outcome run =
      Analyse(Recording().Station(2024, kX, kY, kZ).Descriptor().Epoch(kTow + 500).Bytes());
  EXPECT_THAT(run.summary,
              HasSubstr("开始历元:2024-03-05 06:00:00.5, 结束历元:2024-03-05 06:00:00.5, "
                        "共:0(秒), 历元总数:1,"));
}

TEST(AnalysisTest, EveryStepOtherThanOneSecondIsADiscontinuity) {
  struct Case {
    const char* name;
    std::vector<uint32_t> tows;  // ms after kTow
    std::vector<std::string> debug;
  };
  const Case cases[] = {
      {"two epochs per second",
       {0, 500, 1000},
       {"历元不连续,当前历元:2024-03-05 06:00:00.5, 上一个历元:2024-03-05 06:00:00",
        "历元不连续,当前历元:2024-03-05 06:00:01, 上一个历元:2024-03-05 06:00:00.5"}},
      {"same time twice",
       {0, 0},
       {"历元不连续,当前历元:2024-03-05 06:00:00, 上一个历元:2024-03-05 06:00:00"}},
      {"two seconds",
       {0, 2000},
       {"历元不连续,当前历元:2024-03-05 06:00:02, 上一个历元:2024-03-05 06:00:00"}},
      {"backwards",
       {1000, 0},
       {"历元不连续,当前历元:2024-03-05 06:00:00, 上一个历元:2024-03-05 06:00:01"}},
      {"one second apart", {0, 1000, 2000}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording rec;
    rec.Station(2024, kX, kY, kZ).Descriptor();
    for (uint32_t t : c.tows) rec.Epoch(kTow + t);
    const Outcome run = Analyse(rec.Bytes());
    EXPECT_EQ(run.debug, c.debug);
    const std::string want =
        c.debug.empty() ? "异常信息:" : base::Sprintf("异常信息:历元不连续次数:%d", c.debug.size());
    EXPECT_TRUE(run.summary.ends_with(want)) << run.summary;
  }
}

TEST(AnalysisTest, StationChangesAreCountedAndLogged) {
  struct Case {
    const char* name;
    Recording rec;
    std::vector<std::string> debug;
  };
  const std::string p0 = kPosi;
  const Case cases[] = {
      {"first station is no change", Recording().Station(2024, kX, kY, kZ), {}},
      {"1006 repeating the 1005 is no change",
       Recording().Station(2024, kX, kY, kZ).Station(2024, kX, kY, kZ, 1006),
       {}},
      {"same position, new id",
       Recording().Station(2024, kX, kY, kZ).Station(7, kX, kY, kZ),
       {"基站发生改变2024[" + p0 + "]->7[" + p0 + "]"}},
      {"0.1 mm apart",
       Recording().Station(2024, kX, kY, kZ).Station(2024, kX + 1, kY, kZ),
       {"基站发生改变2024[" + p0 + "]->2024[-2386072.7309 -3922192.5049 4414363.4131]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording rec = c.rec;
    rec.Descriptor().Epoch(kTow);
    const Outcome run = Analyse(rec.Bytes());
    EXPECT_EQ(run.debug, c.debug);
    if (c.debug.empty()) {
      EXPECT_TRUE(run.summary.ends_with("异常信息:")) << run.summary;
    } else {
      EXPECT_TRUE(run.summary.ends_with("异常信息:基站信息变化次数:1")) << run.summary;
    }
  }
}

TEST(AnalysisTest, AnomalyPiecesComeInOrderSeparatedByCommas) {
  Recording rec;
  rec.Station(2024, kX, kY, kZ).Station(2025, kX, kY, kZ);       // one change, no 1033
  for (uint32_t t : {0, 2000, 4000, 6000}) rec.Epoch(kTow + t);  // three discontinuities
  EXPECT_TRUE(
      Analyse(rec.Bytes())
          .summary.ends_with("\n异常信息:历元不连续次数:3,基站信息变化次数:1,缺少1033信息"));
}

TEST(AnalysisTest, WithoutStationTheSummaryHasZeros) {
  const Outcome run = Analyse(Recording().Epoch(kTow).Bytes());
  EXPECT_EQ(run.summary,
            "开始历元:2024-03-05 06:00:00, 结束历元:2024-03-05 06:00:00, 共:0(秒), 历元总数:1, "
            "最后基站信息:0,  (blh:0.000000000 0.000000000 0.000)\n"
            "异常信息:缺少1005位置信息,缺少1033信息");
}

TEST(AnalysisTest, WithoutEpochsOnlyTheAnomalyRecordIsWritten) {
  EXPECT_EQ(Analyse(Recording().Station(2024, kX, kY, kZ).Descriptor().Bytes()).summary,
            "异常信息:缺失观测值");
  EXPECT_EQ(Analyse({}).summary, "异常信息:缺少1005位置信息,缺少1033信息,缺失观测值");
}

TEST(AnalysisTest, AnEpochLeftOpenAtTheEndIsNotCounted) {
  Recording rec;
  rec.Station(2024, kX, kY, kZ).Descriptor().Epoch(kTow).Epoch(kTow + 1000, gnss::NaviSysGPS, true);
  EXPECT_THAT(Analyse(rec.Bytes()).summary, HasSubstr("历元总数:1,"));
}

TEST(AnalysisTest, FramesWithABadCrcCountForNothing) {
  support::ByteVec station = Recording().Station(7, kX, kY, kZ).Bytes();
  station[10] ^= 0x01;  // a payload bit: the CRC no longer matches
  support::ByteVec descriptor = Recording().Descriptor().Bytes();
  descriptor.back() ^= 0x80;
  Recording rec;
  rec.Add(station).Add(descriptor).Epoch(kTow);
  EXPECT_THAT(Analyse(rec.Bytes()).summary, HasSubstr("异常信息:缺少1005位置信息,缺少1033信息"));
}

TEST(AnalysisTest, AShortStationMessageLeavesTheRunStateAlone) {
  // A 1005 whose payload stops 16 bits short of its 152: with the frame's three CRC
  // bytes taken as data it would decode, and it must not.
  support::BitWriter body;
  body.U(2024, 12).U(0, 6).U(0, 4).I(kX + 5, 38).U(0, 1).U(0, 1).I(kY, 38).U(0, 2).U(0, 22);
  const support::ByteVec shortened = support::Frame(support::EncodeRaw(1005, body));
  ASSERT_EQ(shortened.size(), 3u + 17u + 3u);
  Recording rec;
  rec.Station(2024, kX, kY, kZ).Add(shortened).Descriptor().Epoch(kTow);
  const Outcome run = Analyse(rec.Bytes());
  EXPECT_TRUE(run.debug.empty());
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_THAT(run.errors[0], HasSubstr("解码rtcm,msm出现了异常:"));
  EXPECT_THAT(run.summary, HasSubstr(base::Sprintf("最后基站信息:2024, %s %s", kPosi, kBlh)));
  EXPECT_TRUE(run.summary.ends_with("异常信息:"));
}

TEST(AnalysisTest, BlockBoundariesDoNotMatter) {
  Recording rec;
  rec.Station(2024, kX, kY, kZ).Descriptor();
  for (uint32_t s = 0; s < 5; ++s) rec.Epoch(kTow + s * 1000, gnss::NaviSysGLO);
  const std::string whole = Analyse(rec.Bytes()).summary;
  for (size_t block : {1, 7, 100}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(Analyse(rec.Bytes(), block).summary, whole);
  }
}

TEST(StartTimeFromOptionsTest, EmptyMeansNowAndBadTextMeansZero) {
  const base::Time now = base::Time::Now();
  EXPECT_TRUE(StartTimeFromOptions({.rtcmfile = "", .rtcm_start = ""}, now).Equal(now));
  EXPECT_TRUE(StartTimeFromOptions({.rtcmfile = "", .rtcm_start = "2024-03-05 06:07:08"}, now)
                  .Equal(base::Time::Date(2024, 3, 5, 6, 7, 8, 0, base::Zone::kUTC)));
  EXPECT_TRUE(StartTimeFromOptions({.rtcmfile = "", .rtcm_start = "yesterday"}, now).IsZero());
}

TEST(RunAnalysisTest, AFileThatCannotBeReadIsNamedInAnErrorBeforeTheSummary) {
  support::TempDir dir("run-analysis");
  support::WriteFile(dir / "empty.rtcm3", "");
  std::filesystem::create_directories(dir.path() / "a-directory");
  struct Case {
    std::string file;
    std::string error;  // the ERROR record's message; empty: none
  };
  const Case cases[] = {
      {dir / "missing.rtcm3",
       "rtcmfile: open " + (dir / "missing.rtcm3") + ": No such file or directory"},
      {dir / "a-directory", "rtcmfile: read " + (dir / "a-directory") + ": Is a directory"},
      {dir / "empty.rtcm3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto log = support::CaptureLogger::Install();
    base::Error read_err;
    const std::string msg = RunAnalysis({.rtcmfile = c.file, .rtcm_start = ""}, &read_err);
    const auto records = log->Records();
    logging::SetLogger(std::make_shared<logging::DefaultLogger>());
    EXPECT_EQ(msg, "异常信息:缺少1005位置信息,缺少1033信息,缺失观测值");
    EXPECT_EQ(read_err.Message(), c.error.empty() ? "" : c.error.substr(strlen("rtcmfile: ")));
    ASSERT_EQ(records.size(), c.error.empty() ? 1u : 2u);
    if (!c.error.empty()) {
      EXPECT_EQ(records[0].level, logging::LevelError);
      EXPECT_EQ(records[0].type, "Quorvex");
      EXPECT_EQ(records[0].msg, c.error);
    }
    EXPECT_EQ(records.back().level, logging::LevelInfo);
    EXPECT_EQ(records.back().msg, msg);
  }
}

}  // namespace
}  // namespace app
