// Throughput of the whole decode path on a day-long recording: the analysis as the
// analyzer runs it, the frame decoder alone and a CRC-only pass over the same bytes, all
// in one run so their ratios mean something; plus allocations per MB in the steady state
// and the peak memory of analysing a 1-hour and a 24-hour file read from disk.
//
//   bench_decode --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The recording is made in memory by the test-support encoder: a reference station at
// 1 Hz with GPS, GLONASS, Galileo and BeiDou as MSM7, satellites rising and setting over
// the day (55 in view, 155 cells an epoch), a 1005 every 10 s and a 1033 every 30 s:
// 161 MB. MB is 2^20 bytes. Rates are per CPU second, which a busy machine disturbs less
// than the wall clock; the Time column is the wall clock.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "alloc_counter.h"
#include "app/analysis.h"
#include "app/analyzer_run.h"
#include "base/time.h"
#include "gnss/crc24q.h"
#include "gnss/msm_header.h"
#include "gnss/rawbuf_decoder.h"
#include "gnss/signal_tables.h"
#include "logging/logger.h"
#include "support/rtcm_encoder.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;
constexpr size_t kBlockSize = 4096;  // what the analyzer reads at a time
constexpr int kDayEpochs = 86400;
constexpr int kHourEpochs = 3600;
constexpr uint16_t kStationId = 3301;
constexpr uint32_t kWeekMs = 604800000;
// Saturday 2024-03-16 12:00:00 GPS time: the day runs into a new GPS week at midnight.
constexpr uint32_t kStartTowMs = (6 * 86400 + 12 * 3600) * 1000u;
constexpr const char* kRefText = "2024-03-16 12:00:00";

base::Time RefTime() {
  return base::Time::Date(2024, 3, 16, 12, 0, 0, 0, base::Zone::kUTC);
}

// Takes every record and drops it, so the figures are the decoder's and not a writer's.
class DiscardLogger final : public logging::ILogger {
 public:
  void Close() override {}
  void LogMsgf(std::string_view, logging::LogLevel, const base::SourceLocation&, std::string_view,
               std::span<const base::Value>) override {}
};

