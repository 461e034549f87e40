// The application logger and the exit hook that closes it.
//
// CreateAppLogger builds one SafeLogger (queue bound 1024), installs it as GlobalLogger and
// returns it; the start step keeps it as AppLogger, and DeferProj closes it at exit.
//
//   logging::SetAppLogger(logging::CreateAppLogger());
//   ...
//   logging::DeferProj();  // last step before main returns
#pragma once

#include <cstdint>
#include <memory>

#include "logging/logger.h"

namespace logging {

inline constexpr int64_t kAppLoggerQueueBound = 1024;
// Line format of the console writer used when there is no configuration file.
inline constexpr const char* kAppConsoleFormat = "[%D %T] [%L] %M (%s)\r\n";

// The configuration file looked for next to the program, then in the working directory.
inline constexpr const char* kAppConfigFileName = "log.xml";

// Builds the application logger and installs it as GlobalLogger before returning it. The
// first log.xml found (next to the program, then in the working directory) gives it its
// writers. Without a log.xml it gets one console writer that prints every record with
// kAppConsoleFormat; so does a log.xml that cannot be loaded, or whose every enabled
// filter is refused, after the reasons are printed on standard error. A log.xml whose
// filters are all disabled leaves it without writers.
std::shared_ptr<ILogger> CreateAppLogger();

// The analyzer's own handle on the application logger; empty until the start step sets
// it. Set and read on the main thread.
void SetAppLogger(std::shared_ptr<ILogger> logger);
std::shared_ptr<ILogger> AppLogger();

// The exit hook: gives standard error back from a fatal-record file (DeferFatalRec), then
// closes AppLogger when one is set, which writes every record queued so far.
void DeferProj();

}  // namespace logging
