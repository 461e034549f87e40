// Checks our decoding of the shared recordings against RINEX 3 written by an independent
// decoder, RTKLIB's convbin: epoch times, and pseudorange, phase, Doppler and SNR of every
// cell both sides have, to the three decimals RINEX prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/time.h"
#include "gnss/yobs_rtcm_decoder.h"
#include "support/convbin_crosscheck.h"
#include "support/convbin_expect.h"
#include "support/temp_dir.h"

namespace gnss {
namespace {

namespace fs = std::filesystem;
using base::Time;
using support::Cell;
using support::CellKey;
using support::Key;
using support::Notes;
using support::OurEpoch;
using support::RawNote;

std::vector<OurEpoch> Decode(const fs::path& path, Time ref, bool with_open_epoch) {
  const std::vector<uint8_t> data = support::ReadBytes(path);
  std::map<int64_t, Notes> notes;  // by epoch time
  std::vector<OurEpoch> out;
  const auto collect = [&](const GnssYObsEpoch& e) {
    OurEpoch o{e.GetGpsTime(ref), {}};
    const Notes& n = notes[Key(o.t)];
    for (size_t row = 0; row < GnssYObsEpoch::kSystems; ++row) {
      const auto sys = static_cast<uint8_t>(row + 1);
      for (const auto& obs : e.obsMap[row]) {
        if (!obs || obs->Satid == 0) continue;
        for (uint8_t id = 1; id <= 32; ++id) {
          const size_t i = id - 1u;
          if (obs->PsRngV[i] == 0 && obs->PhRngV[i] == 0 && obs->Cnr[i] == 0) continue;
          const std::string key = CellKey(sys, obs->Satid, id);
          const auto note = n.find(key);
          o.cells[key] = {obs->PsRngV[i], obs->PhRngV[i], obs->Doppler[i], obs->Cnr[i],
                          note == n.end() ? RawNote{} : note->second};
        }
      }
    }
    notes.erase(Key(o.t));
    out.push_back(std::move(o));
  };

  YObsEpochRtcmDecoder dec;
  dec.OutputMessageFunc = [](std::string_view, std::span<const base::Value>) {};
  dec.OnRtcmBuf = [&](uint16_t id, std::span<const uint8_t> frame) {
    support::NoteFrame(id, frame, ref, notes);
    return true;
  };
  dec.OnEpochFunc = [&](GnssYObsEpoch& e, int64_t) { collect(e); };
  dec.InputBuf(data);
  if (with_open_epoch) collect(dec.Epoch());
  return out;
}

// Runs only with the shared data and convbin at hand.
class ConvbinCrosscheckTest : public testing::Test {
 protected:
  void SetUp() override {
#ifndef RTCM_SHARED_DATA_DIR
    GTEST_SKIP() << "built without the shared data folder";
#else
    dir = RTCM_SHARED_DATA_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;
    if (!support::HaveConvbin()) GTEST_SKIP() << "convbin is not on PATH";
#endif
  }

  fs::path dir;
  const support::TempDir dir_guard{"convbin_crosscheck"};
  const fs::path& tmp = dir_guard.path();
};

TEST_F(ConvbinCrosscheckTest, EpochsAndObservationsMatchTheReferenceDecoder) {
  for (const support::ConvbinRecording& r : support::ConvbinRecordings()) {
    SCOPED_TRACE(r.file);
    const support::ConvbinRun run = support::RunConvbin(r, dir, tmp);
    ASSERT_EQ(run.status, 0) << run.cmd;
    const support::RinexObs& ref = run.rinex;
    const std::vector<OurEpoch> ours = Decode(dir / r.file, r.ref, r.open_epoch);

    // Epochs: the same times in the same order; the reference's repeats count once.
    std::vector<int64_t> our_times, ref_times;
    for (const auto& e : ours) our_times.push_back(Key(e.t));
    for (const auto& e : ref.epochs) {
      if (ref_times.empty() || ref_times.back() != Key(e.t)) ref_times.push_back(Key(e.t));
    }
    EXPECT_EQ(our_times, ref_times);
    ASSERT_EQ(ours.size(), static_cast<size_t>(r.epochs));
    EXPECT_EQ(ours.front().t, r.first) << ours.front().t.String();
    EXPECT_EQ(ours.back().t, r.last) << ours.back().t.String();

    // Values: every cell both sides have agrees to the printed digit.
    const support::Tally t = support::Compare(ref, ours, r.legacy, support::ExactRinexText);
    support::ExpectTallyMatchesRecording(t, r);
    EXPECT_EQ(t.compared.count('D') != 0, r.msm7);
  }
}

// Every recording, the ones made before 2017 included, with every observation kind
// assembled and GLONASS read with the leap seconds of the recording's date.
TEST_F(ConvbinCrosscheckTest, EveryRecordingsEpochsMatchTheReferenceDecoder) {
  for (const support::ConvbinEpochFacts& r : support::AllRecordingEpochs()) {
    SCOPED_TRACE(r.file);
    const support::ConvbinRun run = support::RunConvbin(r, dir, tmp);
    ASSERT_EQ(run.status, 0) << run.cmd;
    const std::vector<uint8_t> data = support::ReadBytes(dir / r.file);
    std::vector<Time> ours;
    YObsEpochRtcmDecoder dec;
    dec.ObsKinds = kObsAll;
    dec.SetReferenceTime(r.ref);
    dec.OutputMessageFunc = [](std::string_view, std::span<const base::Value>) {};
    dec.OnEpochFunc = [&](GnssYObsEpoch& e, int64_t) { ours.push_back(e.GetGpsTime(r.ref)); };
    dec.InputBuf(data);
    support::ExpectEpochsMatchRecording(ours, run.rinex, r);
  }
}

}  // namespace
}  // namespace gnss
