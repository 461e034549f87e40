#include "app/analyzer_run.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
#include "logging/logger.h"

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

// Sleeps for `d`, or less when a stop signal comes.
void WaitUnlessStopped(std::chrono::milliseconds d) {
  constexpr auto kStep = std::chrono::milliseconds(20);
  const auto end = std::chrono::steady_clock::now() + d;
  while (base::CaughtStopSignal() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(kStep);
  }
}

}  // namespace

base::Time StartTimeFromOptions(const AnalyzerOptions& opts, base::Time now) {
  if (opts.rtcm_start.empty()) return now;
  return base::TryStrToTime(opts.rtcm_start, base::Zone::kUTC, base::Time());
}

std::string RunAnalysis(const AnalyzerOptions& opts, base::Error* read_err) {
  Analysis analysis(StartTimeFromOptions(opts, base::Time::Now()));
  // One block buffer serves the whole file: each read fills it afresh.
  std::vector<uint8_t> block(kBlockSize);
  base::Result<int64_t> read = base::ReadFileBlockBuf(
      opts.rtcmfile,
      [&analysis](std::span<const uint8_t> bytes) {
        analysis.Input(bytes);
        return base::CaughtStopSignal() == 0;
      },
      [&block] { return std::span<uint8_t>(block); });
  // An interrupted run has no summary: its figures would cover part of the file only.
  if (base::CaughtStopSignal() != 0) return std::string();
  // The summary still follows a read error: scripts read it whatever happened to the file.
  if (read.err) logging::GlobalLogger().ErrTypef(kTypeStr, "rtcmfile: %s", read.err.Message());
  if (read_err != nullptr) *read_err = read.err;
  return analysis.Finish();
}

int AnalyzerMain(int argc, char** argv) {
  base::SetDebugMode(DebugModeFromText(RTCM_DEBUG_MODE_TEXT));
  StartProjWithoutFataLog();
  // From here an interrupt ends the run early but still closes the logger, so records
  // queued or held in a file's cache are written.
  base::CatchStopSignals();
  int status = 0;
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    base::FlagSet flags(argc > 0 ? argv[0] : "rtcm-analyzer");
    AnalyzerOptions opts;
    flags.StringVar(&opts.rtcmfile, "rtcmfile", "", "");
    flags.StringVar(&opts.rtcm_start, "rtcm-start", "", "");
    flags.ParseOrExit(args);
    if (base::CaughtStopSignal() == 0) {
      base::Error read_err;
      RunAnalysis(opts, &read_err);
      if (read_err) status = 1;
    }
    WaitUnlessStopped(std::chrono::seconds(10));
  } catch (...) {
    // The logger is closed on every way out, a fatal error included.
    logging::DeferProj();
    throw;
  }
  logging::DeferProj();
  // The summary is an INFO record: lost at every destination, the run did not do its job.
  const std::shared_ptr<logging::ILogger> logger = logging::AppLogger();
  if (logger && logger->LostEverywhere(logging::LevelInfo)) {
    std::fputs("rtcm-analyzer: the summary could not be written to any log destination\n", stderr);
    status = 1;
  }
  if (const int sig = base::CaughtStopSignal(); sig != 0) base::EndBySignal(sig);
  return status;
}

}  // namespace app
