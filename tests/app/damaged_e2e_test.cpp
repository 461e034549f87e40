// The real program on damaged recordings: it must end with status 0 and a summary that
// fits the damage. Each run waits ten seconds before it ends, so all run at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "damaged_recording.h"

namespace app {
namespace {

namespace fs = std::filesystem;

enum class Expect { kSame, kAtMost, kAtLeast };

struct DamagedRun {
  std::string name;
  Bytes bytes;
  Expect expect;
  int status = -1;
  std::string out;
};

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Execute(DamagedRun& r, const fs::path& dir) {
  const fs::path file = dir / (r.name + ".rtcm3");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(r.bytes.data()),
              static_cast<std::streamsize>(r.bytes.size()));
  }
  const fs::path out = dir / (r.name + ".out");
  const std::string cmd = "cd '" + dir.string() + "' && '" RTCM_ANALYZER_BIN "' -rtcmfile '" +
                          file.string() + "' -rtcm-start '2024-03-13 00:00:00' >'" + out.string() +
                          "' 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = ReadText(out);
}

TEST(DamagedE2ETest, EveryDamagedRecordingEndsWithStatusZeroAndAFittingSummary) {
  std::vector<fs::path> sources = {fs::path(RTCM_EXAMPLES_DIR) / "sample.rtcm3"};
  std::string missing;
  for (const char* name :
       {"mixed_20220215.rtcm3", "stfu7_20160406.rtcm3", "zedf9t_20191017.rtcm3"}) {
    const fs::path p = fs::path(RTCM_SHARED_DATA_DIR) / name;
    if (fs::exists(p)) {
      sources.push_back(p);
    } else {
      missing += " " + p.string();
    }
  }
  std::mt19937 rng(23);
  std::vector<DamagedRun> runs;
  for (const fs::path& src : sources) {
    const Bytes original = ReadRecording(src);
    const auto frames = CutFrames(original);
    ASSERT_GT(frames.size(), 4u) << src;
    const Bytes clean = Join(frames);
    const std::string stem = src.stem().string();
    runs.push_back({stem + "-clean", clean, Expect::kSame, -1, {}});
    runs.push_back({stem + "-original", original, Expect::kSame, -1, {}});
    // Cut at a frame boundary, and inside a frame.
    Bytes half = Join(frames, 0, frames.size() / 2);
    runs.push_back({stem + "-cut-boundary", half, Expect::kAtMost, -1, {}});
    Bytes mid = half;
    const Bytes& f = frames[frames.size() / 2];
    mid.insert(mid.end(), f.begin(), f.begin() + static_cast<std::ptrdiff_t>(f.size() / 2));
    runs.push_back({stem + "-cut-mid-frame", mid, Expect::kAtMost, -1, {}});
    Bytes flipped = clean;
    for (int i = 0; i < 16; ++i)
      flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    runs.push_back({stem + "-bit-flips", flipped, Expect::kAtMost, -1, {}});
    Bytes garbage;
    for (const Bytes& fr : frames) {
      const Bytes g = Garbage(rng, rng() % 64);
      garbage.insert(garbage.end(), g.begin(), g.end());
      garbage.insert(garbage.end(), fr.begin(), fr.end());
    }
    runs.push_back({stem + "-garbage", garbage, Expect::kSame, -1, {}});
    std::vector<Bytes> dup(frames.begin(),
                           frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 2));
    dup.insert(dup.end(), frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 4),
               frames.end());
    runs.push_back({stem + "-duplicated", Join(dup), Expect::kAtLeast, -1, {}});
  }
  // The reference is the real program's own count over the undamaged frames.
  const fs::path dir =
      fs::temp_directory_path() / ("rtcm-damaged-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::thread> threads;
  for (DamagedRun& r : runs) threads.emplace_back([&r, &dir] { Execute(r, dir); });
  for (auto& t : threads) t.join();
  fs::remove_all(dir);

  int64_t reference = -1;
  for (const DamagedRun& r : runs) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, ::testing::HasSubstr("[INFO] "));
    const int64_t n = EpochCountOf(r.out);
    if (r.name.ends_with("-clean")) {
      reference = n;
      EXPECT_GT(n, 0);
      continue;
    }
    switch (r.expect) {
      case Expect::kSame:
        EXPECT_EQ(n, reference);
        break;
      case Expect::kAtMost:
        EXPECT_LE(n, reference);
        break;
      case Expect::kAtLeast:
        EXPECT_GE(n, reference);
        break;
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "checked the bundled sample only: missing" << missing;
}

}  // namespace
}  // namespace app