// A 64-bit LCG: the recording is the same on every run, with no library randomness.
class Noise {
 public:
  explicit Noise(uint64_t seed) : s_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  double Next() {  // uniform in [-1, 1)
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s_ >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  uint64_t s_;
};

// A satellite is above the horizon for `visible_s` of every `period_s`; over a pass the
// range is a parabola from max to min and back, so rates and signal strength follow.
struct Satellite {
  uint8_t sat = 0;
  double period_s = 0;
  double visible_s = 0;
  double phase_s = 0;
  double min_range_m = 0;
  double max_range_m = 0;
  double iono_l1_m = 0;
  double cnr_dbhz = 0;
  uint32_t sig_mask = 0;  // bit k: the satellite sends the system's k-th signal
  std::vector<int64_t> ambiguity;
};

struct System {
  uint8_t navi_sys = 0;
  std::vector<uint8_t> sigs;
  std::vector<Satellite> sats;
};

struct Orbit {
  int count;
  double period_s;
  double visible_share;  // 1: always in view (geostationary)
  double min_range_m;
  double max_range_m;
};

void AddSatellites(System& sys, uint8_t first_id, const Orbit& o) {
  for (int i = 0; i < o.count; ++i) {
    const auto id = static_cast<uint8_t>(first_id + i);
    Noise n(uint64_t{sys.navi_sys} * 1000 + id);
    Satellite s;
    s.sat = id;
    s.period_s = o.period_s;
    s.visible_s = o.period_s * o.visible_share;
    s.phase_s = o.period_s * (i + 0.5 * (n.Next() + 1)) / o.count;
    s.min_range_m = o.min_range_m;
    s.max_range_m = o.visible_share >= 1 ? o.min_range_m + 20000 : o.max_range_m;
    s.iono_l1_m = 4 + 3 * n.Next();
    s.cnr_dbhz = 47 + 3 * n.Next();
    // Older satellites lack the newest signals: the cell masks are not full.
    s.sig_mask = (1u << sys.sigs.size()) - 1;
    if (sys.sigs.size() > 2 && id % 3 == 0) s.sig_mask &= ~(1u << (sys.sigs.size() - 1));
    for (size_t k = 0; k < sys.sigs.size(); ++k) {
      s.ambiguity.push_back(static_cast<int64_t>(1500 * n.Next()));
    }
    sys.sats.push_back(std::move(s));
  }
}

std::vector<System> Constellations() {
  std::vector<System> out;
  System gps{gnss::NaviSysGPS, {2, 10, 16, 23}, {}};  // 1C, 2W, 2L, 5Q
  AddSatellites(gps, 1, {32, 43082, 0.4, 20.2e6, 25.8e6});
  out.push_back(std::move(gps));
  System glo{gnss::NaviSysGLO, {2, 8}, {}};  // 1C, 2C
  AddSatellites(glo, 1, {24, 40544, 0.38, 19.1e6, 25.0e6});
  out.push_back(std::move(glo));
  System gal{gnss::NaviSysGAL, {2, 15, 23}, {}};  // 1C, 7Q, 5Q
  AddSatellites(gal, 1, {28, 50680, 0.38, 23.2e6, 29.0e6});
  out.push_back(std::move(gal));
  System bds{gnss::NaviSysBDS, {2, 8, 14}, {}};  // 2I, 6I, 7I
  AddSatellites(bds, 1, {5, 86164, 1, 37.6e6, 0});
  AddSatellites(bds, 6, {13, 86164, 0.6, 36.0e6, 40.0e6});
  AddSatellites(bds, 19, {28, 46404, 0.35, 21.5e6, 27.5e6});
  out.push_back(std::move(bds));
  return out;
}

support::SatObservation Observe(const System& sys, const Satellite& s, int epoch, double u) {
  Noise n(uint64_t{sys.navi_sys} << 40 | uint64_t{s.sat} << 24 | static_cast<uint64_t>(epoch));
  const double half = s.visible_s / 2;
  const double x = s.visible_s >= s.period_s ? 0 : u / half;  // -1 rising .. 1 setting
  const double range = s.min_range_m + (s.max_range_m - s.min_range_m) * x * x;
  const double rate = (s.max_range_m - s.min_range_m) * 2 * x / half;
  support::SatObservation o;
  o.sat = s.sat;
  o.rough_range_m = range;
  o.rough_rate_mps = rate;
  const double l1 = gnss::SigWaveLen(sys.navi_sys, sys.sigs[0], s.sat);
  const double since_rise_s = u + half;
  for (size_t k = 0; k < sys.sigs.size(); ++k) {
    if ((s.sig_mask & (1u << k)) == 0) continue;
    const double w = gnss::SigWaveLen(sys.navi_sys, sys.sigs[k], s.sat);
    const double iono = s.iono_l1_m * (w / l1) * (w / l1) * (1 + x * x);
    support::SignalObservation g;
    g.sig = sys.sigs[k];
    g.pseudorange_m = range + iono + 0.3 * n.Next();
    g.phase_range_m = range - iono + static_cast<double>(s.ambiguity[k]) * w + 0.002 * n.Next();
    g.rate_mps = rate + 0.01 * n.Next();
    g.cnr_dbhz = s.cnr_dbhz - 12 * x * x - 2.0 * static_cast<double>(k) + 0.5 * n.Next();
    g.lock = static_cast<uint16_t>(std::min(704.0, 64 + since_rise_s / 16));
    o.signals.push_back(g);
  }
  return o;
}

// Feeds `sink` the frames of `epochs` one-second epochs, in the order a station sends
// them. Each system's satellites are split over as many MSMs as 64 cells require.
template <class Sink>
void GenerateRecording(int epochs, Sink&& sink) {
  const std::vector<System> systems = Constellations();

  support::StationFields station;
  station.station_id = kStationId;
  station.itrf_year = 20;
  station.indicators = 0b1111;
  station.x = -22678185300;
  station.y = 50093113806;
  station.z = 32210008043;

  support::DescriptorFields descriptor;
  descriptor.station_id = kStationId;
  descriptor.antenna = "BENCH_ANT1      NONE";
  descriptor.antenna_serial = "2402-0316";
  descriptor.receiver = "BENCH REF RX";
  descriptor.firmware = "5.1.0";
  descriptor.receiver_serial = "BR2024000316";

  for (int e = 0; e < epochs; ++e) {
    if (e % 10 == 0) sink(support::Frame(support::EncodeStation(station)));
    if (e % 30 == 0) sink(support::Frame(support::Encode1033(descriptor)));
    const uint32_t tow = (kStartTowMs + static_cast<uint32_t>(e) * 1000u) % kWeekMs;
    std::vector<std::pair<uint8_t, std::vector<support::SatObservation>>> msgs;
    for (const System& sys : systems) {
      const size_t per_msg = 64 / sys.sigs.size();
      std::vector<support::SatObservation> in_view;
      for (const Satellite& s : sys.sats) {
        const double u = std::fmod(e + s.phase_s, s.period_s) - s.visible_s / 2;
        if (s.visible_s < s.period_s && u > s.visible_s / 2) continue;
        in_view.push_back(Observe(sys, s, e, u));
      }
      for (size_t i = 0; i < in_view.size(); i += per_msg) {
        const size_t end = std::min(in_view.size(), i + per_msg);
        msgs.emplace_back(sys.navi_sys, std::vector<support::SatObservation>(
                                            in_view.begin() + static_cast<ptrdiff_t>(i),
                                            in_view.begin() + static_cast<ptrdiff_t>(end)));
      }
    }
    for (size_t i = 0; i < msgs.size(); ++i) {
      support::MsmHeaderFields h;
      h.msg_id = support::MsmMsgId(msgs[i].first, 7);
      h.station_id = kStationId;
      h.epoch_time = support::EpochTimeField(msgs[i].first, tow);
      h.multiple_message = i + 1 < msgs.size();
      h.clk_steering = 1;
      sink(support::Frame(support::EncodeMsm7(support::Msm7FromObservations(h, msgs[i].second))));
    }
  }
}

struct Recording {
  std::vector<uint8_t> bytes;
  std::vector<size_t> frame_starts;
};

const Recording& Day() {
  static const Recording day = [] {
    Recording r;
    r.bytes.reserve(200u << 20);
    GenerateRecording(kDayEpochs, [&r](const support::ByteVec& frame) {
      r.frame_starts.push_back(r.bytes.size());
      r.bytes.insert(r.bytes.end(), frame.begin(), frame.end());
    });
    return r;
  }();
  return day;
}

double Mb(size_t bytes) {
  return static_cast<double>(bytes) / kMB;
}

// VmHWM (peak resident set) in MB from /proc/self/status; -1 when it cannot be read.
double PeakRssMb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

// The memory figures come from a fresh process of this program, started with this flag:
// in the benchmark process the in-memory day and the heap of earlier runs would hide them.
constexpr std::string_view kPeakRssFlag = "--peak_rss_of=";
std::string g_self;  // this program, as started

// The child's side: the analyzer's own run over the file, the peak before and after it,
// then the summary.
int PeakRssChild(const std::string& file) {
  const double before = PeakRssMb();
  const std::string summary = app::RunAnalysis({.rtcmfile = file, .rtcm_start = kRefText});
  const double after = PeakRssMb();
  std::printf("%.3f %.3f\n%s\n", before, after, summary.c_str());
  return 0;
}

// Peak memory of analysing a 1-hour and a 24-hour file read from disk, as the analyzer
// reads it. The files are written frame by frame, never held whole.
void BM_PeakMemoryFromFile(benchmark::State& state) {
  const auto epochs = static_cast<int>(state.range(0));
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("bench_decode_" + std::to_string(std::random_device{}()) +
                                      "_" + std::to_string(epochs) + ".rtcm3");
  std::filesystem::path report = path;
  report.replace_extension(".txt");
  size_t file_bytes = 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    GenerateRecording(epochs, [&](const support::ByteVec& frame) {
      out.write(reinterpret_cast<const char*>(frame.data()),
                static_cast<std::streamsize>(frame.size()));
      file_bytes += frame.size();
    });
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      state.SkipWithError("cannot write the temporary recording");
      return;
    }
  }
  const std::string cmd = "\"" + g_self + "\" " + std::string(kPeakRssFlag) + "\"" + path.string() +
                          "\" > \"" + report.string() + "\"";
  int rc = 0;
  for (auto _ : state) rc = std::system(cmd.c_str());
  double before = -1, after = -1;
  std::string summary;
  {
    std::ifstream in(report);
    in >> before >> after;
    in.ignore(1);
    std::getline(in, summary);
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(report, ec);
  if (rc != 0 || before <= 0 || after <= 0) {
    state.SkipWithError("the measuring process failed");
    return;
  }
  if (summary.find("历元总数:" + std::to_string(epochs)) == std::string::npos ||
      summary.find("历元不连续") != std::string::npos) {
    state.SkipWithError("the analysis of the file did not see every epoch in order");
    return;
  }
  state.counters["file_MB"] = Mb(file_bytes);
  state.counters["VmHWM_before_MB"] = before;
  state.counters["VmHWM_after_MB"] = after;
  state.counters["VmHWM_growth_MB"] = after - before;
}
BENCHMARK(BM_PeakMemoryFromFile)
    ->Arg(kHourEpochs)
    ->Arg(kDayEpochs)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// (a) The analysis as the analyzer runs it, in 4096-byte blocks, summary included, and (d)
