// The assembler without cells against the assembler with them: on every shared
// recording, the sample and damaged copies of them, both modes must tell their owner the
// same story (frames, epochs with their header fields, decode and CRC errors, in the
// same order); only the cells are missing.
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
};

// Feeds `data` in uneven pieces, so frames also cross the pieces' borders.
Told Assemble(const ByteVec& data, bool headers_only) {
  Told run;
  YObsEpochRtcmDecoder dec;
  dec.HeadersOnly = headers_only;
  dec.OnRtcmBuf = [&](uint16_t id, std::span<const uint8_t> frame) {
    run.events.push_back(base::Sprintf("frame %d %d", id, frame.size()));
    return true;
  };
  dec.OnEpochFunc = [&](GnssYObsEpoch& e, int64_t flag) {
    run.events.push_back(base::Sprintf("epoch %d tow %d week %d sta %d iods %d clk %d %d sm %d %d",
                                       flag, e.TOW, e.Week, e.StaID, e.IODS, e.ClkSteering,
                                       e.ExternalClk, e.SmoothingType, e.SmoothingInterval));
    e.Range([&](uint8_t, GnssYObs& obs) {
      run.cells += static_cast<size_t>(std::popcount(obs.StoredSigs()));
      return true;
    });
  };
  dec.OnRtcmDecodeErr = [&](uint16_t id, const base::Error& err) {
    run.events.push_back(base::Sprintf("decode error %d %s", id, err.Message()));
  };
  dec.OnRtcmCrcFail = [&](std::span<const uint8_t>, const base::Error& err) {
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

TEST(HeadersOnlyTest, TellsTheSameAsTheFullAssemblyWithoutCells) {
  const auto files = Recordings();
  size_t decode_errors = 0;
  size_t full_cells = 0;
  for (const auto& file : files) {
    const ByteVec data = ReadFile(file);
    ASSERT_FALSE(data.empty()) << file;
    for (uint32_t seed = 0; seed <= 2; ++seed) {
      SCOPED_TRACE(file.filename().string() +
                   (seed == 0 ? "" : " damaged, seed " + std::to_string(seed)));
      const ByteVec input = seed == 0 ? data : Damage(data, seed);
      const Told full = Assemble(input, false);
      const Told headers = Assemble(input, true);
      ASSERT_EQ(headers.events.size(), full.events.size());
      for (size_t i = 0; i < full.events.size(); ++i) {
        ASSERT_EQ(headers.events[i], full.events[i]) << "event " << i;
        decode_errors += full.events[i].starts_with("decode error");
      }
      EXPECT_EQ(headers.cells, 0u);
      full_cells += full.cells;
    }
  }
  // The full assembly must have had cells to leave out, and the damage must have reached
  // the body checks, or the comparison proved little.
  EXPECT_GT(full_cells, 0u);
  EXPECT_GT(decode_errors, 10u);
  if (files.size() == 1) GTEST_SKIP() << "no shared recordings: only the sample was compared";
}

}  // namespace
}  // namespace gnss
