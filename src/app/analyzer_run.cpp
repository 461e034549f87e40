#include "app/analyzer_run.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "app/analysis.h"
#include "app/start.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/process.h"
#include "base/time_text.h"
#include "logging/app_logger.h"

#ifndef RTCM_DEBUG_MODE_TEXT
#define RTCM_DEBUG_MODE_TEXT "1"
#endif

namespace app {
namespace {

constexpr size_t kBlockSize = 256 * 1024;  // few system calls, still within the L2 cache

// The build-time text as a decimal 32-bit integer; 1 when it is not one.
int DebugModeFromText(std::string_view text) {
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 1;
  return v;
}

}  // namespace

base::Time StartTimeFromOptions(const AnalyzerOptions& opts, base::Time now) {
  if (opts.rtcm_start.empty()) return now;
  return base::TryStrToTime(opts.rtcm_start, base::Zone::kUTC, base::Time());
}

std::string RunAnalysis(const AnalyzerOptions& opts) {
  Analysis analysis(StartTimeFromOptions(opts, base::Time::Now()));
  // One block buffer serves the whole file: each read fills it afresh.
  std::vector<uint8_t> block(kBlockSize);
  (void)base::ReadFileBlockBuf(
      opts.rtcmfile,
      [&analysis](std::span<const uint8_t> bytes) {
        analysis.Input(bytes);
        return true;
      },
      [&block] { return std::span<uint8_t>(block); });
  return analysis.Finish();
}

int AnalyzerMain(int argc, char** argv) {
  base::SetDebugMode(DebugModeFromText(RTCM_DEBUG_MODE_TEXT));
  StartProjWithoutFataLog();
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    base::FlagSet flags(argc > 0 ? argv[0] : "rtcm-analyzer");
    AnalyzerOptions opts;
    flags.StringVar(&opts.rtcmfile, "rtcmfile", "", "");
    flags.StringVar(&opts.rtcm_start, "rtcm-start", "", "");
    flags.ParseOrExit(args);
    RunAnalysis(opts);
    std::this_thread::sleep_for(std::chrono::seconds(10));
  } catch (...) {
    // The logger is closed on every way out, a fatal error included.
    logging::DeferProj();
    throw;
  }
  logging::DeferProj();
  return 0;
}

}  // namespace app