// its allocations from the end of the first hour on, once most satellites have been seen
// and every buffer has its size.
void BM_Analysis(benchmark::State& state) {
  const auto& day = Day();
  const size_t warm_bytes = day.bytes.size() / 24;
  uint64_t steady_allocs = 0;
  uint64_t run_allocs = 0;
  for (auto _ : state) {
    const uint64_t at_start = bench::AllocCount();
    uint64_t at_warm = 0;
    app::Analysis a(RefTime());
    for (size_t off = 0; off < day.bytes.size(); off += kBlockSize) {
      if (off < warm_bytes && off + kBlockSize >= warm_bytes) at_warm = bench::AllocCount();
      a.Input({day.bytes.data() + off, std::min(kBlockSize, day.bytes.size() - off)});
    }
    const uint64_t at_end = bench::AllocCount();
    const std::string summary = a.Finish();
    steady_allocs += at_end - at_warm;
    run_allocs += at_end - at_start;
    if (a.EpochCount() != kDayEpochs || summary.find("历元不连续") != std::string::npos) {
      state.SkipWithError("the analysis did not see 86400 continuous epochs");
      break;
    }
  }
  const auto iters = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * day.bytes.size()));
  state.counters["epochs/s"] = benchmark::Counter(kDayEpochs * iters, benchmark::Counter::kIsRate);
  state.counters["steady_allocs_per_MB"] =
      static_cast<double>(steady_allocs) / (Mb(day.bytes.size() - warm_bytes) * iters);
  state.counters["allocs_per_run"] = static_cast<double>(run_allocs) / iters;
}
BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond);

