#include "logging/app_logger.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "base/crash.h"
#include "base/files.h"
#include "base/process.h"
#include "logging/console_writer.h"
#include "logging/safe_logger.h"
#include "logging/xml_config.h"

namespace logging {
namespace {

std::mutex g_app_mu;
std::shared_ptr<ILogger>& AppLoggerSlot() {
  static auto* slot = new std::shared_ptr<ILogger>();  // guarded by g_app_mu
  return *slot;
}

}  // namespace

namespace {

void AddConsoleFallback(SafeLogger& logger) {
  auto console = NewLoggerConsoleWriter();
  console->SetMsgFormat(kAppConsoleFormat);
  logger.AddWriter(std::move(console));
}

}  // namespace

std::shared_ptr<ILogger> CreateAppLogger() {
  // Next to the program first, then in the working directory.
  const std::string beside_program = base::ExecuteFileDir() +
                                     static_cast<char>(std::filesystem::path::preferred_separator) +
                                     kAppConfigFileName;
  for (const std::string& path : {beside_program, std::string(kAppConfigFileName)}) {
    if (!base::FileIsExists(path)) continue;
    std::shared_ptr<SafeLogger> logger = NewSafeLogger(kAppLoggerQueueBound);
    SetLogger(logger);
    XmlLoadCounts counts;
    base::Error err = SafeLoggerLoadXmlConfiguration(*logger, path, &counts);
    if (err) {
      std::fwrite(err.Message().data(), 1, err.Message().size(), stderr);
      std::fflush(stderr);
    }
    // A file we could not use must not silence the program: the reasons are on standard
    // error, the records go to the console as without a file. Filters that are all
    // disabled on purpose still mean silence.
    if (err || (counts.added == 0 && counts.refused > 0)) AddConsoleFallback(*logger);
    return logger;
  }
  std::shared_ptr<SafeLogger> logger = NewSafeLogger(kAppLoggerQueueBound);
  SetLogger(logger);
  AddConsoleFallback(*logger);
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
