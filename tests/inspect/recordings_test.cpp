// Every command over every real recording and the bundled sample: each runs, and the
// three agree with each other and with the analyzer's own count of epochs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "gnss/yobs_rtcm_decoder.h"
#include "inspect/reference_time.h"
#include "qc/report.h"
#include "report/epoch_listing.h"
#include "report/frame_listing.h"
#include "report/json.h"
#include "support/capture_logger.h"
#include "support/temp_dir.h"

namespace inspect {
namespace {

namespace fs = std::filesystem;
using qc::FrameCounts;
using qc::Report;
using qc::ReportAccumulator;
using report::EpochLister;
using report::FrameLister;

base::Time RefTime(const std::string& text) {
  const std::optional<GivenStart> start = ParseStart(text);
  EXPECT_TRUE(start.has_value()) << text;
  return start ? start->For(base::Time(), base::Time()) : base::Time();
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The reference times of the data folder's README; the sample's from the project README.
const std::map<std::string, std::string>& RefTimes() {
  static const std::map<std::string, std::string> m = {
      {"gmsd7_20121014.rtcm3", "2012-10-14 00:00:00"},
      {"stfu7_20160406.rtcm3", "2016-04-06 20:00:00"},
      {"zedf9t_20191017.rtcm3", "2019-10-17 08:00:00"},
      {"zedf9p_20220524.rtcm3", "2022-05-24 23:00:00"},
      {"zedf9r_msm5_20250411.rtcm3", "2025-04-11 23:00:00"},
      {"uscl_allmsm_20240313.rtcm3", "2024-03-13 16:00:00"},
      {"ntrip_msm5_20230216.rtcm3", "2023-02-16 11:00:00"},
      {"mixed_20220215.rtcm3", "2022-02-15 08:00:00"},
      {"mixed_badcrc_20220215.rtcm3", "2022-02-15 08:00:00"},
      {"twosrc_20220215.rtcm3", "2022-02-15 08:00:00"},
      {"f9p_msm7_20190412.rtcm3", "2019-04-12 01:00:00"},
      {"f9p_msm4_20190412.rtcm3", "2019-04-12 01:00:00"},
      {"javad_msm4_20110115.rtcm3", "2011-01-15 02:00:00"},
      {"rt17_msm7_15s_20140706.rtcm3", "2014-07-06 08:00:00"},
      {"sample.rtcm3", "2024-03-13 00:00:00"},
  };
  return m;
}

// Bytes not inside a good frame, as the data folder's README counts them.
const std::map<std::string, int64_t>& NotInGoodFrames() {
  static const std::map<std::string, int64_t> m = {
      {"gmsd7_20121014.rtcm3", 302},
      {"zedf9t_20191017.rtcm3", 8496},
      {"zedf9p_20220524.rtcm3", 4469},
  };
  return m;
}

void CheckRecording(const fs::path& path) {
  SCOPED_TRACE(path.filename().string());
  const std::string name = path.filename().string();
  ASSERT_TRUE(RefTimes().count(name)) << "no reference time for " << name;
  const base::Time ref = RefTime(RefTimes().at(name));
  ASSERT_FALSE(ref.IsZero());
  const std::vector<uint8_t> bytes = ReadAll(path);
  ASSERT_FALSE(bytes.empty());

  std::ostringstream frames_out, epochs_out;
  FrameLister frames(frames_out);
  EpochLister epochs(ref, epochs_out);
  ReportAccumulator acc(ref);
  app::Analysis analysis(ref);  // its debug records go to the capture logger
  frames.Input(bytes);
  epochs.Input(bytes);
  acc.Input(bytes);
  analysis.Input(bytes);
  const FrameCounts fc = frames.Finish();
  const int64_t n_epochs = epochs.Finish();
  const Report r = acc.Finish();

  // The three commands and the analyzer see the same frames and epochs.
  EXPECT_EQ(fc.good, r.good_frames);
  EXPECT_EQ(fc.bad, r.bad_frames);
  EXPECT_EQ(fc.good_bytes, r.good_bytes);
  EXPECT_EQ(fc.bad_bytes, r.bad_bytes);
  EXPECT_EQ(fc.total_bytes, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(r.total_bytes, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(n_epochs, r.epochs.count);
  // The analyzer assembles MSM4/MSM7 only: it agrees where nothing else is sent.
  bool other_kinds = false;
  for (const qc::MessageStats& m : r.messages) {
    const uint32_t kind = gnss::RtcmObsKind(m.msg_id);
    other_kinds |= m.count > 0 && kind != 0 && (kind & gnss::kObsMsm4And7) == 0;
  }
  if (!other_kinds) {
    EXPECT_EQ(analysis.EpochCount(), r.epochs.count);
  }
  int64_t listed = 0;
  std::istringstream lines(epochs_out.str());
  for (std::string l; std::getline(lines, l);) listed += l.rfind("> ", 0) == 0;
  EXPECT_EQ(listed, r.epochs.count + (r.open_at_end ? 1 : 0));

  // Sane figures.
  int64_t hist = 0;
  for (const qc::MessageStats& m : r.messages) hist += m.count;
  EXPECT_EQ(hist, r.good_frames);
  EXPECT_GT(r.good_frames, 0);
  EXPECT_GE(r.OutsideBytes(), 0);
  if (NotInGoodFrames().count(name)) {
    EXPECT_EQ(r.OutsideBytes() + r.bad_bytes, NotInGoodFrames().at(name));
  }
  const qc::EpochSeries& e = r.epochs;
  if (e.count > 0) {
    // Figures that cannot contradict each other.
    EXPECT_GE(e.expected, 1);
    EXPECT_LE(e.received, e.expected);
    EXPECT_EQ(e.missing, e.expected - e.received);
    EXPECT_EQ(e.received + e.duplicates.count + e.off_grid, e.count);
    EXPECT_EQ(e.completeness_pct == 100, e.missing == 0);
    EXPECT_FALSE(e.last.Before(e.first) && e.backward.count == 0);
    for (const auto& sys : r.systems) {
      EXPECT_LE(sys.epochs, e.count);
      for (const auto& sig : sys.signals) {
        EXPECT_LE(sig.stats.pseudorange, sig.stats.cells);
        EXPECT_LE(sig.stats.phase, sig.stats.cells);
        EXPECT_LE(sig.stats.cnr_cells, sig.stats.cells);
        EXPECT_LE(sig.stats.slips, sig.stats.cells);
      }
    }
  }
  const auto doc = nlohmann::json::parse(report::ReportJson(r, name));
  EXPECT_EQ(doc["epochs"]["count"], r.epochs.count);
  EXPECT_EQ(doc["frames"]["good"], r.good_frames);
}

TEST(RecordingsTest, EveryCommandOnEveryRecording) {
  const auto log = support::CaptureLogger::Install();
  CheckRecording(fs::path(RTCM_EXAMPLES_DIR) / "sample.rtcm3");
  const fs::path dir = RTCM_SHARED_DATA_DIR;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".rtcm3") continue;
    ++files;
    CheckRecording(entry.path());
  }
  EXPECT_EQ(files, 14);
}

// The sample written three times over: the copies are duplicates and steps back, and
// completeness stays that of one copy.
TEST(RecordingsTest, CopiesOfARecordingAreNotMoreEpochs) {
  const std::vector<uint8_t> one = ReadAll(fs::path(RTCM_EXAMPLES_DIR) / "sample.rtcm3");
  ASSERT_FALSE(one.empty());
  const auto run = [](const std::vector<uint8_t>& bytes) {
    ReportAccumulator acc(RefTime("2024-03-13 00:00:00"));
    acc.Input(bytes);
    return acc.Finish();
  };
  std::vector<uint8_t> three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), one.begin(), one.end());
  const Report a = run(one), b = run(three);
  ASSERT_GT(a.epochs.count, 1);
  EXPECT_EQ(b.epochs.count, 3 * a.epochs.count);
  EXPECT_EQ(b.epochs.expected, a.epochs.expected);
  EXPECT_EQ(b.epochs.received, a.epochs.received);
  EXPECT_EQ(b.epochs.completeness_pct, a.epochs.completeness_pct);
  EXPECT_EQ(b.epochs.duplicates.count, 2 * a.epochs.count);
  EXPECT_EQ(b.epochs.backward.count, 2);
  EXPECT_EQ(b.epochs.gaps.size(), a.epochs.gaps.size());
}

// What the report finds in recordings whose content the data folder's README describes.
TEST(RecordingsTest, ReportMatchesWhatTheRecordingsAreKnownToHold) {
  const fs::path dir = RTCM_SHARED_DATA_DIR;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;
  const auto run = [&](const std::string& name) {
    ReportAccumulator acc(RefTime(RefTimes().at(name)));
    acc.Input(ReadAll(dir / name));
    return acc.Finish();
  };
  {
    const Report r = run("rt17_msm7_15s_20140706.rtcm3");
    EXPECT_EQ(r.epochs.count, 132);
    EXPECT_EQ(r.epochs.interval, 15 * base::kSecond);
    EXPECT_EQ(r.epochs.expected, 132);
    EXPECT_EQ(r.epochs.received, 132);
    EXPECT_TRUE(r.epochs.gaps.empty());
    EXPECT_TRUE(r.epochs.irregular.empty());
  }
  {
    const Report r = run("f9p_msm7_20190412.rtcm3");
    EXPECT_EQ(r.epochs.count, 654);
    EXPECT_EQ(r.epochs.interval, base::kSecond);
    ASSERT_EQ(r.epochs.irregular.size(), 1u);
    EXPECT_EQ(r.epochs.irregular[0].step, 1001 * base::kMillisecond);
    EXPECT_EQ(r.epochs.completeness_pct, 100);
    ASSERT_EQ(r.stations.size(), 0u);
  }
  {
    const Report r = run("zedf9t_20191017.rtcm3");
    ASSERT_EQ(r.stations.size(), 1u);
    EXPECT_EQ(r.stations[0].messages, 26);
    EXPECT_EQ(r.stations[0].x, -2386072.731);
    EXPECT_EQ(r.stations[0].z, 4414363.4131);
    EXPECT_EQ(r.descriptor_messages, 0);
  }
  {
    const Report r = run("twosrc_20220215.rtcm3");
    EXPECT_EQ(r.epochs.count, 1);
    EXPECT_TRUE(r.open_at_end);
  }
  {
    const Report r = run("mixed_badcrc_20220215.rtcm3");
    EXPECT_EQ(r.bad_frames, 1);
    EXPECT_TRUE(r.stations.empty());
  }
  {
    // MSM5 only: the analyzer sees no observations, the inspector every epoch.
    const Report r = run("zedf9r_msm5_20250411.rtcm3");
    EXPECT_EQ(r.epochs.count, 30);
    EXPECT_EQ(r.MessageCount(1075), 30);
    ASSERT_EQ(r.stations.size(), 1u);
    EXPECT_EQ(r.stations[0].sta_id, 41);
    EXPECT_EQ(r.stations[0].msg_id, 1006);
    EXPECT_EQ(r.descriptor_messages, 6);
    EXPECT_FALSE(r.descriptors.empty());
  }
  {
    const Report r = run("ntrip_msm5_20230216.rtcm3");
    ASSERT_FALSE(r.descriptors.empty());
    EXPECT_NE(r.descriptors[0].d.ReceiverType.find("PIKSI"), std::string::npos)
        << r.descriptors[0].d.ReceiverType;
  }
}

Report RunWith(const Reference& ref, const std::vector<uint8_t>& bytes) {
  ReportAccumulator acc(ref);
  acc.Input(bytes);
  return acc.Finish();
}

// Copied or downloaded archives carry today's file time: the date must come from the
// stream or the name, and give the epochs the right date gives.
TEST(RecordingsTest, TheDateComesFromTheStreamOrTheName) {
  const fs::path dir = RTCM_SHARED_DATA_DIR;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;
  const auto log = support::CaptureLogger::Install();
  const support::TempDir tmp;
  const base::Time now = base::Time::Now();
  std::vector<std::string> stream_dated;
  for (const auto& [name, ref_text] : RefTimes()) {
    const fs::path path = dir / name;
    if (!fs::exists(path)) continue;
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadAll(path);
    const Report right =
        RunWith(Reference{RefTime(ref_text), qc::ReferenceSource::kGiven, "", {}}, bytes);
    // A copy without a date in its name, written now.
    const fs::path copy = tmp.path() / "recording.rtcm3";
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    const Reference copied = RecordingReference(std::nullopt, copy.string(), now);
    const Reference named = RecordingReference(std::nullopt, path.string(), now);
    const Report by_name = RunWith(named, bytes);
    EXPECT_TRUE(named.source == qc::ReferenceSource::kStream ||
                named.source == qc::ReferenceSource::kFileName)
        << qc::ReferenceSourceName(named.source);
    EXPECT_EQ(by_name.epochs.count, right.epochs.count);
    EXPECT_TRUE(by_name.epochs.first.Equal(right.epochs.first));
    EXPECT_TRUE(by_name.epochs.last.Equal(right.epochs.last));
    EXPECT_TRUE(named.findings.empty()) << named.findings[0].evidence;
    if (copied.source == qc::ReferenceSource::kStream) {
      stream_dated.push_back(name);
      const Report by_stream = RunWith(copied, bytes);
      EXPECT_EQ(by_stream.epochs.count, right.epochs.count);
      EXPECT_TRUE(by_stream.epochs.first.Equal(right.epochs.first));
      EXPECT_TRUE(copied.findings.empty());
    } else {
      EXPECT_EQ(copied.source, qc::ReferenceSource::kFileTime);
      ASSERT_EQ(copied.findings.size(), 1u);
      EXPECT_EQ(copied.findings[0].code, "date-from-mtime");
    }
  }
  // The recordings holding 1013 or ephemerides, as the data folder's README lists them.
  EXPECT_EQ(stream_dated,
            (std::vector<std::string>{"gmsd7_20121014.rtcm3", "stfu7_20160406.rtcm3",
                                      "uscl_allmsm_20240313.rtcm3", "zedf9r_msm5_20250411.rtcm3"}));
}

// The findings the recordings are known to deserve, each with its right date.
TEST(RecordingsTest, VerdictsOfTheRecordings) {
  const fs::path dir = RTCM_SHARED_DATA_DIR;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;
  const auto run = [&](const std::string& name) {
    const Reference ref{RefTime(RefTimes().at(name)), qc::ReferenceSource::kGiven, "", {}};
    return RunWith(ref, ReadAll(dir / name));
  };
  const auto find = [](const Report& r, std::string_view code) -> const qc::Finding* {
    for (const qc::Finding& f : r.verdict.findings) {
      if (f.code == code) return &f;
    }
    return nullptr;
  };
  {
    // BeiDou stamped in GPS time: 14 s off.
    const Report r = run("gmsd7_20121014.rtcm3");
    EXPECT_EQ(r.verdict.status, qc::Status::kFail);
    const qc::Finding* f = find(r, "time-tag-offset");
    ASSERT_NE(f, nullptr) << r.verdict.Codes();
    EXPECT_NE(f->sentence.find("BeiDou epochs are timed +14.000 s from GPS"), std::string::npos)
        << f->sentence;
  }
  {
    const Report r = run("zedf9p_20220524.rtcm3");
    const qc::Finding* f = find(r, "mixed-stations");
    ASSERT_NE(f, nullptr) << r.verdict.Codes();
    EXPECT_NE(f->evidence.find("station 0:"), std::string::npos) << f->evidence;
    EXPECT_NE(f->evidence.find("station 278:"), std::string::npos) << f->evidence;
  }
  {
    const Report r = run("zedf9r_msm5_20250411.rtcm3");
    ASSERT_EQ(r.stations.size(), 1u);
    EXPECT_EQ(r.stations[0].antenna_height, 0.079);
  }
  {
    // With the wrong date GLONASS falls under other leap seconds: 3 s from GPS.
    const Reference wrong{RefTime("2026-12-01 00:00:00"), qc::ReferenceSource::kGiven, "", {}};
    const Report r = RunWith(wrong, ReadAll(dir / "javad_msm4_20110115.rtcm3"));
    const qc::Finding* f = find(r, "time-tag-offset");
    ASSERT_NE(f, nullptr) << r.verdict.Codes();
    EXPECT_NE(f->sentence.find("GLONASS"), std::string::npos) << f->sentence;
    EXPECT_EQ(find(run("javad_msm4_20110115.rtcm3"), "time-tag-offset"), nullptr);
  }
  // A clean receiver log: its true findings only (no position, no descriptor), none of
  // timing, stations or dates.
  for (const std::string name : {"f9p_msm7_20190412.rtcm3", "uscl_allmsm_20240313.rtcm3"}) {
    SCOPED_TRACE(name);
    const Report r = run(name);
    for (const std::string_view code :
         {"time-tag-offset", "mixed-stations", "date-from-mtime", "date-sources-disagree",
          "duplicates", "backward-steps", "gaps", "crc-failures", "undecodable"}) {
      EXPECT_EQ(find(r, code), nullptr) << code;
    }
  }
}

}  // namespace
}  // namespace inspect
