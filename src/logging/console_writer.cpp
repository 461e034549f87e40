#include "logging/console_writer.h"

#include <cstdio>

#include "logging/format_log_record.h"

namespace logging {

namespace {

// Large enough that a burst costs few writes, small enough to stay in cache.
constexpr size_t kConsoleBuffer = 64 * 1024;

}  // namespace

void LoggerConsoleWriter::LogWrite(const std::shared_ptr<const LogRecord>& rec) {
  if (!rec || !IsFilter(logLvl_, logLvlOp_, *rec)) return;
  pending_ += FormatLogRecord(format_, rec.get());
  if (pending_.size() >= kConsoleBuffer) Flush();
}

void LoggerConsoleWriter::Flush() {
  if (pending_.empty()) return;
  std::fwrite(pending_.data(), 1, pending_.size(), stdout);
  std::fflush(stdout);
  pending_.clear();
}

std::shared_ptr<LoggerConsoleWriter> NewLoggerConsoleWriter() {
  return std::make_shared<LoggerConsoleWriter>();
}

}  // namespace logging
