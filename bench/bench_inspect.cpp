// rtcm-inspect's report against the analysis, on the day-long generated recording, in the
// same run so their ratio means something; and the epochs listing, which is bounded by its
// output. Rates are per CPU second.
//
//   bench_inspect --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>

#include "app/analysis.h"
#include "day_recording.h"
#include "inspect/epoch_listing.h"
#include "logging/logger.h"
#include "qc/report.h"
#include "report/json.h"
#include "report/text.h"

namespace {

// What rtcm-inspect reads at a time.
constexpr size_t kInspectBlock = 64 * 1024;
constexpr size_t kAnalyzerBlock = 4096;

class DiscardLogger final : public logging::ILogger {
 public:
  void Close() override {}
  void LogMsgf(std::string_view, logging::LogLevel, const base::SourceLocation&, std::string_view,
               std::span<const base::Value>) override {}
};

// Counts what is written and keeps none of it.
class CountingBuf final : public std::streambuf {
 public:
  int64_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += n;
    return n;
  }
  int_type overflow(int_type c) override {
    ++bytes;
    return c;
  }
};

template <class F>
void Feed(size_t block, F&& input) {
  const auto& day = bench::Day();
  for (size_t off = 0; off < day.bytes.size(); off += block) {
    input(
        std::span<const uint8_t>(day.bytes.data() + off, std::min(block, day.bytes.size() - off)));
  }
}

void BM_AnalysisDay(benchmark::State& state) {
  for (auto _ : state) {
    app::Analysis a(bench::RefTime());
    Feed(kAnalyzerBlock, [&](std::span<const uint8_t> b) { a.Input(b); });
    if (a.EpochCount() != bench::kDayEpochs) state.SkipWithError("lost epochs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::Day().bytes.size()));
}
BENCHMARK(BM_AnalysisDay)->Unit(benchmark::kMillisecond);

void BM_ReportDay(benchmark::State& state) {
  for (auto _ : state) {
    qc::ReportAccumulator acc(bench::RefTime());
    Feed(kInspectBlock, [&](std::span<const uint8_t> b) { acc.Input(b); });
    const qc::Report r = acc.Finish();
    CountingBuf sink;
    std::ostream out(&sink);
    report::WriteReportText(r, "day.rtcm3", out);
    out << report::ReportJson(r, "day.rtcm3");
    if (r.epochs.received != bench::kDayEpochs || !r.epochs.gaps.empty()) {
      state.SkipWithError("wrong report");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::Day().bytes.size()));
}
BENCHMARK(BM_ReportDay)->Unit(benchmark::kMillisecond);

void BM_EpochsDay(benchmark::State& state) {
  int64_t written = 0;
  for (auto _ : state) {
    CountingBuf sink;
    std::ostream out(&sink);
    inspect::EpochLister lister(bench::RefTime(), out);
    Feed(kInspectBlock, [&](std::span<const uint8_t> b) { lister.Input(b); });
    if (lister.Finish() != bench::kDayEpochs) state.SkipWithError("lost epochs");
    written = sink.bytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::Day().bytes.size()));
  state.counters["output_MB"] = static_cast<double>(written) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EpochsDay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  logging::SetLogger(std::make_shared<DiscardLogger>());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)bench::Day();  // built before the first timed run, not inside it
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
