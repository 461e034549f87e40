// The epochs command against RINEX 3 written by RTKLIB's convbin, for the recordings from
// 2017 on: the same epochs, satellites and values to the precision RINEX prints, with the
// decoder's documented differences. The listing is read back from its text.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/time_text.h"
#include "gnss/bits.h"
#include "gnss/legacy_obs.h"
#include "gnss/rawbuf_decoder.h"
#include "report/epoch_listing.h"
#include "support/convbin_crosscheck.h"
#include "support/convbin_expect.h"
#include "support/temp_dir.h"

namespace inspect {
namespace {

namespace fs = std::filesystem;
using report::EpochLister;

double Field(const std::string& line, size_t at) {
  const std::string f = line.substr(at, 14);
  return f.find_first_not_of(' ') == std::string::npos ? 0 : std::stod(f);
}

// Epochs and cells as the listing prints them; the open epoch only when asked for.
std::vector<support::OurEpoch> ParseListing(const std::string& text, bool with_open_epoch,
                                            const std::map<int64_t, support::Notes>& notes) {
  std::vector<support::OurEpoch> out;
  std::istringstream in(text);
  bool keep = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("> ", 0) == 0) {
      keep = with_open_epoch || line.find("still open") == std::string::npos;
      if (!keep) continue;
      const std::string t = line.substr(2, line.find(" station") - 2);
      out.push_back({base::TryStrToTime(t, base::Zone::kUTC, base::Time()), {}});
      continue;
    }
    const size_t c = line.find(" C ");
    if (!keep || line.size() < 3 || c == std::string::npos) continue;
    // "G05 1C C <14> L <14> D <14> S <14>", satellites named as RINEX names them.
    const std::string key = line.substr(0, c);
    support::Cell cell;
    cell.c = Field(line, c + 3);
    cell.l = Field(line, c + 3 + 17);
    cell.d = -Field(line, c + 3 + 34);  // a cell holds the library's sign, the listing RINEX's
    cell.s = static_cast<float>(Field(line, c + 3 + 51));
    const auto n = notes.find(support::Key(out.back().t));
    if (n != notes.end() && n->second.count(key)) cell.note = n->second.at(key);
    out.back().cells[key] = cell;
  }
  return out;
}

// The listing prints three decimals of our double values. Pseudorange and phase print
// as the reference prints them; the reference keeps Doppler in single precision (up to
// 0.0005 Hz away below 8192 Hz, besides both roundings) and rounds SNR ties up where
// printf rounds them to even.
bool ListingMatch(char kind, const support::Cell& ours, const std::string& ref_text) {
  const double ref = std::stod(ref_text);
  switch (kind) {
    case 'C':
    case 'L':
      return support::AsRinexText(kind, ours) == ref_text;
    case 'D':
      return std::abs(-ours.d - ref) <= 0.0015 + 1e-9;
    default:
      return std::abs(static_cast<double>(ours.s) - ref) <= 0.001 + 1e-9;
  }
}

// Runs only with the shared data and convbin at hand.
class InspectConvbinTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;
    if (!support::HaveConvbin()) GTEST_SKIP() << "convbin is not on PATH";
  }

  const fs::path dir = RTCM_SHARED_DATA_DIR;
  const support::TempDir tmp{"inspect_convbin"};
};

TEST_F(InspectConvbinTest, EpochListingMatchesTheReferenceDecoder) {
  for (const support::ConvbinRecording& r : support::ConvbinRecordings()) {
    SCOPED_TRACE(r.file);
    const support::ConvbinRun run = support::RunConvbin(r, dir, tmp.path());
    ASSERT_EQ(run.status, 0) << run.cmd;
    const support::RinexObs& ref = run.rinex;

    const std::vector<uint8_t> bytes = support::ReadBytes(dir / r.file);
    std::map<int64_t, support::Notes> notes;
    // The reference writes legacy messages as records of their own, which this
    // comparison leaves out: the listing gets the other frames only.
    std::vector<uint8_t> without_legacy;
    gnss::Rtcm3RawBufDecoder frames;
    frames.OnRtcmBuf = [&](std::span<const uint8_t> f) {
      const auto id = static_cast<uint16_t>(gnss::GetRtcmMsgId(f, 24));
      support::NoteFrame(id, f, r.ref, notes);
      if (!gnss::RtcmIsLegacyObs(id))
        without_legacy.insert(without_legacy.end(), f.begin(), f.end());
    };
    frames.InputBuf(bytes);
    std::ostringstream listing;
    EpochLister lister(r.ref, listing);
    lister.Input(without_legacy);
    lister.Finish();
    const std::vector<support::OurEpoch> ours = ParseListing(listing.str(), r.open_epoch, notes);

    std::vector<int64_t> our_times, ref_times;
    for (const auto& e : ours) our_times.push_back(support::Key(e.t));
    for (const auto& e : ref.epochs) {
      const int64_t k = support::Key(e.t);
      if (ref_times.empty() || ref_times.back() != k) ref_times.push_back(k);
    }
    EXPECT_EQ(our_times, ref_times);
    ASSERT_EQ(ours.size(), static_cast<size_t>(r.epochs));
    EXPECT_EQ(ours.front().t, r.first);
    EXPECT_EQ(ours.back().t, r.last);

    const support::Tally t = support::Compare(ref, ours, r.legacy, ListingMatch);
    support::ExpectTallyMatchesRecording(t, r);
  }
}

// The listing of every recording, the ones made before 2017 included: the same epochs
// as the reference, read back from the headers.
TEST_F(InspectConvbinTest, EveryRecordingsListedEpochsMatchTheReferenceDecoder) {
  for (const support::ConvbinEpochFacts& r : support::AllRecordingEpochs()) {
    SCOPED_TRACE(r.file);
    const support::ConvbinRun run = support::RunConvbin(r, dir, tmp.path());
    ASSERT_EQ(run.status, 0) << run.cmd;
    const std::vector<uint8_t> bytes = support::ReadBytes(dir / r.file);
    std::ostringstream listing;
    EpochLister lister(r.ref, listing);
    lister.Input(bytes);
    EXPECT_EQ(lister.Finish(), r.epochs);
    std::vector<base::Time> ours;  // every header but the open epoch's
    std::istringstream lines(listing.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("> ", 0) != 0 || line.find("still open") != std::string::npos) continue;
      ours.push_back(base::TryStrToTime(line.substr(2, line.find(" station") - 2), base::Zone::kUTC,
                                        base::Time()));
    }
    support::ExpectEpochsMatchRecording(ours, run.rinex, r);
  }
}

}  // namespace
}  // namespace inspect
