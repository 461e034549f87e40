// The assembler's lighter modes against the full assembly, on every shared recording, the
// sample and damaged copies of them: without cells and without measurement values, it
// must tell its owner the same story (frames, epochs with their header fields, decode and
// CRC errors, in the same order). Without cells only the cells are missing; without values
// every cell is there with the same validity, CNR, lock bounds and half-cycle flag, and
// only its measurements are 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/sprintf.h"
#include "gnss/bits.h"
#include "gnss/rawbuf_decoder.h"
#include "gnss/yobs_rtcm_decoder.h"
#include "support/rtcm_encoder.h"

namespace gnss {
namespace {

using ByteVec = std::vector<uint8_t>;

ByteVec ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Told {
  std::vector<std::string> events;  // what the owner was told, in order
  size_t cells = 0;                 // cells seen in the reported epochs
  size_t measurements = 0;          // nonzero measurements, lock times, LLI and rough ranges
};

enum class Mode { kFull, kHeadersOnly, kNoValues };

// What judging a cell takes; the lock bounds only where they are valid.
std::string JudgedFields(uint8_t sys, const GnssYObs& obs, size_t i) {
  const bool lock = (obs.Valid[i] & kValidLock) != 0;
  return base::Sprintf("  %d %d %d valid %d cnr %v half %d lock %d %d", sys, obs.Satid, i + 1,
                       obs.Valid[i], obs.Cnr[i], obs.HalfAmb[i], lock ? obs.Lock[i].min_ms : 0,
                       lock ? obs.Lock[i].max_ms : 0);
}

// Feeds `data` in uneven pieces, so frames also cross the pieces' borders. With
// `judged_cells`, every epoch's cells are told too.
Told Assemble(const ByteVec& data, Mode mode, uint32_t kinds, bool judged_cells) {
  Told run;
  YObsEpochRtcmDecoder dec;
  dec.ObsKinds = kinds;
  dec.CopyRoughR = true;
  dec.HeadersOnly = mode == Mode::kHeadersOnly;
  dec.MeasurementValues = mode != Mode::kNoValues;
  dec.OnRtcmBuf = [&](uint16_t id, std::span<const uint8_t> frame) {
    run.events.push_back(base::Sprintf("frame %d %d", id, frame.size()));
    return true;
  };
  dec.OnEpochFunc = [&](GnssYObsEpoch& e, int64_t flag) {
    run.events.push_back(base::Sprintf("epoch %d tow %d week %d sta %d iods %d clk %d %d sm %d %d",
                                       flag, e.TOW, e.Week, e.StaID, e.IODS, e.ClkSteering,
                                       e.ExternalClk, e.SmoothingType, e.SmoothingInterval));
    e.Range([&](uint8_t sys, GnssYObs& obs) {
      run.cells += static_cast<size_t>(std::popcount(obs.StoredSigs()));
      run.measurements += obs.RoughR != 0;
      for (size_t i = 0; i < 32; ++i) {
        run.measurements += obs.PsRngV[i] != 0 || obs.PhRngV[i] != 0 || obs.Doppler[i] != 0 ||
                            obs.LkT[i] != 0 || obs.LLI[i] != 0;
        if (judged_cells && ((obs.StoredSigs() >> i) & 1u)) {
          run.events.push_back(JudgedFields(sys, obs, i));
        }
      }
      return true;
    });
  };
  dec.OnRtcmDecodeErr = [&](uint16_t id, const base::Error& err) {
    run.events.push_back(base::Sprintf("decode error %d %s", id, err.Message()));
  };
  dec.OnRtcmCrcFail = [&](std::span<const uint8_t>, const CrcError& err) {
    run.events.push_back("crc " + err.Message());
  };
  for (size_t off = 0, step = 1; off < data.size(); off += step, step = step * 7 % 5003 + 1) {
    dec.InputBuf(std::span(data).subspan(off, std::min(step, data.size() - off)));
  }
  return run;
}

// A damaged copy: some MSM frames cut short and framed again with a good CRC (so their
// bodies no longer fit their masks, or even their headers), some with a flipped bit
// (a CRC failure), and garbage between frames.
ByteVec Damage(const ByteVec& data, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<ByteVec> frames;
  Rtcm3RawBufDecoder cut;
  cut.OnRtcmBuf = [&](std::span<const uint8_t> f) { frames.emplace_back(f.begin(), f.end()); };
  cut.InputBuf(data);
  ByteVec out;
  for (ByteVec& f : frames) {
    const auto id = GetRtcmMsgId(f, 24);
    const bool msm = MsgID2NaviSys(static_cast<uint16_t>(id)) != NaviSysNone;
    switch (rng() % 8) {
      case 0:
        if (msm) {
          // Any payload length from nothing to one byte short of the whole.
          const size_t payload = f.size() - 6;
          const size_t keep = payload == 0 ? 0 : rng() % payload;
          f = support::Frame(std::span(f).subspan(3, keep));
        }
        break;
      case 1:
        f[3 + rng() % (f.size() - 3)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 2:
        for (int i = 0; i < 5; ++i) out.push_back(static_cast<uint8_t>(rng() % 0xD3));
        break;
      default:
        break;
    }
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

std::vector<std::filesystem::path> Recordings() {
  std::vector<std::filesystem::path> files = {std::filesystem::path(RTCM_EXAMPLES_DIR) /
                                              "sample.rtcm3"};
  const std::filesystem::path dir(RTCM_SHARED_DATA_DIR);
  if (std::filesystem::is_directory(dir)) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().extension() == ".rtcm3") files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Calls `check(input)` with every recording and two damaged copies of each.
template <class Check>
void ForEveryInput(const std::vector<std::filesystem::path>& files, Check check) {
  for (const auto& file : files) {
    const ByteVec data = ReadFile(file);
    ASSERT_FALSE(data.empty()) << file;
    for (uint32_t seed = 0; seed <= 2; ++seed) {
      SCOPED_TRACE(file.filename().string() +
                   (seed == 0 ? "" : " damaged, seed " + std::to_string(seed)));
      check(seed == 0 ? data : Damage(data, seed));
    }
  }
}

TEST(HeadersOnlyTest, TellsTheSameAsTheFullAssemblyWithoutCells) {
  const auto files = Recordings();
  size_t decode_errors = 0;
  size_t full_cells = 0;
  ForEveryInput(files, [&](const ByteVec& input) {
    // The kinds the analyzer assembles.
    const Told full = Assemble(input, Mode::kFull, kObsMsm4And7, false);
    const Told headers = Assemble(input, Mode::kHeadersOnly, kObsMsm4And7, false);
    ASSERT_EQ(headers.events.size(), full.events.size());
    for (size_t i = 0; i < full.events.size(); ++i) {
      ASSERT_EQ(headers.events[i], full.events[i]) << "event " << i;
      decode_errors += full.events[i].starts_with("decode error");
    }
    EXPECT_EQ(headers.cells, 0u);
    full_cells += full.cells;
  });
  // The full assembly must have had cells to leave out, and the damage must have reached
  // the body checks, or the comparison proved little.
  EXPECT_GT(full_cells, 0u);
  EXPECT_GT(decode_errors, 10u);
  if (files.size() == 1) GTEST_SKIP() << "no shared recordings: only the sample was compared";
}

TEST(NoValuesTest, JudgesEveryCellAsTheFullAssemblyWithoutItsMeasurements) {
  const auto files = Recordings();
  size_t full_cells = 0;
  size_t full_measurements = 0;
  ForEveryInput(files, [&](const ByteVec& input) {
    // The kinds the report assembles.
    const Told full = Assemble(input, Mode::kFull, kObsAll, true);
    const Told judged = Assemble(input, Mode::kNoValues, kObsAll, true);
    ASSERT_EQ(judged.events.size(), full.events.size());
    for (size_t i = 0; i < full.events.size(); ++i) {
      ASSERT_EQ(judged.events[i], full.events[i]) << "event " << i;
    }
    EXPECT_EQ(judged.cells, full.cells);
    EXPECT_EQ(judged.measurements, 0u);
    full_cells += full.cells;
    full_measurements += full.measurements;
  });
  EXPECT_GT(full_cells, 0u);
  EXPECT_GT(full_measurements, 0u);
  if (files.size() == 1) GTEST_SKIP() << "no shared recordings: only the sample was compared";
}

}  // namespace
}  // namespace gnss
