#include "qc/thresholds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspect/fixture.h"

namespace qc {
namespace {

using ::inspect::Stream;
using ::inspect::Tow;
using ::testing::HasSubstr;

TEST(FigureNamesTest, EveryFigureHasOneUniqueNameInEnumOrder) {
  for (size_t i = 0; i < kFigureCount; ++i) {
    const FigureInfo& info = kFigureInfo[i];
    SCOPED_TRACE(std::string(info.name));
    EXPECT_EQ(static_cast<size_t>(info.figure), i);
    EXPECT_EQ(FigureByName(info.name), info.figure);
    EXPECT_FALSE(info.meaning.empty());
  }
  EXPECT_EQ(FigureByName("Completeness"), std::nullopt);
  EXPECT_EQ(FigureByName(""), std::nullopt);
}

TEST(ParseConditionsTest, ReadsComparisonsAndMissingMessages) {
  struct Case {
    std::string text;
    std::vector<std::string> want;  // each condition: text, and its parts as read
  };
  const Case cases[] = {
      {"completeness<99.5", {"completeness<99.5 completeness < 99.5"}},
      {"gaps>0", {"gaps>0 gaps > 0"}},
      {"interval!=1", {"interval!=1 interval != 1"}},
      {" crc-failures >= 10 ", {"crc-failures>=10 crc-failures >= 10"}},
      {"epochs<=3600", {"epochs<=3600 epochs <= 3600"}},
      {"station-changes=0", {"station-changes=0 station-changes == 0"}},
      {"slips-per-hour==50", {"slips-per-hour==50 slips-per-hour == 50"}},
      {"cnr-gps<-1e1", {"cnr-gps<-1e1 cnr-gps < -10"}},
      {"missing:1005,1033", {"missing:1005,1033 missing 1005 1033"}},
      {"missing:1005,1033,gaps>0,missing:1230",
       {"missing:1005,1033 missing 1005 1033", "gaps>0 gaps > 0", "missing:1230 missing 1230"}},
      {"missing:1005|1006,1033", {"missing:1005|1006,1033 missing 1005|1006 1033"}},
      {"gaps>0, completeness<99", {"gaps>0 gaps > 0", "completeness<99 completeness < 99"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [conds, err] = ParseConditions(c.text);
    ASSERT_TRUE(err.Ok()) << err.Message();
    std::vector<std::string> got;
    for (const Condition& cond : conds) {
      std::string s = cond.text;
      if (!cond.missing.empty()) {
        s += " missing";
        for (const Alternatives& alt : cond.missing) {
          s += ' ';
          s += AlternativesText(alt);
        }
      } else {
        constexpr const char* kOpText[] = {"<", "<=", ">", ">=", "==", "!="};
        std::string v = std::to_string(cond.value);
        v.erase(v.find_last_not_of('0') + 1);
        if (v.back() == '.') v.pop_back();
        s.append(" ").append(FigureName(cond.figure)).append(" ");
        s.append(kOpText[static_cast<int>(cond.op)]).append(" ").append(v);
      }
      got.push_back(s);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(ParseConditionsTest, ErrorsNameTheBadPart) {
  struct Case {
    std::string text;
    std::vector<std::string> want;  // in the message
  };
  const Case cases[] = {
      {"", {"no condition given"}},
      {"gaps", {"\"gaps\"", "expected NAME<NUMBER"}},
      {"gap>0", {"\"gap>0\"", "unknown figure \"gap\"", "completeness", "slips-per-hour"}},
      {"gaps>0,bogus<1", {"\"bogus<1\"", "unknown figure \"bogus\""}},
      {"<5", {"\"<5\"", "no figure name"}},
      {"gaps>", {"\"gaps>\"", "a number expected after \">\""}},
      {"gaps>x", {"a number expected after \">\""}},
      {"gaps>1x", {"a number expected"}},
      {"gaps>inf", {"a number expected"}},
      {"gaps=>1", {"a number expected after \"=\""}},
      {"gaps!1", {"unknown comparison"}},
      {"gaps>0,,epochs<1", {"an empty condition"}},
      {"gaps>0,", {"an empty condition"}},
      {"missing:", {"\"missing:\"", "a message number"}},
      {"missing:10x5", {"a message number"}},
      {"missing:4096", {"0 to 4095"}},
      {"missing:1005,x", {"\"x\"", "expected NAME<NUMBER"}},
      {"missing:1005|", {"a message number"}},
      {"missing:|1005", {"a message number"}},
      {"missing:1005,|1006", {"\"|1006\""}},
      {"1005", {"\"1005\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [conds, err] = ParseConditions(c.text);
    ASSERT_FALSE(err.Ok());
    EXPECT_TRUE(conds.empty());
    for (const std::string& w : c.want) EXPECT_THAT(err.Message(), HasSubstr(w));
  }
}

TEST(MetConditionsTest, ListsTheConditionsMetWithTheirValues) {
  Figures f;
  f.Set(Figure::kCompleteness, 98.25);
  f.Set(Figure::kGaps, 0);
  f.Set(Figure::kInterval, 1);
  f.Set(Figure::kCrcFailures, 10);
  f.SetMessageSeen(1005);
  // kCnrGps stays unset: nothing to compare.
  struct Case {
    std::string conds;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"completeness<99.5", {"completeness<99.5 (completeness 98.25)"}},
      {"completeness<98.25", {}},
      {"completeness<=98.25", {"completeness<=98.25 (completeness 98.25)"}},
      {"gaps>0", {}},
      {"gaps>=0", {"gaps>=0 (gaps 0)"}},
      {"interval!=1", {}},
      {"interval!=15", {"interval!=15 (interval 1)"}},
      {"interval=1", {"interval=1 (interval 1)"}},
      {"crc-failures>10", {}},
      {"crc-failures>9.5", {"crc-failures>9.5 (crc-failures 10)"}},
      {"cnr-gps<100", {}},
      {"missing:1005", {}},
      {"missing:1005,1033,1230", {"missing:1005,1033,1230 (1033, 1230 not seen)"}},
      // Either of a group will do.
      {"missing:1006|1005", {}},
      {"missing:1006|1033", {"missing:1006|1033 (1006|1033 not seen)"}},
      {"missing:1033|1230|1006,1005", {"missing:1033|1230|1006,1005 (1033|1230|1006 not seen)"}},
      {"gaps>=0,completeness<99,missing:1033",
       {"gaps>=0 (gaps 0)", "completeness<99 (completeness 98.25)",
        "missing:1033 (1033 not seen)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conds);
    const auto [conds, err] = ParseConditions(c.conds);
    ASSERT_TRUE(err.Ok()) << err.Message();
    const std::vector<Met> met = MetConditions(conds, f);
    std::vector<std::string> got;
    for (const Met& m : met) got.push_back(m.Text());
    EXPECT_EQ(got, c.want);
    // The one-line form every writer uses.
    std::string joined;
    for (const std::string& t : c.want) joined += (joined.empty() ? "" : " / ") + t;
    EXPECT_EQ(MetText(met, " / "), joined);
  }
}

base::Time RefTime() {
  return base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC);
}

// One GPS epoch with satellite 5 on signal 2 at CNR 45 and satellite 7 on signal 3 at
// CNR 30.
support::ByteVec TwoSignalEpoch(uint32_t tow_ms) {
  support::MsmHeaderFields h;
  h.msg_id = support::MsmMsgId(gnss::NaviSysGPS, 4);
  h.station_id = 100;
  h.epoch_time = support::EpochTimeField(gnss::NaviSysGPS, tow_ms);
  std::vector<support::SatObservation> sats;
  for (const auto& [sat, sig, cnr] : {std::tuple{5, 2, 45.0}, std::tuple{7, 3, 30.0}}) {
    support::SignalObservation s;
    s.sig = static_cast<uint8_t>(sig);
    s.pseudorange_m = 21000000.5;
    s.phase_range_m = 21000000.25;
    s.cnr_dbhz = cnr;
    support::SatObservation o;
    o.sat = static_cast<uint8_t>(sat);
    o.rough_range_m = 21000000;
    o.signals = {s};
    sats.push_back(o);
  }
  return support::EncodeMsm4(support::Msm4FromObservations(h, sats));
}

TEST(FiguresOfTest, MapsTheReportsFigures) {
  Stream s;
  s.Station(1005, 100, 1, 2, 3);
  s.Epoch(Tow(0)).Epoch(Tow(1)).Epoch(Tow(2));
  s.BadCrc(support::EncodeStation({}));
  s.Station(1005, 101, 1, 2, 3);
  s.Frame(TwoSignalEpoch(Tow(5)));  // two epochs missing before it
  s.Epoch(Tow(5));                  // a duplicate
  ReportAccumulator acc(RefTime());
  acc.Input(s.Bytes());
  const Report r = acc.Finish();
  const Figures f = FiguresOf(r);

  struct Case {
    Figure fig;
    double want;
  };
  const Case cases[] = {
      {Figure::kBytes, static_cast<double>(s.Bytes().size())},
      {Figure::kEpochs, 5},
      {Figure::kInterval, 1},
      {Figure::kSpan, 5},
      {Figure::kCompleteness, 4 * 100.0 / 6},
      {Figure::kMissingEpochs, 2},
      {Figure::kGaps, 1},
      {Figure::kDuplicates, 1},
      {Figure::kBackwardSteps, 0},
      {Figure::kStations, 2},
      {Figure::kStationChanges, 1},
      {Figure::kCrcFailures, 1},
      {Figure::kUndecodable, 0},
      {Figure::kOutsideBytes, 0},
      {Figure::kSatellites, 2},
      // Weighted by cells over both signals, (45 * 5 + 30) / 6, not the mean of the means.
      {Figure::kCnrGps, 42.5},
      {Figure::kCnrMean, 42.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FigureName(c.fig)));
    ASSERT_TRUE(f.Get(c.fig).has_value());
    EXPECT_NEAR(*f.Get(c.fig), c.want, 0.01);
  }
  EXPECT_FALSE(f.Get(Figure::kCnrGlonass).has_value());
  EXPECT_TRUE(f.MessageSeen(1005));
  EXPECT_TRUE(f.MessageSeen(1074));
  EXPECT_FALSE(f.MessageSeen(1033));

  // Slips per hour over every signal: the slips over the time tracked on all of them.
  int64_t slips = 0;
  double tracked_s = 0;
  for (const SystemSignalStats& g : r.systems[gnss::NaviSysGPS - 1].signals) {
    slips += g.stats.slips;
    tracked_s += g.stats.tracked_s;
  }
  ASSERT_GT(tracked_s, 0);
  EXPECT_EQ(*f.Get(Figure::kSlips), static_cast<double>(slips));
  EXPECT_DOUBLE_EQ(*f.Get(Figure::kSlipsPerHour), static_cast<double>(slips) * 3600 / tracked_s);
}

TEST(FiguresOfTest, EmptyRecordingHasNoMeanCnrAndMeetsNoCnrCondition) {
  ReportAccumulator acc(RefTime());
  const Figures f = FiguresOf(acc.Finish());
  EXPECT_EQ(f.Get(Figure::kEpochs), 0.0);
  EXPECT_EQ(f.Get(Figure::kSlipsPerHour), 0.0);
  EXPECT_FALSE(f.Get(Figure::kCnrMean).has_value());
  const auto [conds, err] = ParseConditions("cnr-mean<30,epochs<1,missing:1005");
  ASSERT_TRUE(err.Ok());
  std::vector<std::string> got;
  for (const Met& m : MetConditions(conds, f)) got.push_back(m.condition->text);
  EXPECT_EQ(got, (std::vector<std::string>{"epochs<1", "missing:1005"}));
}

// A report's met condition outranks a file that could not be read; watch's failure
// outranks a met condition.
TEST(ExitStatusTest, EachRunKindRanksAMetConditionAndAFailureItsOwnWay) {
  struct Case {
    bool met;
    bool failed;
    ExitStatus report;
    ExitStatus watch;
  } cases[] = {
      {false, false, kExitOk, kExitOk},
      {true, false, kExitConditionMet, kExitConditionMet},
      {false, true, kExitFailed, kExitFailed},
      {true, true, kExitConditionMet, kExitFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "met " << c.met << " failed " << c.failed);
    EXPECT_EQ(ReportExitStatus(c.met, c.failed), c.report);
    EXPECT_EQ(WatchExitStatus(c.met, c.failed), c.watch);
  }
}

}  // namespace
}  // namespace qc
