// Cost of logging: what one InfoTypef costs the calling thread (from one and from two
// threads at once), and how many records per second reach a console writer whose standard
// output is a file.
//
//   bench_logging --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "logging/console_writer.h"
#include "logging/safe_logger.h"

namespace {

// Takes records and drops them, so the caller's side is measured alone.
class NullWriter final : public logging::ILogWriter {
 public:
  void LogWrite(const std::shared_ptr<const logging::LogRecord>& rec) override {
    benchmark::DoNotOptimize(rec.get());
    written.fetch_add(1, std::memory_order_relaxed);
  }
  void Close() override {}
  std::atomic<int64_t> written{0};
};

// One logger for the whole run, unbounded so no call takes the cheaper drop path.
logging::SafeLogger& CallerLogger() {
  static auto* logger = [] {
    auto l = logging::NewSafeLogger(0);
    l->AddWriter(std::make_shared<NullWriter>());
    return new std::shared_ptr<logging::SafeLogger>(std::move(l));
  }();
  return **logger;
}

void BM_InfoTypefCallerCost(benchmark::State& state) {
  logging::ILogger& logger = CallerLogger();
  int64_t i = 0;
  for (auto _ : state) {
    logger.InfoTypef("Quorvex", "epoch %d: %s, span %.1f s", i, "gap", 1.5);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfoTypefCallerCost)->Threads(1)->Threads(2)->UseRealTime();

// Points standard output at a file for the life of the object.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::string& path) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Records logged, written by the console writer and closed: the writer thread's rate.
void BM_ConsoleWriterEndToEnd(benchmark::State& state) {
  const int64_t batch = state.range(0);
  const std::string path =
      (std::filesystem::temp_directory_path() / "bench_logging_console.log").string();
  {
    StdoutToFile redirect(path);
    for (auto _ : state) {
      auto logger = logging::NewSafeLogger(0);
      auto console = logging::NewLoggerConsoleWriter();
      console->SetMsgFormat("[%D %T] [%L] %M (%s)\r\n");
      logger->AddWriter(console);
      for (int64_t i = 0; i < batch; ++i) {
        logger->InfoTypef("Quorvex", "epoch %d: %s, span %.1f s", i, "gap", 1.5);
      }
      logger->Close();  // returns once every record is on its way to the file
    }
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ConsoleWriterEndToEnd)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
