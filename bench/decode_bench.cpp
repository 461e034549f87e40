// Throughput of the whole decode path on a day-long recording: the analysis as the
// analyzer runs it, the frame decoder alone and a CRC-only pass over the same bytes, all
// in one run so their ratios mean something; the analysis of the same bytes as a file,
// reader included, against a plain read of that file; plus allocations per MB in the
// steady state and the peak memory of analysing a 1-hour and a 24-hour file read from disk.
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
#include "day_recording.h"
#include "gnss/msm_header.h"
#include "gnss/rawbuf_decoder.h"
#include "gnss/signal_tables.h"
#include "logging/logger.h"
#include "support/rtcm_encoder.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;
constexpr size_t kBlockSize = 4096;  // what the analyzer reads at a time
using bench::Day;
using bench::GenerateRecording;
using bench::kDayEpochs;
using bench::kHourEpochs;
using bench::kRefText;
using bench::RefTime;

// Takes every record and drops it, so the figures are the decoder's and not a writer's. It
// says it writes INFO and up, as the shipped log.xml does, so messages made only for
// DEBUG records are left unmade as in a run with that configuration.
class DiscardLogger final : public logging::ILogger {
 public:
  void Close() override {}
  bool Writes(logging::LogLevel level) const override { return level >= logging::LevelInfo; }
  void LogMsgf(std::string_view, logging::LogLevel, const base::SourceLocation&, std::string_view,
               std::span<const base::Value>) override {}
};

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
    bad += bench::CrcPass(day);
    benchmark::DoNotOptimize(bad);
  }
  if (bad != 0) state.SkipWithError("CRC mismatch in a generated frame");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * day.bytes.size()));
}
BENCHMARK(BM_CrcOnly)->Unit(benchmark::kMillisecond);

// One damaged hour: every fifth observation frame cut to half its payload and framed again
// with a good CRC (its body no longer fits its masks), every fifth other frame with one
// bit flipped (a CRC failure). What a broken archive costs the decoder.
const bench::Recording& DamagedHour() {
  static const bench::Recording hour = [] {
    bench::Recording r;
    int n = 0;
    GenerateRecording(kHourEpochs, [&](const support::ByteVec& frame) {
      support::ByteVec f = frame;
      const auto id = static_cast<uint16_t>((f[3] << 4) | (f[4] >> 4));
      if (id != 1005 && id != 1033 && ++n % 5 == 0) {
        const size_t payload = f.size() - 6;
        f = support::Frame(std::span<const uint8_t>(f.data() + 3, payload / 2));
      } else if (n % 5 == 2) {
        f[f.size() / 2] ^= 0x10;
      }
      r.frame_starts.push_back(r.bytes.size());
      r.bytes.insert(r.bytes.end(), f.begin(), f.end());
    });
    return r;
  }();
  return hour;
}

// (g) The analysis of the damaged hour, in the analyzer's blocks.
void BM_AnalysisOfDamagedHour(benchmark::State& state) {
  const auto& hour = DamagedHour();
  for (auto _ : state) {
    app::Analysis a(RefTime());
    for (size_t off = 0; off < hour.bytes.size(); off += kBlockSize) {
      a.Input({hour.bytes.data() + off, std::min(kBlockSize, hour.bytes.size() - off)});
    }
    benchmark::DoNotOptimize(a.Finish());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hour.bytes.size()));
  state.counters["crc_failures"] = static_cast<double>(bench::CrcPass(hour));
}
BENCHMARK(BM_AnalysisOfDamagedHour)->Unit(benchmark::kMillisecond);

// The day as a file in the temporary folder, written once and removed at exit, for the
// benchmarks that read it as the analyzer does.
const std::string& DayFile() {
  struct File {
    std::string path;
    ~File() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  };
  static const File file = [] {
    File f{(std::filesystem::temp_directory_path() /
            ("bench_decode_day_" + std::to_string(std::random_device{}()) + ".rtcm3"))
               .string()};
    std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
    const auto& day = Day();
    out.write(reinterpret_cast<const char*>(day.bytes.data()),
              static_cast<std::streamsize>(day.bytes.size()));
    return f;
  }();
  return file.path;
}

// (e) The whole analysis of the file as the analyzer runs it, its own reader included,
// against (f) a plain read of the same file into one reused 256 KiB buffer and (c).
void BM_AnalysisOfFile(benchmark::State& state) {
  const std::string& path = DayFile();
  for (auto _ : state) {
    const std::string summary = app::RunAnalysis({.rtcmfile = path, .rtcm_start = kRefText});
    if (summary.find("历元总数:" + std::to_string(kDayEpochs)) == std::string::npos) {
      state.SkipWithError("the analysis of the file did not see every epoch");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Day().bytes.size()));
}
BENCHMARK(BM_AnalysisOfFile)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfFile(benchmark::State& state) {
  const std::string& path = DayFile();
  std::vector<uint8_t> block(256 * 1024);
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    uint64_t n = 0;
    while (in.read(reinterpret_cast<char*>(block.data()),
                   static_cast<std::streamsize>(block.size())) ||
           in.gcount() > 0) {
      n += static_cast<uint64_t>(in.gcount());
      benchmark::DoNotOptimize(block.data());
    }
    if (n != Day().bytes.size()) {
      state.SkipWithError("short read");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Day().bytes.size()));
}
BENCHMARK(BM_PlainReadOfFile)->Unit(benchmark::kMillisecond);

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
