// Damaged copies of a recording for the robustness tests: the recording is cut into its
// frames, and each damage is built from frame boundaries so that its effect on the
// summary can be predicted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gnss/rawbuf_decoder.h"

namespace app {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadRecording(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The good frames of a recording, in order (whatever lay between them is left out).
inline std::vector<Bytes> CutFrames(std::span<const uint8_t> bytes) {
  std::vector<Bytes> frames;
  gnss::Rtcm3RawBufDecoder dec;
  dec.OnRtcmBuf = [&](std::span<const uint8_t> f) { frames.emplace_back(f.begin(), f.end()); };
  dec.InputBuf(bytes);
  return frames;
}

inline Bytes Join(const std::vector<Bytes>& frames, size_t from = 0, size_t to = SIZE_MAX) {
  Bytes out;
  for (size_t i = from; i < std::min(to, frames.size()); ++i) {
    out.insert(out.end(), frames[i].begin(), frames[i].end());
  }
  return out;
}

// Random bytes that hold no frame preamble, so they cannot start a frame.
inline Bytes Garbage(std::mt19937& rng, size_t n) {
  Bytes g(n);
  for (auto& b : g) {
    do {
      b = static_cast<uint8_t>(rng());
    } while (b == 0xD3);
  }
  return g;
}

// The epoch count of a summary ("历元总数:N"); 0 for the anomaly-only summary.
inline int64_t EpochCountOf(const std::string& summary) {
  const std::string key = "历元总数:";
  const size_t pos = summary.find(key);
  if (pos == std::string::npos) return 0;
  return std::stoll(summary.substr(pos + key.size()));
}

}  // namespace app