// (b) The frame decoder alone: framing and CRC, frames handed to a no-op.
void BM_FrameDecoder(benchmark::State& state) {
  const auto& day = Day();
  uint64_t frames = 0;
  gnss::Rtcm3RawBufDecoder dec;
  dec.OnRtcmBuf = [&frames](std::span<const uint8_t>) { ++frames; };
  for (auto _ : state) {
    for (size_t off = 0; off < day.bytes.size(); off += kBlockSize) {
      dec.InputBuf({day.bytes.data() + off, std::min(kBlockSize, day.bytes.size() - off)});
    }
  }
  if (frames != state.iterations() * day.frame_starts.size()) {
    state.SkipWithError("the decoder lost frames");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * day.bytes.size()));
}
BENCHMARK(BM_FrameDecoder)->Unit(benchmark::kMillisecond);

// (c) Only the CRC-24Q of every frame, the floor under any framing.
void BM_CrcOnly(benchmark::State& state) {
  const auto& day = Day();
  uint64_t bad = 0;
  for (auto _ : state) {
    for (size_t start : day.frame_starts) {
      const uint8_t* f = day.bytes.data() + start;
      const size_t len = (((size_t{f[1]} << 8) | f[2]) & 0x3FF) + 3;
      const uint32_t parity = (uint32_t{f[len]} << 16) | (uint32_t{f[len + 1]} << 8) | f[len + 2];
      bad += gnss::CRC24QBuf({f, len}) != parity;
    }
    benchmark::DoNotOptimize(bad);
  }
  if (bad != 0) state.SkipWithError("CRC mismatch in a generated frame");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * day.bytes.size()));
}
BENCHMARK(BM_CrcOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  logging::SetLogger(std::make_shared<DiscardLogger>());
  if (argc == 2 && std::string_view(argv[1]).starts_with(kPeakRssFlag)) {
    return PeakRssChild(std::string(std::string_view(argv[1]).substr(kPeakRssFlag.size())));
  }
  g_self = argv[0];
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
