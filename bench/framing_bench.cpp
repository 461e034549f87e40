// Throughput of the framing path: CRC-24Q, the frame decoder over a large in-memory
// stream, and the bit readers. Figures are MB/s of input; allocs_per_MB shows that the
// steady state does not touch the heap.
//
//   bench_framing --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <vector>

#include "alloc_counter.h"
#include "gnss/bits.h"
#include "gnss/crc24q.h"
#include "gnss/rawbuf_decoder.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// About 100 MB of frames with 100..1000-byte payloads that start with an MSM message
// number, and a few bytes of garbage before one frame in ten.
const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = [] {
    constexpr size_t kTarget = 100u << 20;
    constexpr uint16_t kMsgIds[] = {1074, 1077, 1084, 1087, 1094, 1097, 1124, 1127, 1005, 1033};
    std::mt19937 rng(42);
    std::vector<uint8_t> s;
    s.reserve(kTarget + 2048);
    while (s.size() < kTarget) {
      if (rng() % 10 == 0) {
        for (uint32_t g = rng() % 16 + 1; g > 0; --g) s.push_back(static_cast<uint8_t>(rng()));
      }
      const auto len = static_cast<uint16_t>(100 + rng() % 901);
      const size_t start = s.size();
      s.push_back(0xD3);
      s.push_back(static_cast<uint8_t>(len >> 8));
      s.push_back(static_cast<uint8_t>(len));
      const uint16_t id = kMsgIds[rng() % std::size(kMsgIds)];
      s.push_back(static_cast<uint8_t>(id >> 4));
      s.push_back(static_cast<uint8_t>((id << 4) | (rng() & 0xF)));
      for (uint16_t i = 2; i < len; ++i) s.push_back(static_cast<uint8_t>(rng()));
      const uint32_t crc = gnss::CRC24QBuf({s.data() + start, s.size() - start});
      s.push_back(static_cast<uint8_t>(crc >> 16));
      s.push_back(static_cast<uint8_t>(crc >> 8));
      s.push_back(static_cast<uint8_t>(crc));
    }
    return s;
  }();
  return stream;
}

void ReportAllocs(benchmark::State& state, uint64_t allocs, size_t bytes_per_iter) {
  const double mb = static_cast<double>(bytes_per_iter) * static_cast<double>(state.iterations()) /
                    (1024.0 * 1024.0);
  state.counters["allocs_per_MB"] = static_cast<double>(allocs) / mb;
}

template <uint32_t (*Crc)(uint32_t, std::span<const uint8_t>)>
void BM_Crc24q(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Crc(0, data));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc24q<gnss::CRC24QBytewise>)
    ->Name("BM_Crc24qBytewise")
    ->Arg(64)
    ->Arg(550)
    ->Arg(1 << 20);
BENCHMARK(BM_Crc24q<gnss::CRC24Q>)->Name("BM_Crc24qSliced")->Arg(64)->Arg(550)->Arg(1 << 20);

// The decoder over the whole stream, fed in blocks of state.range(0) bytes (4096 is what
// the analyzer reads at a time).
void BM_InputBuf(benchmark::State& state) {
  const auto& s = Stream();
  const auto block = static_cast<size_t>(state.range(0));
  gnss::Rtcm3RawBufDecoder dec;
  uint64_t frames = 0;
  dec.OnRtcmBuf = [&frames](std::span<const uint8_t>) { ++frames; };
  const uint64_t allocs0 = bench::AllocCount();
  for (auto _ : state) {
    for (size_t off = 0; off < s.size(); off += block) {
      dec.InputBuf({s.data() + off, std::min(block, s.size() - off)});
    }
  }
  ReportAllocs(state, bench::AllocCount() - allocs0, s.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  state.counters["frames"] = static_cast<double>(frames / state.iterations());
}
BENCHMARK(BM_InputBuf)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The same stream one byte at a time, the baseline InputBuf must beat.
void BM_InputByte(benchmark::State& state) {
  const auto& s = Stream();
  gnss::Rtcm3RawBufDecoder dec;
  uint64_t frames = 0;
  dec.OnRtcmBuf = [&frames](std::span<const uint8_t>) { ++frames; };
  for (auto _ : state) {
    for (uint8_t b : s) benchmark::DoNotOptimize(dec.InputByte(b));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  state.counters["frames"] = static_cast<double>(frames / state.iterations());
}
BENCHMARK(BM_InputByte)->Unit(benchmark::kMillisecond);

// Fields laid out as in an MSM body: many narrow fields (1..15 bits), some wide (20..30)
// and the occasional 38-bit coordinate, read back to back over a 1000-byte payload.
void BM_BitReaders(benchmark::State& state) {
  const auto payload = RandomBytes(1000, 3);
  std::vector<int64_t> widths;
  std::mt19937 rng(5);
  int64_t total = 0;
  while (true) {
    const uint32_t r = rng() % 100;
    const int64_t w = r < 70 ? 1 + rng() % 15 : r < 98 ? 20 + rng() % 11 : 38;
    if (total + w > 8000) break;
    widths.push_back(w);
    total += w;
  }
  for (auto _ : state) {
    int64_t pos = 0;
    uint64_t acc = 0;
    for (int64_t w : widths) {
      acc += static_cast<uint64_t>(gnss::GetBitI64(payload, pos, w));
      pos += w;
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total / 8);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * widths.size()));
}
BENCHMARK(BM_BitReaders);

}  // namespace

BENCHMARK_MAIN();
