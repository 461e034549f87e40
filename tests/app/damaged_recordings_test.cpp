// The analysis of damaged recordings: truncated at every frame boundary and inside
// frames, bit flips, garbage between frames, duplicated and reordered blocks. Each damage
// is compared with the analysis of the undamaged frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "damaged_recording.h"
#include "logging/logger.h"

namespace app {
namespace {

namespace fs = std::filesystem;

const base::Time kStart = base::Time::Date(2024, 3, 13, 0, 0, 0, 0, base::Zone::kUTC);

// Drops every record: these runs log thousands of discontinuities.
class NullLogger final : public logging::ILogger {
 public:
  void Close() override {}
  void LogMsgf(std::string_view, logging::LogLevel, const base::SourceLocation&, std::string_view,
               std::span<const base::Value>) override {}
};

class DamagedRecordingsTest : public ::testing::Test {
 protected:
  void SetUp() override { logging::SetLogger(std::make_shared<NullLogger>()); }
  void TearDown() override {
    logging::SetLogger(std::make_shared<logging::DefaultLogger>());
    // The sample has been checked; say that the real recordings were not.
    if (!fs::is_directory(RTCM_SHARED_DATA_DIR)) {
      GTEST_SKIP() << "checked the bundled sample only: no shared data at " << RTCM_SHARED_DATA_DIR;
    }
  }

  static std::string Summary(std::span<const uint8_t> bytes) {
    Analysis a(kStart);
    a.Input(bytes);
    return a.Finish();
  }

