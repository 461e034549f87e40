#include "logging/app_logger.h"

#include <mutex>
#include <utility>

#include "base/crash.h"
#include "logging/console_writer.h"
#include "logging/safe_logger.h"

namespace logging {
namespace {

std::mutex g_app_mu;
std::shared_ptr<ILogger>& AppLoggerSlot() {
  static auto* slot = new std::shared_ptr<ILogger>();  // guarded by g_app_mu
  return *slot;
}

}  // namespace

std::shared_ptr<ILogger> CreateAppLogger() {
  // The log.xml search goes here: next to the program first, then in the working
  // directory; a file found gives the logger its writers instead of the console below.
  std::shared_ptr<SafeLogger> logger = NewSafeLogger(kAppLoggerQueueBound);
  SetLogger(logger);
  auto console = NewLoggerConsoleWriter();
  console->SetMsgFormat(kAppConsoleFormat);
  logger->AddWriter(std::move(console));
  return logger;
}

void SetAppLogger(std::shared_ptr<ILogger> logger) {
  std::lock_guard<std::mutex> lock(g_app_mu);
  AppLoggerSlot() = std::move(logger);
}

std::shared_ptr<ILogger> AppLogger() {
  std::lock_guard<std::mutex> lock(g_app_mu);
  return AppLoggerSlot();
}

void DeferProj() {
  base::DeferFatalRec();
  // Closed outside the lock: closing waits for the writer thread.
  if (std::shared_ptr<ILogger> logger = AppLogger()) logger->Close();
}

}  // namespace logging
