#include "logging/console_writer.h"

#include <cstdio>

#include "logging/format_log_record.h"

namespace logging {

void LoggerConsoleWriter::LogWrite(const std::shared_ptr<const LogRecord>& rec) {
  if (!rec || !IsFilter(logLvl_, logLvlOp_, *rec)) return;
  const std::string line = FormatLogRecord(format_, rec.get());
  // One write per record, flushed at once: a console reader sees each line as it comes.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::shared_ptr<LoggerConsoleWriter> NewLoggerConsoleWriter() {
  return std::make_shared<LoggerConsoleWriter>();
}

}  // namespace logging