  // The bundled sample, and the real recordings when they are present.
  static std::vector<fs::path> Recordings() {
    std::vector<fs::path> files = {fs::path(RTCM_EXAMPLES_DIR) / "sample.rtcm3"};
    const fs::path shared = RTCM_SHARED_DATA_DIR;
    if (fs::is_directory(shared)) {
      std::vector<fs::path> real;
      for (const auto& e : fs::directory_iterator(shared)) {
        if (e.path().extension() == ".rtcm3") real.push_back(e.path());
      }
      std::sort(real.begin(), real.end());
      files.insert(files.end(), real.begin(), real.end());
    }
    return files;
  }
};

TEST_F(DamagedRecordingsTest, TruncationNeverAddsEpochsAndACutFrameIsIgnored) {
  for (const fs::path& file : Recordings()) {
    SCOPED_TRACE(file.filename().string());
    const auto frames = CutFrames(ReadRecording(file));
    ASSERT_FALSE(frames.empty());
    // Finish leaves the state alone, so one run gives the summary of every prefix.
    std::vector<std::string> at_boundary;
    {
      Analysis a(kStart);
      at_boundary.push_back(a.Finish());
      for (const Bytes& f : frames) {
        a.Input(f);
        at_boundary.push_back(a.Finish());
      }
    }
    const std::string full = at_boundary.back();
    EXPECT_EQ(Summary(Join(frames)), full);
    for (size_t k = 1; k < at_boundary.size(); ++k) {
      ASSERT_LE(EpochCountOf(at_boundary[k - 1]), EpochCountOf(at_boundary[k])) << "frame " << k;
    }
    EXPECT_LE(EpochCountOf(at_boundary.front()), EpochCountOf(full));
    // A cut inside frame k reads as a cut before it; checked at up to 48 frames.
    const size_t step = std::max<size_t>(1, frames.size() / 48);
    for (size_t k = 0; k < frames.size(); k += step) {
      Bytes bytes = Join(frames, 0, k);
      const Bytes& f = frames[k];
      for (size_t cut : {size_t{1}, size_t{3}, f.size() / 2, f.size() - 1}) {
        Bytes cut_bytes = bytes;
        cut_bytes.insert(cut_bytes.end(), f.begin(), f.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_EQ(Summary(cut_bytes), at_boundary[k]) << "frame " << k << " cut after " << cut;
      }
    }
  }
}

TEST_F(DamagedRecordingsTest, GarbageBetweenFramesChangesNothing) {
  std::mt19937 rng(7);
  for (const fs::path& file : Recordings()) {
    SCOPED_TRACE(file.filename().string());
    const auto frames = CutFrames(ReadRecording(file));
    Bytes damaged = Garbage(rng, 100);
    for (size_t i = 0; i < frames.size(); ++i) {
      damaged.insert(damaged.end(), frames[i].begin(), frames[i].end());
      if (rng() % 4 == 0) {
        const Bytes g = Garbage(rng, rng() % 300);
        damaged.insert(damaged.end(), g.begin(), g.end());
      }
    }
    EXPECT_EQ(Summary(damaged), Summary(Join(frames)));
  }
}

TEST_F(DamagedRecordingsTest, BitFlipsOnlyLoseFrames) {
  std::mt19937 rng(11);
  for (const fs::path& file : Recordings()) {
    SCOPED_TRACE(file.filename().string());
    const auto frames = CutFrames(ReadRecording(file));
    const Bytes clean = Join(frames);
    const int64_t full = EpochCountOf(Summary(clean));
    for (int flips : {1, 4, 64}) {
      SCOPED_TRACE(flips);
      for (int trial = 0; trial < 4; ++trial) {
        Bytes damaged = clean;
        for (int i = 0; i < flips; ++i) {
          damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        // Every damaged frame fails its CRC; a good frame can only be lost with it.
        const auto survivors = CutFrames(damaged);
        EXPECT_LT(survivors.size(), frames.size());
        EXPECT_LE(EpochCountOf(Summary(damaged)), full);
      }
    }
  }
}

TEST_F(DamagedRecordingsTest, DuplicatedBlocksNeverLoseEpochs) {
  std::mt19937 rng(13);
  for (const fs::path& file : Recordings()) {
    SCOPED_TRACE(file.filename().string());
    const auto frames = CutFrames(ReadRecording(file));
    const int64_t full = EpochCountOf(Summary(Join(frames)));
    for (int trial = 0; trial < 6; ++trial) {
      const size_t a = rng() % frames.size();
      const size_t b = std::min(frames.size(), a + 1 + rng() % 64);
      std::vector<Bytes> dup(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(b));
      dup.insert(dup.end(), frames.begin() + static_cast<std::ptrdiff_t>(a), frames.end());
      EXPECT_GE(EpochCountOf(Summary(Join(dup))), full) << "frames " << a << ".." << b;
    }
  }
}

TEST_F(DamagedRecordingsTest, ReorderedBlocksMoveEpochCountsByAtMostTheirCuts) {
  std::mt19937 rng(17);
  for (const fs::path& file : Recordings()) {
    SCOPED_TRACE(file.filename().string());
    const auto frames = CutFrames(ReadRecording(file));
    const int64_t full = EpochCountOf(Summary(Join(frames)));
    for (int trial = 0; trial < 6; ++trial) {
      // Blocks [a, b) and [b, c) change places.
      size_t cut[3] = {rng() % frames.size(), rng() % frames.size(), rng() % frames.size()};
      std::sort(cut, cut + 3);
      std::vector<Bytes> swapped(frames.begin(),
                                 frames.begin() + static_cast<std::ptrdiff_t>(cut[0]));
      swapped.insert(swapped.end(), frames.begin() + static_cast<std::ptrdiff_t>(cut[1]),
                     frames.begin() + static_cast<std::ptrdiff_t>(cut[2]));
      swapped.insert(swapped.end(), frames.begin() + static_cast<std::ptrdiff_t>(cut[0]),
                     frames.begin() + static_cast<std::ptrdiff_t>(cut[1]));
      swapped.insert(swapped.end(), frames.begin() + static_cast<std::ptrdiff_t>(cut[2]),
                     frames.end());
      ASSERT_EQ(swapped.size(), frames.size());
      // Each of the three seams can split one epoch in two or join two halves into one.
      const int64_t n = EpochCountOf(Summary(Join(swapped)));
      EXPECT_LE(n, full + 3) << cut[0] << " " << cut[1] << " " << cut[2];
      EXPECT_GE(n, full - 3) << cut[0] << " " << cut[1] << " " << cut[2];
    }
  }
}

}  // namespace
}  // namespace app
