// The console writer: prints every record its level filter passes on standard output,
// one line per record, formatted by its line template.
//
//   auto w = logging::NewLoggerConsoleWriter();
//   w->SetMsgFormat("[%D %T] [%L] %M (%s)\r\n");
#pragma once

#include <memory>
#include <string>

#include "logging/logger.h"

namespace logging {

// Configure before records flow; afterwards only the logger's writer thread calls it.
class LoggerConsoleWriter final : public ILogWriter {
 public:
  LoggerConsoleWriter() = default;

  void SetMsgFormat(std::string format) { format_ = std::move(format); }
  void SetLvlFilter(LogLevel level, LogOp op) {
    logLvl_ = level;
    logLvlOp_ = op;
  }

  // A record at INFO or above that cannot be written is reported on standard error, the
  // first time only; other output errors are ignored.
  void LogWrite(const std::shared_ptr<const LogRecord>& rec) override;
  void Close() override {}

  const std::string& format() const { return format_; }
  LogLevel logLvl() const { return logLvl_; }
  LogOp logLvlOp() const { return logLvlOp_; }

 private:
  void reportLost(const LogRecord& rec, int err);

  std::string format_ = "[%d %t] [%L] %M (%s)\r\n";
  LogLevel logLvl_ = 0;
  LogOp logLvlOp_ = LogOpAll;
  bool lost_reported_ = false;
};

std::shared_ptr<LoggerConsoleWriter> NewLoggerConsoleWriter();

}  // namespace logging
